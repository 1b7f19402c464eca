#pragma once
// The Config panel: the terminal's configuration record, read into the
// panel, checked field by field, and written back; after a write the link
// follows the terminal's new speed, parity and number.

#include <array>

#include "main/Options.h"
#include "main/Panel.h"

namespace kelo {
class clsConfig;
}

namespace kelo::manager {

class ConfigPanel : public Panel {
    Q_OBJECT
  public:
    ConfigPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return btnConfig[0]; }
    QPushButton* CancelButton() const override { return btnConfig[2]; }

    // The button actions: 0 "Refresh", 1 "Update", 2 "Exit". Errors raised
    // inside them are shown in a message box.
    void btnConfig_Click(int index);

    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    OptionArray opnCBaud;    // index: the speed
    OptionArray opnCParity;  // index: the parity
    QLineEdit* txtCID = nullptr;
    QLineEdit* txtCaddr = nullptr;
    QLineEdit* txtCIDLen = nullptr;
    QLineEdit* txtCDoorOpen = nullptr;
    std::array<QCheckBox*, 2> chkPWD{};
    QCheckBox* chkYearKeep = nullptr;
    QCheckBox* chkMagneticInput = nullptr;
    std::array<QPushButton*, 3> btnConfig{};

  private:
    clsConfig& Config() const;
    void Refresh();
    void Update();
    void CheckIdField();
    // The card ID's start and length together fit the 37 characters of a card.
    void CheckCardField(QLineEdit* field, QLineEdit* other);
};

}  // namespace kelo::manager
