// The Config panel: the field corrections on leaving a field, the code check
// boxes both ways, and a write that moves the link along.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "ManagerRig.h"
#include "config/clsConfig.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"

namespace kelo::manager::test {
namespace {

struct ConfigPanelTest : ::testing::Test {
    // Activate is called after the Config panel is shown, so Tab moves focus between the fields of
    // that panel.
    void SetUp() override {
        rig.Start();
        rig.window->ShowPanel(frmMain::kConfig);
        rig.Activate();
    }
    // Types `text` into `field` and leaves it with Tab.
    void Enter(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(text);
        // The corrections run when a field loses focus. Tab causes that loss, and the wait lets
        // the focus change finish.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(!field->hasFocus());
    }
    ConfigPanel& panel() { return *rig.window->BoxConfig; }

    ManagerRig rig;
};

TEST_F(ConfigPanelTest, FieldsAreCorrectedWhenLeft) {
    struct Case {
        const char* field;  // "id", "addr", "len"
        const char* typed;
        const char* otherText;  // the partner field of address / length
        const char* want;
    } cases[] = {
        {"addr", "30", "20", "17"},  {"len", "20", "30", "7"},    {"addr", "0", "5", "1"},
        {"addr", "-4", "5", "1"},    {"len", "0", "5", "1"},      {"len", "-2", "5", "1"},
        {"addr", "12.5", "5", "12"}, {"len", "99999", "1", "36"}, {"id", "40", "", "31"},
        {"id", "-3", "", "0"},       {"id", "5.4", "", "5.4"},    {"id", "31.6", "", "31"},
        {"id", "abc", "", "abc"},
    };
    for (const Case& c : cases) {
        QLineEdit* field = panel().txtCID;
        if (std::string(c.field) == "addr") {
            field = panel().txtCaddr;
            panel().txtCIDLen->setText(c.otherText);
        } else if (std::string(c.field) == "len") {
            field = panel().txtCIDLen;
            panel().txtCaddr->setText(c.otherText);
        }
        Enter(field, c.typed);
        EXPECT_EQ(field->text(), c.want) << c.field << " " << c.typed;
    }
    // The corrections happen silently, without any dialog.
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

TEST_F(ConfigPanelTest, UpdateWritesTheWholeValueOfTheTerminalNumber) {
    Enter(panel().txtCID, "5.4");
    // The field reads "5.4", but 5 is written and the Connect panel shows "5".
    panel().btnConfig[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Config Commit Success !");
    EXPECT_EQ(rig.terminal->Config().ID, 5);
    EXPECT_EQ(rig.window->KeloCon().ID(), 5);
    EXPECT_EQ(rig.window->BoxConnect->txtDevID->text(), "5");
}

TEST_F(ConfigPanelTest, CodeChecksFollowTheRecordBothWays) {
    // PWDCheck holds two flags. Bit 0 maps to chkPWD[0] and bit 1 to chkPWD[1], so 3 checks both
    // boxes. The second loop writes the boxes back and checks the same value is stored.
    for (int pwd = 0; pwd <= 3; ++pwd) {
        sim::TerminalConfig config = rig.terminal->Config();
        config.PWDCheck = pwd;
        rig.terminal->SetConfig(config);
        panel().btnConfig[0]->click();
        EXPECT_EQ(rig.window->StatusText(), "Read Config Success !");
        EXPECT_EQ(panel().chkPWD[0]->isChecked(), pwd == 1 || pwd == 3) << pwd;
        EXPECT_EQ(panel().chkPWD[1]->isChecked(), pwd >= 2) << pwd;
    }
    for (int pwd = 0; pwd <= 3; ++pwd) {
        panel().chkPWD[0]->setChecked(pwd & 1);
        panel().chkPWD[1]->setChecked(pwd & 2);
        panel().btnConfig[1]->click();
        EXPECT_EQ(rig.terminal->Config().PWDCheck, pwd);
    }
}

TEST_F(ConfigPanelTest, YearAndMagneticBoxesWriteWhatTheyShow) {
    sim::TerminalConfig config = rig.terminal->Config();
    config.Yearkeep = true;
    config.MagneticInput = false;
    rig.terminal->SetConfig(config);
    panel().btnConfig[0]->click();
    EXPECT_TRUE(panel().chkYearKeep->isChecked());
    EXPECT_FALSE(panel().chkMagneticInput->isChecked());
    // Clicking the box changes the control's configuration at once, before any commit.
    panel().chkYearKeep->click();
    EXPECT_FALSE(rig.window->KeloCon().Config()->Yearkeep());
    panel().chkMagneticInput->click();
    panel().btnConfig[1]->click();
    EXPECT_FALSE(rig.terminal->Config().Yearkeep);
    EXPECT_TRUE(rig.terminal->Config().MagneticInput);
}

TEST_F(ConfigPanelTest, UpdateToNewLineSettingsMovesTheConnectPanelAndTheControl) {
    // After a successful commit at 2400 baud with even parity, both the Connect panel and the
    // control switch to the new settings. The read that follows proves the control now reaches the
    // terminal at the new settings.
    panel().opnCBaud[2400]->click();
    panel().opnCParity[1]->click();
    panel().btnConfig[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Config Commit Success !");
    EXPECT_EQ(rig.terminal->Config().BaudRate, 2400);
    EXPECT_EQ(rig.terminal->Config().Parity, ParityType::Even);
    ConnectPanel& connect = *rig.window->BoxConnect;
    EXPECT_TRUE(connect.opnBaud[2400]->isChecked());
    EXPECT_TRUE(connect.opnParity[1]->isChecked());
    EXPECT_EQ(connect.opnParity[1]->text(), "    Even Parity");
    EXPECT_EQ(rig.window->KeloCon().BaudRate(), 2400);
    EXPECT_EQ(rig.window->KeloCon().ParityMode(), ParityType::Even);
    // The control talks with the terminal's new settings.
    panel().btnConfig[0]->click();
    EXPECT_EQ(rig.window->StatusText(), "Read Config Success !");
}

TEST_F(ConfigPanelTest, RefusedPutShowsTheDescriptionAndWritesNothing) {
    const int writes = rig.Commands('P');
    // Setting the text directly skips the leave-field correction, so address 40 reaches the put
    // unchecked.
    panel().txtCaddr->setText("40");  // the field checks are left out
    panel().btnConfig[1]->click();
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Mistake value has been given !");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(rig.dialogs->shown[0].title, "KALVON Time Recorder Manager");
    // The count of 'P' commands stays the same, so a refused value never goes out to the terminal.
    EXPECT_EQ(rig.Commands('P'), writes);
}

TEST_F(ConfigPanelTest, FailedCommitKeepsTheLink) {
    // The "refuse" fault makes the terminal reject the commit. The control and the Connect panel
    // keep 9600 rather than moving to 1200.
    rig.terminal->Faults().Add("refuse");
    panel().opnCBaud[1200]->click();
    panel().btnConfig[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Config Commit Failed !");
    EXPECT_EQ(rig.window->KeloCon().BaudRate(), 9600);
    EXPECT_TRUE(rig.window->BoxConnect->opnBaud[9600]->isChecked());
}

}  // namespace
}  // namespace kelo::manager::test
