// The Connect panel: the terminal number field, the connection test and the
// automatic scan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ManagerRig.h"
#include "panels/ClockPanel.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"

namespace kelo::manager::test {
namespace {

TEST(ConnectPanelTest, TerminalNumberFieldHoldsTheFocusUntilInRange) {
    struct Case {
        const char* typed;
        bool keepsFocus;
        const char* shown;
        int id;
    } cases[] = {
        {"32", true, "32", 3},     {"-1", true, "-1", 3},   {"7", false, " 7", 7},
        {"7.5", false, " 7.5", 8}, {"abc", false, " 0", 0}, {"31", false, " 31", 31},
    };
    ManagerRig rig({}, false);
    rig.Start();
    frmMain& w = *rig.window;
    w.ShowPanel(frmMain::kConnect);
    QLineEdit* field = w.BoxConnect->txtDevID;
    for (const Case& c : cases) {
        w.KeloCon().SetID(3);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        ASSERT_EQ(field->text(), c.typed);
        // Tab goes to whichever widget has the focus. The short wait lets the leave-field check
        // run and any refocus take effect.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(20);
        EXPECT_EQ(field->hasFocus(), c.keepsFocus) << c.typed;
        EXPECT_EQ(field->text(), c.shown) << c.typed;
        EXPECT_EQ(w.KeloCon().ID(), c.id) << c.typed;
    }
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

TEST(ConnectPanelTest, TestResponceReadsConfigurationTwiceAndClockOnce) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    w.ShowPanel(frmMain::kConnect);
    const int reads = rig.Commands('M');
    const int clocks = rig.Commands('T');
    rig.statusTexts.clear();
    w.BoxConnect->btnConnect[0]->click();
    // One press of Test reads the configuration ('M') twice and the clock ('T') once. The status
    // shows "Ready", then success, and ends on "Ready".
    EXPECT_EQ(rig.Commands('M'), reads + 2);
    EXPECT_EQ(rig.Commands('T'), clocks + 1);
    ASSERT_GE(rig.statusTexts.size(), 3u);
    EXPECT_EQ(rig.statusTexts.front(), "Ready");
    EXPECT_EQ(rig.statusTexts[1], "Device Connect Success !");
    EXPECT_EQ(w.StatusText(), "Ready");

    // The terminal goes away: the next test disconnects.
    rig.terminal->Faults().Add("drop");
    // After a failed test, the Config tool button is disabled, and the Connect panel shows the
    // baud frame so other settings can be picked.
    w.BoxConnect->btnConnect[0]->click();
    EXPECT_EQ(w.StatusText(), "Device Connect Failed !");
    EXPECT_FALSE(w.ToolButton(frmMain::kConfig)->isEnabled());
    EXPECT_TRUE(w.BoxConnect->frmBaud->isVisibleTo(w.BoxConnect));
    EXPECT_TRUE(w.BoxConnect->btnConnect[0]->isEnabled());
}

TEST(ConnectPanelTest, ScanFindsTheTerminalAndSelectsItsSettings) {
    sim::TerminalConfig config;
    config.BaudRate = 2400;
    config.Parity = ParityType::Even;
    ManagerRig rig(config);
    rig.Start();
    frmMain& w = *rig.window;
    ASSERT_FALSE(w.ToolButton(frmMain::kConfig)->isEnabled());
    w.ShowPanel(frmMain::kConnect);
    rig.statusTexts.clear();
    // The scan works on terminal number 0. Within each baud, parity is tried in the order N, E, M,
    // O, and the bauds run 9600, 4800, 2400. The scan stops at the first setting that answers,
    // here 2400 with even parity. That setting is then selected in both panels and in the control.
    w.BoxConnect->btnConnect[2]->click();

    std::vector<QString> progress;
    for (const QString& text : rig.statusTexts)
        if (text.startsWith("Scaning Device ")) progress.push_back(text);
    const std::vector<QString> want = {
        "Scaning Device 0 : 9600,N,7,1", "Scaning Device 0 : 9600,E,7,1",
        "Scaning Device 0 : 9600,M,7,1", "Scaning Device 0 : 9600,O,7,1",
        "Scaning Device 0 : 4800,N,7,1", "Scaning Device 0 : 4800,E,7,1",
        "Scaning Device 0 : 4800,M,7,1", "Scaning Device 0 : 4800,O,7,1",
        "Scaning Device 0 : 2400,N,7,1", "Scaning Device 0 : 2400,E,7,1",
    };
    EXPECT_EQ(progress, want);
    EXPECT_TRUE(w.BoxConnect->opnBaud[2400]->isChecked());
    EXPECT_TRUE(w.BoxConnect->opnParity[1]->isChecked());
    EXPECT_EQ(w.KeloCon().BaudRate(), 2400);
    EXPECT_EQ(w.KeloCon().ParityMode(), ParityType::Even);
    EXPECT_TRUE(w.ToolButton(frmMain::kConfig)->isEnabled());
    EXPECT_TRUE(w.BoxConfig->opnCBaud[2400]->isChecked());
    EXPECT_TRUE(w.BoxConnect->isEnabled());
    EXPECT_FALSE(w.BusyPointer());
    EXPECT_EQ(w.StatusText(), "Ready");
    EXPECT_NE(std::find(rig.statusTexts.begin(), rig.statusTexts.end(), "Device Scaning Success !"),
              rig.statusTexts.end());
}

TEST(ConnectPanelTest, ScanOfASilentLineFailsAndKeepsTheSettings) {
    ManagerRig rig({}, false);
    rig.Start();
    frmMain& w = *rig.window;
    w.ShowPanel(frmMain::kConnect);
    rig.statusTexts.clear();
    w.BoxConnect->btnConnect[2]->click();
    int tries = 0;
    for (const QString& text : rig.statusTexts) tries += text.startsWith("Scaning Device") ? 1 : 0;
    // Each try posts one "Scaning Device" status. A line that never answers goes through 24 tries
    // before the scan reports failure.
    EXPECT_EQ(tries, 24);
    EXPECT_EQ(w.StatusText(), "Device Scaning Failed !");
    EXPECT_EQ(w.KeloCon().BaudRate(), 9600);
    EXPECT_TRUE(w.BoxConnect->opnBaud[9600]->isChecked());
    EXPECT_FALSE(w.ToolButton(frmMain::kConfig)->isEnabled());
}

TEST(ConnectPanelTest, LeavingDuringAScanEndsItAndKeepsTheSettingsFromBefore) {
    enum class Leave { CloseBox, Escape };
    for (Leave leave : {Leave::CloseBox, Leave::Escape}) {
        SCOPED_TRACE(leave == Leave::CloseBox ? "close box" : "Esc");
        sim::TerminalConfig config;
        config.BaudRate = 2400;
        config.Parity = ParityType::Even;
        ManagerRig rig(config);
        // Saved startup settings that a completed scan would replace. Because this scan is broken
        // off, they must survive unchanged.
        rig.settings->setValue("Startup/BaudRate", " 4800");
        rig.settings->setValue("Startup/Parity", " 2");
        rig.Start();
        frmMain& w = *rig.window;
        w.ShowPanel(frmMain::kConnect);
        rig.statusTexts.clear();
        const QString closeAt = "Scaning Device 0 : 9600,M,7,1";
        bool toolbar = true, menus = true;
        // The handler fires on the third try, 9600 with M parity. It records whether the toolbar
        // and menus are disabled during the scan, then queues the operator's action.
        QObject::connect(&w, &frmMain::statusChanged, &w, [&](const QString& text) {
            if (text != closeAt) return;
            toolbar = w.myToolBar->isEnabled();
            menus = w.menuBar()->isEnabled();
            // The operator acts while the scan lets window events run.
            QTimer::singleShot(0, &w, [&] {
                if (leave == Leave::CloseBox) {
                    // close() is expected to return false because a scan is running. The window is
                    // still hidden once the scan has stopped.
                    EXPECT_FALSE(w.close());
                } else {
                    QTest::keyClick(&w, Qt::Key_Escape);
                }
            });
        });
        w.BoxConnect->btnConnect[2]->click();
        EXPECT_FALSE(toolbar);
        EXPECT_FALSE(menus);
        // Broken off at the next try: nothing more tried, nothing read.
        ASSERT_FALSE(rig.statusTexts.empty());
        // The scan stops after the try during which the operator acted. No later status is posted
        // and nothing is saved.
        EXPECT_EQ(rig.statusTexts.back(), closeAt);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(rig.settings->value("Startup/BaudRate").toString(), " 4800");
        EXPECT_EQ(rig.settings->value("Startup/Parity").toString(), " 2");
    }
}

TEST(ConnectPanelTest, TheToolbarCannotStartASecondScan) {
    ManagerRig rig({}, false);
    rig.Start();
    frmMain& w = *rig.window;
    w.ShowPanel(frmMain::kConnect);
    int started = 0;
    QObject::connect(&w, &frmMain::statusChanged, &w, [&](const QString& text) {
        // `started` counts how often the first try is announced. The queued clicks on the Connect
        // tool button and the scan button must not start a second scan, so the count stays at 1.
        if (text != "Scaning Device 0 : 9600,N,7,1") return;
        if (++started > 1) return;
        QTimer::singleShot(0, &w, [&] {
            w.ToolButton(frmMain::kConnect)->click();
            w.BoxConnect->btnConnect[2]->click();
        });
    });
    w.BoxConnect->btnConnect[2]->click();
    EXPECT_EQ(started, 1);
    // Once the scan ends, the toolbar, menus and panel are enabled again.
    EXPECT_TRUE(w.myToolBar->isEnabled());
    EXPECT_TRUE(w.menuBar()->isEnabled());
    EXPECT_TRUE(w.BoxConnect->isEnabled());
}

}  // namespace
}  // namespace kelo::manager::test
