/*
 * The modal About dialog opened from the Help menu: it lays out the program's picture and texts at
 * twip positions, and whichever of Enter or Esc closes it goes through OK, so exec ends accepted
 * in every case.
 */
#include "panels/AboutBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "main/Dialogs.h"
#include "main/Pictures.h"
#include "main/Twips.h"
#include "main/frmMain.h"

namespace kelo::manager {

frmAbout::frmAbout(frmMain& main)
    : QDialog(&main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      main_(main) {
    setObjectName("frmAbout");
    setWindowTitle("About " + frmMain::AppTitle());
    setModal(true);
    // 5850 by 3525 twips is 390 by 235 pixels at 96 DPI.
    setFixedSize(Tw(5850), Tw(3525));

    picIcon = new QLabel(this);
    picIcon->setPixmap(TerminalPicture(Tw(540), Tw(660)));
    Place(picIcon, 240, 240, 540, 660);

    lblTitle = new QLabel(frmMain::AppTitle(), this);
    QFont title("DejaVu Serif", 14);
    title.setBold(true);
    lblTitle->setFont(title);
    lblTitle->setWordWrap(true);
    Place(lblTitle, 1050, 200, 4600, 700);

    lblVersion = new QLabel("For Windows95 Version 1.0", this);
    QFont bold = font();
    bold.setBold(true);
    lblVersion->setFont(bold);
    Place(lblVersion, 1050, 900, 4600, 285);

    lblDescription = new QLabel(
        "This program was made to test the KALVON time recorder control. If you find a "
        "problem, please report it to us so that we can improve it. Thank you for using it.",
        this);
    lblDescription->setWordWrap(true);
    lblDescription->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblDescription->setMargin(Tw(60));
    Place(lblDescription, 1050, 1260, 4560, 1000);

    auto* grey = new QFrame(this);
    grey->setStyleSheet("background: #808080;");
    // A one-pixel grey line with a white one just below it draws an etched separator across the
    // dialog.
    grey->setGeometry(Tw(240), Tw(2400), Tw(5370), 1);
    auto* white = new QFrame(this);
    white->setStyleSheet("background: #ffffff;");
    white->setGeometry(Tw(240), Tw(2400) + 1, Tw(5370), 1);

    lblDisclaimer = new QLabel("For service, contact the supplier\nof your time recorder.", this);
    Place(lblDisclaimer, 240, 2550, 3800, 700);

    cmdOK = new QPushButton("OK", this);
    cmdOK->setDefault(true);
    Place(cmdOK, 4260, 2550, 1350, 375);
    cmdSysInfo = new QPushButton("&System Info...", this);
    // Only OK is the default, so System Info is never pressed by Enter through focus alone.
    cmdSysInfo->setAutoDefault(false);
    Place(cmdSysInfo, 4260, 3000, 1350, 375);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc both press "OK".
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // Esc would otherwise reject the dialog; routing it through OK makes exec return Accepted
        // in every case.
        cmdOK->click();
        return;
    }
    // Other keys keep the dialog's normal handling.
    QDialog::keyPressEvent(event);
}

void frmAbout::cmdSysInfo_Click() {
    // This platform has no system-information tool to start.
    main_.dialogs().Message(this, frmMain::AppTitle(),
                            "System Information Is Unavailable At This Time", QMessageBox::NoIcon,
                            QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace kelo::manager
