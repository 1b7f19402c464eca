/*
 * Declares the About dialog, built against the main window whose dialog service it uses; its
 * labels and buttons are public, and Enter and Esc are taken over by keyPressEvent.
 */
#pragma once
// frmAbout: names the program and offers the system-information tool.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelo::manager {

class frmMain;

class frmAbout : public QDialog {
    Q_OBJECT
  public:
    explicit frmAbout(frmMain& main);

    void cmdSysInfo_Click();

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    frmMain& main_;
};

}  // namespace kelo::manager
