// The Table panel: input rules, the list formats, Add and Remove keeping the
// list and the table object in step, and writes read back from the terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "ManagerRig.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"
#include "panels/TablePanel.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"

namespace kelo::manager::test {
namespace {

// Collects the text of every list row, top to bottom, so a whole list can be compared in one
// check.
std::vector<QString> Lines(QListWidget* list) {
    std::vector<QString> lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text());
    return lines;
}

// Each test starts on the Table panel showing the alarm table of a terminal that holds four
// alarms, company code 12 and department codes 345 and 7000.
struct TablePanelTest : ::testing::Test {
    void SetUp() override {
        // The terminal's contents are set before Start so that the window's reads see them; 3599
        // is the largest delay the delay field accepts, as the input cases show.
        rig.terminal->SetAlarms({{7, 30, 30}, {12, 0, 90}, {16, 45, 5}, {18, 0, 3599}});
        rig.terminal->SetDepartments(12, {345, 7000});
        rig.Start();
        // The alarm menu selects the alarm table (TableKind 0) before the window is activated.
        rig.window->menuAlarm->trigger();
        rig.Activate();
    }
    TablePanel& panel() { return *rig.window->BoxTable; }
    // Types into a field and then tabs away, so the correction the field applies when it is left
    // actually runs; QTRY_VERIFY waits because focus changes arrive through the event loop.
    void Leave(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(!field->hasFocus());
    }
    // Each list line stands for the table entry at the same place.
    void ExpectListMatchesAlarms() {
        // Table items are numbered from one and list rows from zero, hence Item(i + 1).
        auto alarm = rig.window->KeloCon().Alarm();
        ASSERT_EQ(panel().lstTable->count(), alarm->Count());
        for (int i = 0; i < panel().lstTable->count(); ++i)
            EXPECT_TRUE(panel().lstTable->item(i)->text().startsWith(
                QString::fromStdString(alarm->Item(i + 1)->AlarmTime())))
                << i;
    }

    ManagerRig rig;
};

// Item codes live on the department frame, so the department table is selected for them and the
// alarm table for the two alarm fields.
TEST_F(TablePanelTest, InputFieldsAreCorrectedWhenLeft) {
    struct Case {
        int field;  // 0 alarm time, 1 delay, 2 item code
        const char* typed;
        const char* want;
    } cases[] = {
        {0, "7:30", ""},       {0, "07.30", "07:30"}, {0, "24:00", ""},    {0, "12:60", ""},
        {0, "23:59", "23:59"}, {1, "0", "30"},        {1, "-5", "30"},     {1, "", "30"},
        {1, "4000", "3599"},   {1, "12.9", "12"},     {2, "12.7", "0012"}, {2, "12345", "9999"},
        {2, "", "0000"},       {2, "-3", "0000"},
    };
    // Times need a two-digit hour, so "7:30" and out-of-range times are emptied, while "07.30"
    // becomes "07:30". Delays of zero or less, or none, become 30; delays above 3599 become 3599;
    // fractions are dropped. Codes become four digits between 0000 and 9999.
    for (const Case& c : cases) {
        panel().SelectTable(c.field == 2 ? 1 : 0);
        QLineEdit* field = c.field == 2 ? panel().txtDepart : panel().txtAlarm[c.field];
        Leave(field, c.typed);
        EXPECT_EQ(field->text(), c.want) << c.typed;
    }
    EXPECT_EQ(TablePanel::FormatAlarmTime("9x:5y"), "09:05");  // the middle is not looked at
}

TEST_F(TablePanelTest, AlarmLinesAfterRefreshAndAdd) {
    // A refresh reads the terminal's alarms, writes one "HH:MM delay" line for each, and selects
    // the first line.
    panel().btnTable[0]->click();
    EXPECT_EQ(rig.window->StatusText(), "Refresh Data Success!");
    EXPECT_EQ(Lines(panel().lstTable),
              (std::vector<QString>{"07:30 30", "12:00 90", "16:45 5", "18:00 3599"}));
    EXPECT_EQ(panel().lstTable->currentRow(), 0);
    // "7:30" is emptied when the field is left, so Add finds no time and only reports.
    Leave(panel().txtAlarm[0], "7:30");
    panel().btnList[0]->click();
    EXPECT_EQ(rig.window->StatusText(), "No data to add in.");
    Leave(panel().txtAlarm[0], "06.15");
    // The delay is cleared without leaving the field, yet the line still gets 30, so Add also
    // takes an empty delay as 30. The new line goes at the end and becomes current.
    panel().txtAlarm[1]->clear();
    panel().btnList[0]->click();
    EXPECT_EQ(panel().lstTable->item(4)->text(), "06:15 30");
    EXPECT_EQ(panel().lstTable->currentRow(), 4);
    // A time already in the table adds nothing, to the list neither.
    panel().btnList[0]->click();
    EXPECT_EQ(panel().lstTable->count(), 5);
    ExpectListMatchesAlarms();
}

TEST_F(TablePanelTest, DepartmentLinesAfterRefreshAndAdd) {
    // The department menu sets TableKind to 1 and shows the department frame in place of the alarm
    // frame.
    rig.window->menuDepart->trigger();
    EXPECT_EQ(rig.window->TableKind, 1);
    EXPECT_TRUE(panel().DepartFrame->isVisible());
    EXPECT_FALSE(panel().AlarmFrame->isVisible());
    // The company code comes first, then the departments, each as a four-digit code.
    panel().btnTable[0]->click();
    EXPECT_EQ(Lines(panel().lstTable),
              (std::vector<QString>{"0012  Company", "0345  Depart", "7000  Depart"}));
    Leave(panel().txtDepart, "7");
    panel().btnList[0]->click();
    EXPECT_EQ(panel().lstTable->item(3)->text(), "0007 Depart");
    // A code equal to the company code is refused by the table.
    Leave(panel().txtDepart, "12");
    panel().btnList[0]->click();
    // The refusal shows one warning dialog carrying the collection's message and adds no line.
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].title, "KALVON");
    EXPECT_EQ(rig.dialogs->shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(rig.dialogs->shown[0].text,
              "This key is already associated with an element of this collection");
    EXPECT_EQ(panel().lstTable->count(), 4);
}

TEST_F(TablePanelTest, DelayThatIsNoNumberGetsTheStandardMessage) {
    panel().btnTable[0]->click();
    panel().txtAlarm[0]->setText("05:00");
    panel().txtAlarm[1]->setText("abc");  // not left: the field rule did not run
    // The delay "abc" reaches Add unchanged and its conversion fails with "Type mismatch"; the
    // list keeps its four lines.
    panel().btnList[0]->click();
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    EXPECT_EQ(rig.dialogs->shown[0].text, "Type mismatch");
    EXPECT_EQ(panel().lstTable->count(), 4);
}

TEST_F(TablePanelTest, RemoveSelectsTheLineThatFollowsTheRule) {
    struct Case {
        int lines;
        int removed;
        int selected;  // -1: none
    } cases[] = {{4, 1, 1}, {3, 1, 0}, {4, 3, 2}, {2, 0, -1}, {1, 0, -1}, {3, 2, 1}};
    for (const Case& c : cases) {
        std::vector<sim::Alarm> alarms;
        // Each case reloads the terminal with distinct hourly alarms from 08:00, then removes one
        // row. Removing row 1 of four leaves row 1 selected, and of three leaves row 0. Removing
        // the last row of three or four selects the new last row. Removing row 0 of two or of one
        // leaves nothing selected.
        for (int i = 0; i < c.lines; ++i) alarms.push_back({8 + i, 0, 30});
        rig.terminal->SetAlarms(alarms);
        panel().btnTable[0]->click();
        panel().lstTable->setCurrentRow(c.removed);
        panel().btnList[1]->click();
        EXPECT_EQ(panel().lstTable->count(), c.lines - 1);
        EXPECT_EQ(panel().lstTable->selectedItems().isEmpty() ? -1 : panel().lstTable->currentRow(),
                  c.selected)
            << c.lines << " lines, removed " << c.removed;
        ExpectListMatchesAlarms();
    }
}

TEST_F(TablePanelTest, FullAlarmTableOnlyReports) {
    std::vector<sim::Alarm> alarms;
    // Hours i % 24 and minutes i give 28 distinct times, which fill the table. Adding 23:59 then
    // only sets the status: neither the table nor the list grows, and no dialog appears.
    for (int i = 0; i < 28; ++i) alarms.push_back({i % 24, i, 30});
    rig.terminal->SetAlarms(alarms);
    panel().btnTable[0]->click();
    ASSERT_EQ(panel().lstTable->count(), 28);
    Leave(panel().txtAlarm[0], "23:59");
    panel().btnList[0]->click();
    EXPECT_EQ(rig.window->StatusText(), "Alarm Table is Full!");
    EXPECT_EQ(rig.window->KeloCon().Alarm()->Count(), 28);
    EXPECT_EQ(panel().lstTable->count(), 28);
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

TEST_F(TablePanelTest, ListIsDroppedWhenTheTerminalNumberIsSet) {
    // From the Connect panel's field ...
    panel().btnTable[0]->click();
    ASSERT_TRUE(panel().btnTable[1]->isEnabled());
    // Leaving the terminal number field, even unchanged, empties the alarm table and the list. It
    // also disables UpDate and the list buttons. isEnabledTo(&panel()) looks only at a button and
    // its parents up to the panel, so the widgets around the panel do not affect the answer.
    rig.window->ToolButton(frmMain::kConnect)->click();
    QLineEdit* id = rig.window->BoxConnect->txtDevID;
    id->setFocus();
    QTRY_VERIFY(id->hasFocus());
    QTest::keyClick(id, Qt::Key_Tab);
    QTRY_VERIFY(!id->hasFocus());
    EXPECT_EQ(rig.window->KeloCon().Alarm()->Count(), 0);
    EXPECT_EQ(panel().lstTable->count(), 0);
    EXPECT_FALSE(panel().btnTable[1]->isEnabledTo(&panel()));
    EXPECT_FALSE(panel().btnList[0]->isEnabledTo(&panel()));

    // ... and from a configuration write.
    rig.window->ToolButton(frmMain::kTable)->click();
    panel().btnTable[0]->click();
    ASSERT_EQ(panel().lstTable->count(), 4);
    // Committing the configuration drops the list in the same way; a new refresh brings back the
    // four lines and UpDate.
    rig.window->BoxConfig->btnConfig_Click(1);
    ASSERT_EQ(rig.window->StatusText(), "Config Commit Success !");
    EXPECT_EQ(panel().lstTable->count(), 0);
    EXPECT_FALSE(panel().btnTable[1]->isEnabledTo(&panel()));
    panel().btnTable[0]->click();
    EXPECT_EQ(panel().lstTable->count(), 4);
    EXPECT_TRUE(panel().btnTable[1]->isEnabled());
}

TEST_F(TablePanelTest, UpDateWritesWhatTheListShows) {
    panel().btnTable[0]->click();
    panel().lstTable->setCurrentRow(0);
    // Removing 07:30 and adding 06:15 with delay 45 shows that UpDate writes in the list's order:
    // the remaining alarms first, the added one last.
    panel().btnList[1]->click();
    Leave(panel().txtAlarm[0], "06:15");
    Leave(panel().txtAlarm[1], "45");
    panel().btnList[0]->click();
    panel().btnTable[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Update Alarm Table Success!");
    EXPECT_EQ(rig.terminal->Alarms(),
              (std::vector<sim::Alarm>{{12, 0, 90}, {16, 45, 5}, {18, 0, 3599}, {6, 15, 45}}));

    // An empty alarm list is not written.
    panel().btnList[2]->click();
    // The third list button empties both the list and the alarm time field; writing then fails and
    // the terminal keeps its four alarms.
    EXPECT_EQ(panel().lstTable->count(), 0);
    EXPECT_TRUE(panel().txtAlarm[0]->text().isEmpty());
    panel().btnTable[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Updating Failed!");
    EXPECT_EQ(rig.terminal->Alarms().size(), 4u);

    // An empty department list is.
    rig.window->menuDepart->trigger();
    // For departments the same steps write an empty table and succeed.
    panel().btnTable[0]->click();
    panel().btnList[2]->click();
    panel().btnTable[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Update Depart Table Success!");
    EXPECT_TRUE(rig.terminal->Departments().empty());
}

TEST_F(TablePanelTest, FailedRefreshLeavesNothingToWrite) {
    struct Case {
        int kind;
        const char* fault;
        const char* status;
    } cases[] = {
        {0, "drop:letter=B", "Read Alarm Table Error!"},
        {1, "drop:letter=C", "Read Depart Table Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case first reads its table with no faults, so UpDate is enabled, and then adds a
        // fault that makes the next read fail.
        panel().SelectTable(c.kind);
        rig.terminal->Faults().Clear();
        panel().btnTable[0]->click();  // a good read first: "UpDate" is offered
        ASSERT_TRUE(panel().btnTable[1]->isEnabled());
        rig.terminal->Faults().Add(c.fault);
        panel().btnTable[0]->click();
        EXPECT_EQ(rig.window->StatusText(), c.status);
        // The failed read leaves the window enabled and the list empty.
        EXPECT_TRUE(rig.window->isEnabled());
        EXPECT_EQ(panel().lstTable->count(), 0);
        // The empty list stands for nothing the terminal holds: it cannot
        // be written, nor edited, until a read succeeds.
        EXPECT_FALSE(panel().btnTable[1]->isEnabled());
        for (QPushButton* button : panel().btnList) EXPECT_FALSE(button->isEnabled());
        // Clicking the disabled UpDate changes nothing on the terminal: its alarms, company and
        // departments stay as SetUp set them.
        panel().btnTable[1]->click();
        EXPECT_EQ(rig.terminal->Alarms().size(), 4u);
        EXPECT_EQ(rig.terminal->Company(), 12);
        EXPECT_EQ(rig.terminal->Departments(), (std::vector<int>{345, 7000}));
        rig.terminal->Faults().Clear();
        // Once the fault is cleared, a new read enables UpDate again.
        panel().btnTable[0]->click();
        EXPECT_TRUE(panel().btnTable[1]->isEnabled());
    }
}

}  // namespace
}  // namespace kelo::manager::test
