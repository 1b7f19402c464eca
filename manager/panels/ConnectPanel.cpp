/*
 * Runs the Connect panel, where the operator chooses the port, terminal number, speed and parity
 * that the terminal control uses, and tests or scans for the terminal. Each option group's action
 * writes its key straight into the control, and the ID field does so when it loses focus. A
 * successful test or scan swaps the speed and parity frames for a note, has the Config and Clock
 * panels read the terminal, and marks the main window connected; a failure restores the frames and
 * marks it disconnected. A scan runs with navigation disabled and main_.Scanning set, and inScan_
 * tells BreakScan whether there is a scan to stop.
 */
#include "panels/ConnectPanel.h"

#include <QTimer>

#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/LineSettings.h"
#include "main/BusyPointer.h"
#include "main/Dialogs.h"
#include "main/ErrorMessages.h"
#include "main/FocusWatch.h"
#include "main/Pictures.h"
#include "main/QtControlHost.h"
#include "main/Text.h"
#include "main/frmMain.h"
#include "panels/ClockPanel.h"
#include "panels/ConfigPanel.h"

namespace kelo::manager {

namespace {
// The baud-rate and parity frames, and the note shown in their place.
constexpr double kSettingsFrameHeight = 1530;
}  // namespace

ConnectPanel::ConnectPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxConnect");

    Label1 = MakeLabel(this, "Device ID :", 240, 300, 1080, 285);
    txtDevID = MakeField(this, "0", 1320, 255, 720, 330);
    txtDevID->setObjectName("txtDevID");

    // The control's face: a fixed picture, whatever size is asked for.
    KeloCon().Resize(0, 0);
    KeloConFace = new QLabel(this);
    KeloConFace->setObjectName("KeloCon");
    // The face's size comes from the control after the resize, in the same units Place uses.
    KeloConFace->setPixmap(ControlFacePicture(Tw(KeloCon().Width())));
    KeloConFace->setToolTip("KALVON Time Recorder Control");
    Place(KeloConFace, 3600, 225, KeloCon().Width(), KeloCon().Height());

    MakeEngravedLine(this, 240, 780, 3840);

    Frame5 = MakeFrame(this, "CommPort", 240, 900, 3840, 660);
    // Keys are 0 and 1, and the action adds 1, so "Com 1" sets port 1.
    opnCommPort.Add(0, MakeOption(Frame5, "Com 1", 360, 285, 1200, 285));
    opnCommPort.Add(1, MakeOption(Frame5, "Com 2", 1920, 285, 1200, 285));
    opnCommPort[1]->setChecked(true);

    // The right column of speeds far enough over that "1200" keeps clear of
    // the "9600" button. The two frames are as tall as the four parities
    // need, each option as tall as its caption and clear of the frame's edge.
    frmBaud = MakeFrame(this, "BaudRate", 240, 1680, 1935, kSettingsFrameHeight);
    // The speeds use the same two-column layout as the Config panel, but with rows 375 apart. For
    // example, i = 5 lands at left 1065, top 300 + 2 × 375 = 1050.
    for (size_t i = 0; i < kTerminalSpeeds.size(); ++i) {
        const int speed = kTerminalSpeeds[i];
        const double left = i < 3 ? 105 : 1065;
        const double top = 300 + static_cast<double>(i % 3) * 375;
        opnBaud.Add(speed, MakeOption(frmBaud, QString::number(speed), left, top, 840, 285));
    }
    opnBaud[9600]->setChecked(true);

    frmParity = MakeFrame(this, "Parity Mode", 2250, 1680, 1830, kSettingsFrameHeight);
    // Keys 0 to 3 are None, Even, Mark and Odd, the order ScanProgressText's letters follow.
    const char* parities[4] = {"    None Parity", "    Even Parity", "    Mark Parity",
                               "    Odd Parity"};
    for (int i = 0; i < 4; ++i)
        opnParity.Add(i, MakeOption(frmParity, parities[i], 90, 300 + i * 300, 1710, 285));
    opnParity[3]->setChecked(true);

    // Covers the same rectangle as the speed and parity frames together; ShowInformation shows
    // either the note or the frames.
    frmText = MakeFrame(this, "", 240, 1680, 3840, kSettingsFrameHeight);
    auto* note = new QLabel(
        "The time recorder is connected: you can work with it now.\n"
        "This program serves the KALVON 100 and 200 series. The shift table of "
        "the 200 series is not supported; a newer version can be had from the maker.",
        frmText);
    QFont plain = note->font();
    plain.setBold(false);
    note->setFont(plain);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(note, 120, 150, 3600, 1200);
    frmText->hide();

    // Wide enough for "Test Responce" with a margin each side.
    btnConnect[0] = MakeButton(this, "Test Responce", 4200, 360, 1500, 420);
    btnConnect[2] = MakeButton(this, "Auto Scan", 4200, 900, 1500, 420);
    btnConnect[3] = MakeButton(this, "Exit", 4200, 1440, 1500, 420);

    // Decoration: the computer and the terminal on their line.
    auto* computer = new QLabel(this);
    computer->setPixmap(ImageListPicture("Computer", Tw(720)));
    Place(computer, 600, 3300, 720, 720);
    auto* line = new QFrame(this);
    line->setStyleSheet("background: #000080;");
    line->setGeometry(Tw(1380), Tw(3720), Tw(2040), Tw(30));
    auto* terminal = new QLabel(this);
    terminal->setPixmap(ImageListPicture("Device", Tw(720)));
    Place(terminal, 3480, 3300, 720, 720);

    // An exception thrown by any option action is reported by the main window and does not leave
    // the handler.
    auto report = [this](const std::exception& e) { main_.ReportUnexpectedError(e); };
    // Each action receives the chosen option's key: the port index, the speed itself, or the
    // parity type.
    opnCommPort.SetAction(
        [this](int index) { KeloCon().SetCommPort(static_cast<int16_t>(index + 1)); });
    opnBaud.SetAction([this](int index) { KeloCon().SetBaudRate(static_cast<int16_t>(index)); });
    opnParity.SetAction(
        [this](int index) { KeloCon().SetParityMode(static_cast<ParityType>(index)); });
    for (OptionArray* options : {&opnCommPort, &opnBaud, &opnParity})
        options->SetErrorHandler(report);

    FocusWatch::On(txtDevID, nullptr, [this] { DevIdLostFocus(); });
    for (int index : {0, 2, 3})
        connect(btnConnect[index], &QPushButton::clicked, this,
                [this, index] { btnConnect_Click(index); });
    // Progress reported by the control during a scan is shown in the status bar.
    connect(&main_.Host(), &QtControlHost::scaningDevice, this,
            [this](int baud, int parity) { main_.SetStatusText(ScanProgressText(baud, parity)); });
}

KeloControl& ConnectPanel::KeloCon() const {
    return main_.KeloCon();
}

// A number from 0 to 31 is rewritten through Signed and passed to the control. Anything else
// leaves the control's ID as it was.
void ConnectPanel::DevIdLostFocus() {
    const double v = ValueOf(txtDevID->text());
    if (v >= 0 && v <= 31) {
        txtDevID->setText(Signed(v));
        KeloCon().SetID(ToInt16(v));
        return;
    }
    // The operator cannot leave the field until it holds a terminal number.
    QTimer::singleShot(0, txtDevID, [field = txtDevID] {
        if (field->isVisible() && field->isEnabled()) field->setFocus(Qt::OtherFocusReason);
    });
}

void ConnectPanel::btnConnect_Click(int index) {
    // The status is reset before each action, so a message left by an earlier action never
    // lingers.
    main_.SetStatusText("Ready");
    try {
        switch (index) {
            case 0:
                TestResponce();
                break;
            case 2:
                AutoScan();
                break;
            case 3:
                main_.ClosePanel(this, frmMain::kConnect);
                break;
            default:
                break;
        }
    } catch (const std::exception& error) {
        ErrorPath(error);
    }
}

// The test is a read of the configuration record. The three buttons are off during the read and
// come back on either way.
void ConnectPanel::TestResponce() {
    BusyPointer busy(main_);
    LastTestPassed = false;
    for (int index : {0, 2, 3}) btnConnect[index]->setEnabled(false);
    if (KeloCon().Config()->Refresh()) {
        LastTestPassed = true;
        main_.SetStatusText("Device Connect Success !");
        for (int index : {0, 2, 3}) btnConnect[index]->setEnabled(true);
        ShowInformation(true);
        // Pending events run so the note is painted before the other panels talk to the terminal.
        // The Config refresh handles its own errors, while an error from the Clock refresh goes on
        // to ErrorPath.
        main_.DoEvents();
        main_.BoxConfig->btnConfig_Click(0);
        main_.BoxClock->Refresh();
        main_.SetStatusText("Ready");
        main_.SetConnected(true);
    } else {
        main_.SetStatusText("Device Connect Failed !");
        for (int index : {0, 2, 3}) btnConnect[index]->setEnabled(true);
        ShowInformation(false);
        main_.SetConnected(false);
    }
}

// The speed and parity in use before the scan are kept so they can be put back if a close arrives
// during it.
void ConnectPanel::AutoScan() {
    KeloControl& control = KeloCon();
    const int16_t baudBefore = control.BaudRate();
    const ParityType parityBefore = control.ParityMode();
    main_.SetBusyPointer(true);
    setEnabled(false);
    // The scan lets window events run: no other panel may talk to the
    // terminal meanwhile, nor may the toolbar bring this panel back to start
    // a second scan.
    main_.Scanning = true;
    main_.SetNavigationEnabled(false);
    // On an exception, only the flags and navigation are restored here. The rethrow reaches
    // btnConnect_Click, whose ErrorPath re-enables the panel and clears the busy pointer.
    try {
        // inScan_ is true only while Scan runs, so BreakScan does nothing before or after.
        inScan_ = true;
        const bool found = control.Scan();
        inScan_ = false;
        if (main_.CloseRequested()) {
            // Broken off by a close: nothing more is read.
        } else if (found) {
            ScanFound();
        } else {
            main_.SetStatusText("Device Scaning Failed !");
            ShowInformation(false);
            main_.SetConnected(false);
        }
    } catch (...) {
        inScan_ = false;
        main_.Scanning = false;
        main_.SetNavigationEnabled(true);
        throw;
    }
    main_.Scanning = false;
    main_.SetNavigationEnabled(true);
    setEnabled(true);
    main_.SetBusyPointer(false);
    // A close asked for during the scan is carried out here, after the flags and widgets have been
    // restored.
    if (main_.CloseRequested()) {
        // What was in use before the scan is what the next start finds.
        control.SetBaudRate(baudBefore);
        control.SetParityMode(parityBefore);
        main_.close();
    }
}

void ConnectPanel::ScanFound() {
    // The options now show the speed and parity at which the scan found the terminal.
    opnBaud.Select(KeloCon().BaudRate());
    opnParity.Select(static_cast<int>(KeloCon().ParityMode()));
    main_.SetStatusText("Device Scaning Success !");
    ShowInformation(true);
    main_.DoEvents();
    // Events have just run, so a close may have arrived; if so, no more is read from the terminal.
    if (main_.CloseRequested()) return;
    main_.BoxConfig->btnConfig_Click(0);
    main_.BoxClock->Refresh();
    main_.SetStatusText("Ready");
    main_.SetConnected(true);
}

// inScan_ is cleared before Break, so repeated calls break the scan only once.
void ConnectPanel::BreakScan() {
    if (!inScan_) return;
    inScan_ = false;
    KeloCon().Break();
}

// Restores everything a failed action may have left in its busy state: all three buttons, the
// frames, the panel's enabled state and the pointer. It also sets ConnectFailed on the main window
// and finally breaks off the control's exchange.
void ConnectPanel::ErrorPath(const std::exception& error) {
    main_.dialogs().Message(&main_, frmMain::AppTitle(), ErrorDescription(error),
                            QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    main_.SetStatusText("Device Connect Failed !");
    for (int index : {0, 2, 3}) btnConnect[index]->setEnabled(true);
    ShowInformation(false);
    main_.SetConnected(false);
    main_.ConnectFailed = true;
    setEnabled(true);
    main_.SetBusyPointer(false);
    KeloCon().Break();
}

// true shows the note and hides both frames; false does the reverse.
void ConnectPanel::ShowInformation(bool shown) {
    frmText->setVisible(shown);
    frmBaud->setVisible(!shown);
    frmParity->setVisible(!shown);
}

// Parities 0 to 3 map to N, E, M and O. Any other value adds no letter, leaving two commas in a
// row before "7,1".
QString ConnectPanel::ScanProgressText(int baudRate, int parity) const {
    static const char* kLetters[4] = {"N", "E", "M", "O"};
    QString text = "Scaning Device";
    text += Signed(int64_t{KeloCon().ID()});
    text += " :";
    text += Signed(int64_t{baudRate});
    text += ",";
    if (parity >= 0 && parity <= 3) text += kLetters[parity];
    text += ",7,1";
    return text;
}

}  // namespace kelo::manager
