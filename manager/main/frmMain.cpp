/*
 * Builds and runs the program's single main window: a six-button toolbar on the left, a stack of
 * work panels on the right of which at most one is on show, a menu bar that reaches the same
 * panels, and a status line. Toolbar clicks and menu actions both end in ShowPanel, and the
 * handlers run through Guarded so that a thrown error becomes a message box. Once the window is
 * first shown, Form_Activate loads the stored line settings into the control, tests the link and,
 * on success, reads configuration and clock before offering the panels that need the terminal.
 * Closing waits for a running scan or download to stop, then saves the line settings.
 */
#include "main/frmMain.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/KeloError.h"
#include "link/PropertyBag.h"
#include "main/Dialogs.h"
#include "main/ErrorMessages.h"
#include "main/Pictures.h"
#include "main/QtControlHost.h"
#include "main/Settings.h"
#include "main/Twips.h"
#include "panels/AboutBox.h"
#include "panels/ClockPanel.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"
#include "panels/DataPanel.h"
#include "panels/OtherPanel.h"
#include "panels/TablePanel.h"

namespace kelo::manager {

namespace {
// Layout, in twips.
constexpr double kToolbarWidth = 900;
constexpr double kPanelWidth = 5775;
constexpr double kPanelHeight = 4950;
constexpr double kStatusHeight = 375;
constexpr double kToolbarHeight = 5000;

// One toolbar entry: its object name, its tooltip text and the picture its icon is drawn from.
struct ToolbarButton {
    const char* key;
    const char* tooltip;
    const char* picture;
};
// Order matters: entry i becomes the button with id i + 1, which must equal the Key value of the
// panel it opens.
constexpr ToolbarButton kButtons[6] = {
    {"Connect", "Device Connecting", "Computer"}, {"Config", "Device Config", "Device"},
    {"Time", "Check Device Time", "Clock"},       {"Table", "Set Device Table", "Table"},
    {"Data", "DownLoad Device Data", "Data"},     {"Other", "Others Work", "Other"},
};
}  // namespace

// Each option left empty falls back to the real service; host_ exists before the body creates the
// control with it.
frmMain::frmMain(ManagerOptions options)
    : host_(std::make_shared<QtControlHost>()),
      dialogs_(options.dialogs ? options.dialogs : std::make_shared<QtDialogs>()),
      settings_(options.settings ? options.settings : OpenUserSettings()),
      clock_(options.clock ? options.clock : [] { return QDateTime::currentDateTime(); }) {
    setObjectName("frmMain");
    setWindowTitle(AppTitle());
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont("DejaVu Sans", 8));

    // The control, loaded from the window's saved properties, which links
    // its children to it.
    control_ = KeloControl::Create(host_, std::move(options.comm));
    MemoryPropertyBag bag;
    control_->ReadProperties(bag);

    auto* central = new QWidget(this);
    // At the standard 96 logical DPI a twip is 1/15 pixel, so the 6675 twips of toolbar and panel
    // come to 445 pixels and the 4950-twip height to 330.
    central->setFixedSize(Tw(kToolbarWidth + kPanelWidth), Tw(kPanelHeight));
    setCentralWidget(central);

    // Picture1 must be placed before BuildToolbar, which sizes the toolbar from Picture1's
    // geometry.
    Picture1 = new QWidget(central);
    Picture1->setObjectName("Picture1");
    Place(Picture1, 0, 0, kToolbarWidth, kPanelHeight);
    BuildToolbar();

    auto* area = new QWidget(central);
    Place(area, kToolbarWidth, 0, kPanelWidth, kPanelHeight);
    // BuildWelcome parents the welcome box to the window; it is moved into the panel area here so
    // it shares the panels' place.
    BuildWelcome();
    boxInit->setParent(area);
    BoxConnect = new ConnectPanel(*this, area);
    BoxConfig = new ConfigPanel(*this, area);
    BoxClock = new ClockPanel(*this, area);
    BoxTable = new TablePanel(*this, area);
    BoxData = new DataPanel(*this, area);
    BoxOther = new OtherPanel(*this, area);
    for (QWidget* box : {static_cast<QWidget*>(boxInit), static_cast<QWidget*>(BoxConnect),
                         static_cast<QWidget*>(BoxConfig), static_cast<QWidget*>(BoxClock),
                         static_cast<QWidget*>(BoxTable), static_cast<QWidget*>(BoxData),
                         static_cast<QWidget*>(BoxOther)}) {
        // All seven boxes fill the same area; which one is seen depends only on show and hide.
        Place(box, 0, 0, kPanelWidth, kPanelHeight);
    }
    // Only the six panels start hidden and disabled; the welcome box is left alone and is what the
    // area shows at start. The loop relies on the Key values running without a gap from kConnect
    // to kOther.
    for (int key = kConnect; key <= kOther; ++key) {
        Box(key)->setEnabled(false);
        Box(key)->hide();
    }

    // Every message of the program lands here; one too long for the bar is
    // shown cut, and whole in its tooltip.
    StatusPanel1 = new ElidedLabel(Qt::ElideRight, this);
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(Tw(kStatusHeight));
    // Stretch 1 lets the label take the bar's whole width.
    statusBar()->addWidget(StatusPanel1, 1);

    BuildMenus();

    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    auto* keypadEnter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Return and keypad Enter both press the default; the shortcuts belong to this window, so they
    // act only while it is active.
    connect(enter, &QShortcut::activated, this, &frmMain::PressDefault);
    connect(keypadEnter, &QShortcut::activated, this, &frmMain::PressDefault);
    connect(escape, &QShortcut::activated, this, &frmMain::PressCancel);

    // Load step: the Data panel's dialog and file label start as the panel
    // sets them up; the control starts on port 2.
    control_->SetCommPort(2);
    // With no link yet, only the Connect button and the Device menu's Connect and Exit stay
    // offered.
    SetConnected(false);

    pTimer = new QTimer(this);
    // Four ticks a second drive the clock panel; each tick runs under Guarded so an error in it is
    // reported and the timer keeps running.
    pTimer->setInterval(250);
    connect(pTimer, &QTimer::timeout, this,
            [this] { Guarded([this] { BoxClock->pTimer_Timer(); }); });
    pTimer->start();

    // The window is locked to the panel area's width and to the menu bar's wanted height plus
    // panel and status bar; at 96 DPI that is 445 pixels wide and 330 plus 25 pixels below the
    // menu bar.
    setFixedSize(Tw(kToolbarWidth + kPanelWidth),
                 menuBar()->sizeHint().height() + Tw(kPanelHeight) + Tw(kStatusHeight));
}

// Without this, the members, control_ among them, would be released before the QMainWindow base
// deletes its child widgets, so the panels would outlive this window's share of the control.
frmMain::~frmMain() {
    // The panels hold on to the control's children; let them go first.
    delete centralWidget();
}

void frmMain::BuildToolbar() {
    myToolBar = new QWidget(Picture1);
    myToolBar->setObjectName("myToolBar");
    // The toolbar starts at Picture1's full size; Form_Activate later fixes its height to
    // kToolbarHeight.
    myToolBar->setGeometry(0, 0, Picture1->width(), Picture1->height());
    auto* layout = new QVBoxLayout(myToolBar);
    // 45 twips of margin and 30 of spacing are 3 and 2 pixels at 96 DPI.
    layout->setContentsMargins(Tw(45), Tw(45), Tw(45), Tw(45));
    layout->setSpacing(Tw(30));
    buttonGroup_ = new QButtonGroup(this);
    // With exclusivity, checking one button unchecks the one checked before; ClosePanel has to
    // lift it to leave none checked.
    buttonGroup_->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        auto* button = new QToolButton(myToolBar);
        button->setObjectName(kButtons[i].key);
        button->setCheckable(true);
        button->setToolTip(kButtons[i].tooltip);
        button->setIcon(QIcon(ImageListPicture(kButtons[i].picture, 64)));
        // 480 twips is 32 pixels at 96 DPI.
        button->setIconSize(QSize(Tw(480), Tw(480)));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Clicking a toolbar button leaves keyboard focus where it was, so Enter still reaches a
        // panel's focused command button.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        // Ids start at 1 so that idClicked hands ShowPanel a Key value directly, and buttons_[i]
        // is what ToolButton(i + 1) returns.
        buttonGroup_->addButton(button, i + 1);
        buttons_[i] = button;
    }
    connect(buttonGroup_, &QButtonGroup::idClicked, this,
            [this](int key) { Guarded([this, key] { ShowPanel(key); }); });
}

void frmMain::BuildWelcome() {
    boxInit = new QWidget(this);
    boxInit->setObjectName("boxInit");
    auto* picture = new QLabel(boxInit);
    picture->setPixmap(TerminalPicture(Tw(1500), Tw(1800)));
    // Left 2137 plus half the 1500 width is 2887, the middle of the 5775-twip panel, so the
    // picture sits centred.
    Place(picture, 2137, 300, 1500, 1800);
    auto* title = new QLabel("KALVON", boxInit);
    QFont big("DejaVu Serif", 48);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("color: #000080;");
    // Title and subtitle both span the full panel width and centre their text in it.
    Place(title, 0, 2220, 5775, 1200);
    auto* subtitle = new QLabel("Time Recorder Manager", boxInit);
    // 24 point in the narrow serif faces this was designed with; the
    // toolkit's serif face is wider, so it gets the size that fits.
    QFont medium("DejaVu Serif", 20);
    subtitle->setFont(medium);
    subtitle->setAlignment(Qt::AlignCenter);
    Place(subtitle, 0, 3480, 5775, 720);
}

void frmMain::BuildMenus() {
    menuDevice = menuBar()->addMenu("De&vice");
    menuConnect = menuDevice->addAction("&Connect");
    menuConfig = menuDevice->addAction("Confi&g");
    MenuTime = menuDevice->addAction("Check&Time");
    menuDevice->addSeparator();
    menuExit = menuDevice->addAction("E&xit");

    menuTable = menuBar()->addMenu("&Table");
    menuAlarm = menuTable->addAction("&Alarm Table");
    menuDepart = menuTable->addAction("Depart Table");
    menuShift = menuTable->addAction("Shift Table");
    // Shift Table is never enabled here, so the entry is seen but cannot be chosen.
    menuShift->setEnabled(false);

    menuData = menuBar()->addMenu("&Data");
    menuFormat = menuData->addAction("Formated Data");
    menuUnformat = menuData->addAction("Unformated Data");

    menuOthers = menuBar()->addMenu("&Others");
    menuReset = menuOthers->addAction("&Reset Device");
    menuSetKey = menuOthers->addAction("Set &Key");

    menuHelp = menuBar()->addMenu("&Help");
    menuAbout = menuHelp->addAction("A&bout...");

    // Wraps each menu handler in Guarded, so an error raised by any menu choice ends in a message
    // instead of leaving the slot.
    auto on = [this](QAction* action, std::function<void()> run) {
        connect(action, &QAction::triggered, this, [this, run] { Guarded(run); });
    };
    on(menuConnect, [this] { ShowPanelFromMenu(kConnect); });
    on(menuConfig, [this] { ShowPanelFromMenu(kConfig); });
    on(MenuTime, [this] { ShowPanelFromMenu(kTime); });
    // close() goes through closeEvent, so Exit is held back during a read, scan or download just
    // as the window's close button is.
    on(menuExit, [this] { close(); });
    // Alarm and Depart both open the Table panel and differ only in the table index chosen, 0 and
    // 1.
    on(menuAlarm, [this] {
        ShowPanelFromMenu(kTable);
        BoxTable->SelectTable(0);
    });
    on(menuDepart, [this] {
        ShowPanelFromMenu(kTable);
        BoxTable->SelectTable(1);
    });
    // Both data entries open the same panel; true selects the formatted form, false the
    // unformatted one.
    on(menuFormat, [this] {
        ShowPanelFromMenu(kData);
        BoxData->SelectFormat(true);
    });
    on(menuUnformat, [this] {
        ShowPanelFromMenu(kData);
        BoxData->SelectFormat(false);
    });
    on(menuReset, [this] {
        ShowPanelFromMenu(kOther);
        // Runs the panel's Reset button handler directly, as if the button had been pressed.
        BoxOther->btnReset_Click();
    });
    // Set Key only opens the Other panel.
    on(menuSetKey, [this] { ShowPanelFromMenu(kOther); });
    on(menuAbout, [this] { ShowAbout(); });
}

QWidget* frmMain::Box(int key) const {
    switch (key) {
        case kConnect:
            return BoxConnect;
        case kConfig:
            return BoxConfig;
        case kTime:
            return BoxClock;
        case kTable:
            return BoxTable;
        case kData:
            return BoxData;
        case kOther:
            return BoxOther;
        // Any value outside kConnect..kOther, 0 included, gives nullptr.
        default:
            return nullptr;
    }
}

void frmMain::ShowPanel(int key) {
    SetBusyPointer(true);
    // Every panel is hidden and disabled first, so at most one is shown and a hidden one cannot
    // take input.
    for (int k = kConnect; k <= kOther; ++k) {
        Box(k)->setEnabled(false);
        Box(k)->hide();
    }
    // The welcome box goes too, even when key matches no panel; the area is then left blank.
    boxInit->hide();
    boxInit->setEnabled(false);
    SetStatusText("Ready");
    // Each box is treated as a Panel to ask for its Enter and Esc buttons; a key out of range
    // gives nullptr and skips the block, leaving the old default buttons in place.
    auto* panel = static_cast<Panel*>(Box(key));
    if (panel) {
        panel->setEnabled(true);
        panel->show();
        SetDefaultButtons(panel->DefaultButton(), panel->CancelButton());
    }
    SetBusyPointer(false);
}

void frmMain::ShowPanelFromMenu(int key) {
    // setChecked does not emit clicked, so checking the button here does not start a second
    // ShowPanel.
    ToolButton(key)->setChecked(true);
    ShowPanel(key);
}

void frmMain::SetConnected(bool connected) {
    // Keys 2 to 6 only; the Connect button stays enabled in both states.
    for (int key = kConfig; key <= kOther; ++key) ToolButton(key)->setEnabled(connected);
    // The menus that need the terminal are hidden rather than disabled; Device keeps Connect and
    // Exit in both states.
    menuTable->menuAction()->setVisible(connected);
    menuData->menuAction()->setVisible(connected);
    menuOthers->menuAction()->setVisible(connected);
    menuConfig->setVisible(connected);
    MenuTime->setVisible(connected);
}

void frmMain::ClosePanel(QWidget* box, int key) {
    QToolButton* button = ToolButton(key);
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // for this one call and then restored, leaving no button checked.
    buttonGroup_->setExclusive(false);
    button->setChecked(false);
    buttonGroup_->setExclusive(true);
    box->hide();
    box->setEnabled(false);
    boxInit->show();
    boxInit->setEnabled(true);
    // With the welcome box on show, Enter and Esc press nothing until the next ShowPanel.
    SetDefaultButtons(nullptr, nullptr);
    SetStatusText("Ready");
}

void frmMain::Form_Activate() {
    Guarded([this] {
        // 5000 twips is 333 pixels at 96 DPI (5000 / 15 = 333.3, rounded).
        myToolBar->setFixedHeight(Tw(kToolbarHeight));
        myToolBar->update();

        // The stored values replace the port 2 set at construction.
        const LinkSettings stored = ReadStartupSettings(*settings_);
        control_->SetCommPort(stored.CommPort);
        control_->SetBaudRate(stored.BaudRate);
        control_->SetParityMode(static_cast<ParityType>(stored.Parity));

        // The port options count from 0 while ports count from 1: port 2 selects index 1.
        BoxConnect->opnCommPort.Select(control_->CommPort() - 1);
        BoxConnect->opnBaud.Select(control_->BaudRate());
        BoxConnect->opnParity.Select(static_cast<int>(control_->ParityMode()));

        BoxConnect->btnConnect_Click(0);
        // If ConnectFailed is set after the test, the sequence ends here and the connection state
        // is left as it was.
        if (ConnectFailed) return;
        // The test's own verdict counts too: a configuration read whose line
        // settings differ from the link's fails without setting ErrorCode.
        if (control_->ErrorCode() != 0 || !BoxConnect->LastTestPassed) {
            BoxConnect->ShowInformation(false);
            SetConnected(false);
            return;
        }
        BoxConnect->ShowInformation(true);
        // Lets the information just shown paint before the reads below.
        DoEvents();
        BoxConfig->btnConfig_Click(0);
        BoxClock->btnClock_Click(0);
        SetStatusText("Ready");
        // The panels are offered only after configuration and clock have been read.
        SetConnected(true);
    });
    // Outside Guarded, so the signal is sent whether the sequence ran to its end, returned early
    // or raised an error.
    emit activationDone();
}

void frmMain::ShowAbout() {
    {
        frmAbout about(*this);
        about.exec();
    }
    Form_Activate();
}

void frmMain::SetStatusText(const QString& text) {
    StatusPanel1->SetWholeText(text);
    // Sent on every call, repeats of the same text included.
    emit statusChanged(text);
}

QString frmMain::StatusText() const {
    return StatusPanel1->WholeText();
}

void frmMain::SetBusyPointer(bool busy) {
    // The override cursor is a stack: without this check two busy calls would push twice and one
    // restore would leave the hourglass showing.
    if (busy == busyPointer_) return;
    busyPointer_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void frmMain::PaintStatusNow() {
    // repaint paints at once, where update would wait for the event loop.
    StatusPanel1->repaint();
}

void frmMain::DoEvents() {
    // Input events are among those processed, so a click can run other handlers inside this call.
    QCoreApplication::processEvents();
}

void frmMain::SetToolbarEnabled(bool enabled) {
    myToolBar->setEnabled(enabled);
}

void frmMain::SetNavigationEnabled(bool enabled) {
    SetToolbarEnabled(enabled);
    menuBar()->setEnabled(enabled);
}

void frmMain::SetDefaultButtons(QPushButton* defaultButton, QPushButton* cancelButton) {
    // The old button loses its default look so only one button is drawn as default; null for
    // either clears it.
    if (defaultButton_) defaultButton_->setDefault(false);
    defaultButton_ = defaultButton;
    cancelButton_ = cancelButton;
    if (defaultButton_) defaultButton_->setDefault(true);
}

void frmMain::PressDefault() {
    // Enter on a command button presses that button.
    if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        focused && focused->window() == this && focused->isEnabled() && focused->isVisible()) {
        focused->click();
        return;
    }
    // A hidden or disabled default is ignored, so a button of a panel not on show is never
    // pressed.
    if (defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible())
        defaultButton_->click();
}

void frmMain::PressCancel() {
    // The panel is disabled during a scan; Esc asks to leave all the same.
    if (Scanning) {
        // closeEvent turns this close into a break of the scan instead of closing at once.
        close();
        return;
    }
    if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible())
        cancelButton_->click();
}

void frmMain::ReportUnexpectedError(const std::exception& error) {
    const QString text = ErrorDescription(error);
    // The error may have cut off code that made the pointer busy or disabled the window; both are
    // undone before the message so the program stays usable.
    SetBusyPointer(false);
    setEnabled(true);
    SetStatusText(text);
    // Shown through dialogs_, the object given in ManagerOptions or else the toolkit's dialogs.
    dialogs_->Message(this, AppTitle(), text, QMessageBox::Warning, QMessageBox::Ok,
                      QMessageBox::Ok);
}

void frmMain::Guarded(const std::function<void()>& action) {
    // Only std::exception and types derived from it are caught; anything else passes on to the
    // caller.
    try {
        action();
    } catch (const std::exception& error) {
        ReportUnexpectedError(error);
    }
}

void frmMain::DownloadStopped() {
    DownloadRunning = false;
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        // Deferred to the event loop, so the close runs after the download code that called this
        // has returned.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    // Later show events do not run the activation sequence again; the zero delay lets the window
    // finish showing and paint first.
    shownOnce_ = true;
    // Showing the window activates it: the activation sequence follows once
    // the window is up.
    QTimer::singleShot(0, this, &frmMain::Form_Activate);
}

void frmMain::closeEvent(QCloseEvent* event) {
    // A read in progress blocks closing outright: the close is refused and not remembered.
    if (IsReading) {
        event->ignore();
        return;
    }
    if (Scanning) {
        // The scan stops at its next try; the window then stores the settings
        // in use before the scan and closes.
        closeWhenStopped_ = true;
        BoxConnect->BreakScan();
        event->ignore();
        return;
    }
    if (DownloadRunning) {
        // A broken download is still unwinding: the window closes once it has
        // stopped.
        closeWhenStopped_ = true;
        // DownloadStopped sees closeWhenStopped_ and closes the window from the event loop.
        event->ignore();
        return;
    }
    // Clears a request left over from an earlier refused close.
    closeWhenStopped_ = false;
    // Saves the control's line settings as they are at close; Form_Activate reads them back at the
    // next start.
    WriteStartupSettings(*settings_, LinkSettings{control_->CommPort(), control_->BaudRate(),
                                                  static_cast<int16_t>(control_->ParityMode())});
    event->accept();
}

}  // namespace kelo::manager
