#pragma once
// The Connect panel: terminal number and line settings, the connection test
// and the automatic search for the terminal's speed and parity. The control
// KeloCon sits on this panel.

#include <array>

#include "link/KeloControl.h"
#include "main/Options.h"
#include "main/Panel.h"

namespace kelo::manager {

class ConnectPanel : public Panel {
    Q_OBJECT
  public:
    ConnectPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return btnConnect[0]; }
    QPushButton* CancelButton() const override { return btnConnect[3]; }

    // The button actions: 0 "Test Responce", 2 "Auto Scan", 3 "Exit".
    void btnConnect_Click(int index);
    // The information note in place of the speed and parity frames, or back.
    void ShowInformation(bool shown);
    // Stops a running scan at its next try; does nothing otherwise (a break
    // asked for outside a scan would stop the next one).
    void BreakScan();
    // The progress text of a scan trying these settings.
    QString ScanProgressText(int baudRate, int parity) const;

    QLabel* Label1 = nullptr;
    QLineEdit* txtDevID = nullptr;
    QGroupBox* Frame5 = nullptr;
    QGroupBox* frmBaud = nullptr;
    QGroupBox* frmParity = nullptr;
    QGroupBox* frmText = nullptr;
    OptionArray opnCommPort;                   // index 0, 1: port index + 1
    OptionArray opnBaud;                       // index: the speed
    OptionArray opnParity;                     // index: the parity
    std::array<QPushButton*, 4> btnConnect{};  // 1 is not used
    QLabel* KeloConFace = nullptr;
    // Whether the last "Test Responce" found the terminal.
    bool LastTestPassed = false;

  private:
    KeloControl& KeloCon() const;
    void TestResponce();
    void AutoScan();
    void ErrorPath(const std::exception& error);
    // What a successful scan does with the settings it found.
    void ScanFound();

    // The control's Scan is on the stack.
    bool inScan_ = false;
    void DevIdLostFocus();
};

}  // namespace kelo::manager
