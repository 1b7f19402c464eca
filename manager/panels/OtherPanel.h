#pragma once
// The Other panel: the key test (a picture of each of the terminal's eight
// keys; a key the terminal accepts gets the light above it) and the reset.

#include <array>

#include "main/Panel.h"

namespace kelo::manager {

class OtherPanel : public Panel {
    Q_OBJECT
  public:
    OtherPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return nullptr; }
    QPushButton* CancelButton() const override { return BtnOther; }

    void BtnKey_Click(int key);
    void btnReset_Click();

    // Where the light stands above key `key`, in twips inside the frame.
    static QPoint LightPlace(int key);
    // Where the light stands now, in twips inside the frame.
    QPoint LightPosition() const { return lightAt_; }

    QGroupBox* Frame8 = nullptr;
    std::array<QPushButton*, 8> BtnKey{};
    QFrame* Light = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* BtnOther = nullptr;

  private:
    void MoveLight(QPoint twips);
    QPoint lightAt_;
};

}  // namespace kelo::manager
