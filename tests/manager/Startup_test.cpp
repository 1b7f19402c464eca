// Start-up, the activation sequence, navigation, the settings store and the
// closing guard of the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ManagerRig.h"
#include "common/KeloError.h"
#include "main/Module1.h"
#include "main/Settings.h"
#include "panels/AboutBox.h"
#include "panels/ClockPanel.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"
#include "panels/DataPanel.h"
#include "panels/OtherPanel.h"
#include "panels/TablePanel.h"
#include "support/ScriptedLine.h"

namespace kelo::manager::test {
namespace {

// Returns true when every toolbar button from kConfig to kOther is enabled and the terminal's
// menus are visible, and false when none are. A mixed state fails the calling test and returns
// false.
bool Offered(frmMain& w) {
    // Connected: every toolbar button and the terminal's menus are offered.
    bool all = true, none = true;
    for (int key = frmMain::kConfig; key <= frmMain::kOther; ++key) {
        all = all && w.ToolButton(key)->isEnabled();
        none = none && !w.ToolButton(key)->isEnabled();
    }
    for (QAction* a : {w.menuTable->menuAction(), w.menuData->menuAction(),
                       w.menuOthers->menuAction(), w.menuConfig, w.MenuTime}) {
        all = all && a->isVisible();
        none = none && !a->isVisible();
    }
    EXPECT_TRUE(all || none) << "the connection state is split";
    return all;
}

TEST(StartupTest, EmptySettingsStoreConnectsAtNineSixHundredOdd) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    // An empty store selects port option 1 (KeloCon reports port 2), 9600 baud and parity option
    // 3, which the default terminal accepts.
    EXPECT_TRUE(w.BoxConnect->opnCommPort[1]->isChecked());
    EXPECT_TRUE(w.BoxConnect->opnBaud[9600]->isChecked());
    EXPECT_TRUE(w.BoxConnect->opnParity[3]->isChecked());
    EXPECT_EQ(w.KeloCon().CommPort(), 2);
    // The test itself, the Config panel's "Refresh" pressed by the test, and
    // the same button pressed again by the activation sequence.
    EXPECT_EQ(rig.Commands('M'), 3);
    EXPECT_EQ(rig.Commands('T'), 2);
    EXPECT_EQ(w.StatusText(), "Ready");
    EXPECT_TRUE(Offered(w));
    EXPECT_TRUE(w.BoxConnect->frmText->isVisibleTo(w.BoxConnect));
    EXPECT_FALSE(w.BoxConnect->frmBaud->isVisibleTo(w.BoxConnect));
    // The panels were filled from the terminal.
    EXPECT_EQ(w.BoxClock->txtHour->text(), "08");
    EXPECT_TRUE(w.BoxConfig->btnConfig[1]->isEnabledTo(w.BoxConfig));
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

TEST(StartupTest, WithoutATerminalOnlyConnectExitAndAboutAreOffered) {
    ManagerRig rig({}, false);
    rig.Start();
    frmMain& w = *rig.window;
    EXPECT_FALSE(Offered(w));
    EXPECT_TRUE(w.ToolButton(frmMain::kConnect)->isEnabled());
    EXPECT_TRUE(w.menuConnect->isVisible());
    EXPECT_TRUE(w.menuExit->isVisible());
    EXPECT_TRUE(w.menuAbout->isVisible());
    EXPECT_EQ(w.StatusText(), "Device Connect Failed !");
    EXPECT_FALSE(w.BoxConnect->frmText->isVisibleTo(w.BoxConnect));
    EXPECT_TRUE(w.BoxConnect->frmParity->isVisibleTo(w.BoxConnect));
    // The connection failed, yet ConnectFailed stays false; it is set by the port-open failure
    // further down.
    EXPECT_FALSE(w.ConnectFailed);
}

TEST(StartupTest, TerminalAtOtherSettingsThanStoredStaysDisconnected) {
    sim::TerminalConfig config;
    config.BaudRate = 2400;
    ManagerRig rig(config);
    rig.Start();
    EXPECT_FALSE(Offered(*rig.window));
    // At 2400 baud against the stored 9600 the connect fails, and no T command follows.
    EXPECT_EQ(rig.Commands('T'), 0);
}

TEST(StartupTest, StoredSettingsAreReadAndWrittenAsSignedDecimalText) {
    struct Case {
        const char* com;
        const char* baud;
        const char* parity;
        int wantPort, wantBaud, wantParity;
    } cases[] = {
        {" 1", " 2400", " 1", 1, 2400, 1},
        {"1.5", "1200abc", "2.5", 2, 1200, 2},  // halves to even; trailing text ignored
        {"7", "19200", "-1", 2, 9600, 3},       // no such option: the defaults
        {"", "x", "4", 2, 9600, 3},
    };
    // Each case stores raw text, starts a fresh rig without a terminal and checks both the
    // connection's values and the checked options. For example, " 1" for COM gives port 1 and
    // checks opnCommPort[0], the index being the port minus one.
    for (const Case& c : cases) {
        ManagerRig rig({}, false);
        rig.settings->setValue("Startup/COM", c.com);
        rig.settings->setValue("Startup/BaudRate", c.baud);
        rig.settings->setValue("Startup/Parity", c.parity);
        rig.Start();
        frmMain& w = *rig.window;
        EXPECT_EQ(w.KeloCon().CommPort(), c.wantPort) << c.com;
        EXPECT_EQ(w.KeloCon().BaudRate(), c.wantBaud) << c.baud;
        EXPECT_EQ(static_cast<int>(w.KeloCon().ParityMode()), c.wantParity) << c.parity;
        EXPECT_TRUE(w.BoxConnect->opnCommPort[c.wantPort - 1]->isChecked());
        EXPECT_TRUE(w.BoxConnect->opnBaud[c.wantBaud]->isChecked());
        EXPECT_TRUE(w.BoxConnect->opnParity[c.wantParity]->isChecked());
    }

    // Port option 0, 600 baud and parity 0, written on an accepted close, come back as " 1", "
    // 600" and " 0": the port is stored as the option index plus one, each value with a leading
    // space.
    ManagerRig rig({}, false);
    rig.Start();
    rig.window->BoxConnect->opnCommPort.Select(0);
    rig.window->BoxConnect->opnBaud.Select(600);
    rig.window->BoxConnect->opnParity.Select(0);
    EXPECT_TRUE(rig.window->close());
    rig.settings->sync();
    EXPECT_EQ(rig.settings->value("Startup/COM").toString(), " 1");
    EXPECT_EQ(rig.settings->value("Startup/BaudRate").toString(), " 600");
    EXPECT_EQ(rig.settings->value("Startup/Parity").toString(), " 0");
}

TEST(StartupTest, ClosingTheAboutBoxRunsTheActivationAgain) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    // A change on the Connect panel reaches the store only at shut-down, so
    // the activation puts the stored speed back.
    w.BoxConnect->opnBaud.Select(1200);
    const int reads = rig.Commands('M');
    QString caption;
    // The About box is modal, so its clicks are queued on a zero-delay timer that runs inside the
    // box's own event loop once menuAbout->trigger() opens it. A failed ASSERT here returns only
    // from the lambda, leaving `caption` empty for the check below.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        about->cmdSysInfo->click();
        about->cmdOK->click();
    });
    w.menuAbout->trigger();
    EXPECT_EQ(caption, "About KALVON Time Recorder Manager");
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "System Information Is Unavailable At This Time");
    EXPECT_EQ(rig.dialogs->shown[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(w.KeloCon().BaudRate(), 9600);
    // The activation after About sends M three more times and reconnects at the stored 9600, not
    // the 1200 picked on the panel.
    EXPECT_EQ(rig.Commands('M'), reads + 3);
    EXPECT_EQ(w.StatusText(), "Ready");
}

TEST(StartupTest, EveryPanelSwitchLeavesReadyAndLatchesOneButton) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    // For every panel button, the status returns to Ready, exactly one button is checked and
    // exactly one of the seven boxes is visible or enabled.
    for (int key = frmMain::kConnect; key <= frmMain::kOther; ++key) {
        w.SetStatusText("something else");
        w.ToolButton(key)->click();
        EXPECT_EQ(w.StatusText(), "Ready") << key;
        int pressed = 0, shown = 0;
        for (int k = frmMain::kConnect; k <= frmMain::kOther; ++k)
            pressed += w.ToolButton(k)->isChecked() ? 1 : 0;
        for (QWidget* box : {static_cast<QWidget*>(w.boxInit), static_cast<QWidget*>(w.BoxConnect),
                             static_cast<QWidget*>(w.BoxConfig), static_cast<QWidget*>(w.BoxClock),
                             static_cast<QWidget*>(w.BoxTable), static_cast<QWidget*>(w.BoxData),
                             static_cast<QWidget*>(w.BoxOther)})
            shown += box->isVisible() || box->isEnabled() ? 1 : 0;
        EXPECT_EQ(pressed, 1) << key;
        EXPECT_EQ(shown, 1) << key;
        EXPECT_TRUE(w.ToolButton(key)->isChecked());
    }
    // A panel's Exit releases its button and shows the welcome panel.
    w.ToolButton(frmMain::kConfig)->click();
    // btnConfig[2] is the Config panel's Exit. It leaves no button checked and shows boxInit.
    w.BoxConfig->btnConfig[2]->click();
    for (int k = frmMain::kConnect; k <= frmMain::kOther; ++k)
        EXPECT_FALSE(w.ToolButton(k)->isChecked());
    EXPECT_TRUE(w.boxInit->isVisible());
    EXPECT_FALSE(w.BoxConfig->isVisible());

    // A menu presses the button of its panel first.
    w.SetStatusText("something else");
    // menuAlarm checks the Table button, shows its panel with TableKind 0 and resets the status.
    w.menuAlarm->trigger();
    EXPECT_TRUE(w.ToolButton(frmMain::kTable)->isChecked());
    EXPECT_TRUE(w.BoxTable->isVisible());
    EXPECT_EQ(w.TableKind, 0);
    EXPECT_EQ(w.StatusText(), "Ready");
}

TEST(StartupTest, CloseIsRefusedWhileReading) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    w.BoxConnect->opnBaud.Select(4800);
    w.IsReading = true;
    // While IsReading is set, close is refused and nothing reaches the store. The 4800 baud choice
    // is written only by the accepted close after the flag is cleared.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(rig.settings->contains("Startup/BaudRate"));
    w.IsReading = false;
    EXPECT_TRUE(w.close());
    EXPECT_EQ(rig.settings->value("Startup/BaudRate").toString(), " 4800");
}

TEST(StartupTest, PortThatCannotBeOpenedTakesTheErrorPath) {
    auto owned = std::make_unique<kelo::test::ScriptedLine>();
    owned->FailOpenWith(err::PortUnavailable);
    ManagerRig rig(std::move(owned));
    rig.Start();
    frmMain& w = *rig.window;
    // One critical box carries the port's own message. ConnectFailed is set, a break is requested,
    // Connect stays enabled with the baud frame shown, and the busy pointer is cleared.
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    const auto& box = rig.dialogs->shown[0];
    EXPECT_EQ(box.title, "KALVON Time Recorder Manager");
    EXPECT_EQ(box.text, "scripted failure to open");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(w.StatusText(), "Device Connect Failed !");
    EXPECT_TRUE(w.ConnectFailed);
    EXPECT_FALSE(Offered(w));
    EXPECT_TRUE(w.KeloCon().BreakRequested());
    EXPECT_TRUE(w.BoxConnect->btnConnect[0]->isEnabled());
    EXPECT_TRUE(w.BoxConnect->frmBaud->isVisibleTo(w.BoxConnect));
    EXPECT_FALSE(w.BusyPointer());
}

}  // namespace
}  // namespace kelo::manager::test

namespace kelo::manager::test {
namespace {

TEST(StartupTest, EnterAndEscPressThePanelsButtons) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    w.ToolButton(frmMain::kConfig)->click();
    // Key clicks need a focused widget in an active window, so the window is activated explicitly
    // and QTRY_VERIFY polls until the field has focus. Return then presses Refresh, adding one M,
    // and Esc presses Exit.
    rig.Activate();
    w.BoxConfig->txtCDoorOpen->setFocus();
    QTRY_VERIFY(w.BoxConfig->txtCDoorOpen->hasFocus());
    const int reads = rig.Commands('M');
    QTest::keyClick(w.BoxConfig->txtCDoorOpen, Qt::Key_Return);  // "Refresh"
    EXPECT_EQ(rig.Commands('M'), reads + 1);
    QTest::keyClick(w.BoxConfig->txtCDoorOpen, Qt::Key_Escape);  // "Exit"
    EXPECT_TRUE(w.boxInit->isVisible());
    EXPECT_FALSE(w.ToolButton(frmMain::kConfig)->isChecked());
}

TEST(StartupTest, TitlesShowAsGivenWithNothingAdded) {
    const QString name = QCoreApplication::applicationName();
    // The name is saved first and restored at the end, since ConfigureApplication changes it for
    // the whole process and later tests in the same run would see it.
    ConfigureApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "KeloManager");
    // Desktops add a display name, when one is set, to every window title:
    // "KALVON" would read "KALVON — ..." in the table panel's message box.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCoreApplication::setApplicationName(name);
}

}  // namespace
}  // namespace kelo::manager::test
