// The Clock panel: the typing filter, the change rule's carries, the timer,
// the writes and the hands' geometry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "ManagerRig.h"
#include "panels/ClockFace.h"
#include "panels/ClockPanel.h"

namespace kelo::manager::test {
namespace {

struct ClockPanelTest : ::testing::Test {
    // The refresh reads the terminal clock, which enables the time fields and the Update button.
    // Asserting success here stops every test from starting in a disabled panel.
    void SetUp() override {
        rig.Start();
        rig.window->ShowPanel(frmMain::kTime);
        rig.Activate();
        panel().btnClock[0]->click();
        ASSERT_EQ(rig.window->StatusText(), "Read Device Time Success!");
    }
    ClockPanel& panel() { return *rig.window->BoxClock; }
    void SetFields(const char* h, const char* m, const char* s) {
        panel().txtHour->setText(h);
        panel().txtMinute->setText(m);
        panel().txtSecond->setText(s);
    }
    // The computer clock moves on to `time` and the timer ticks.
    void TickAt(QTime time) {
        rig.now.setTime(time);
        panel().pTimer_Timer();
    }

    ManagerRig rig;
};

TEST_F(ClockPanelTest, RefreshShowsTheTerminalTime) {
    EXPECT_EQ(panel().txtHour->text(), "08");
    EXPECT_EQ(panel().txtMinute->text(), "30");
    EXPECT_EQ(panel().DateTable->selectedDate(), QDate(2026, 3, 14));
    EXPECT_TRUE(panel().btnClock[1]->isEnabled());
    EXPECT_TRUE(panel().txtSecond->isEnabled());
}

// A keystroke is refused when it would make a number out of range or add a third digit. With the
// field text selected, the key replaces the text, so "23" with all selected plus "1" gives "1".
// Letters and signs never get in. A minute or second starting with 6 takes no second digit.
TEST_F(ClockPanelTest, TypingFilter) {
    struct Case {
        QLineEdit* ClockPanel::*field;
        const char* before;
        bool selected;
        const char* typed;
        const char* after;
    } cases[] = {
        {&ClockPanel::txtHour, "2", false, "3", "23"},
        {&ClockPanel::txtHour, "2", false, "4", "2"},
        {&ClockPanel::txtHour, "23", true, "1", "1"},
        {&ClockPanel::txtHour, "23", false, "1", "23"},
        {&ClockPanel::txtHour, "", false, "a-.", ""},
        {&ClockPanel::txtMinute, "6", false, "0", "6"},
        {&ClockPanel::txtMinute, "5", false, "9", "59"},
        {&ClockPanel::txtSecond, "5", false, "9", "59"},
    };
    SetFields("12", "", "");
    for (const Case& c : cases) {
        QLineEdit* field = panel().*c.field;
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(c.before);
        if (c.selected)
            field->selectAll();
        else
            field->end(false);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.after) << c.before << " + " << c.typed;
    }
    // Backspace passes.
    QTest::keyClick(panel().txtSecond, Qt::Key_Backspace);
    EXPECT_EQ(panel().txtSecond->text(), "5");
}

// Setting the seconds to 60 gives 00 and carries into the minute and hour: 23:59:59 becomes
// 00:00:00. Setting -1 borrows the other way. The hour wraps between 24 and -1 on its own, with
// the minute and second untouched. A value that is not a number is left as typed.
TEST_F(ClockPanelTest, ChangeRuleWrapsAndCarries) {
    struct Case {
        const char *h, *m, *s;
        int field;  // 1 hour, 2 minute, 3 second
        const char* set;
        const char *wantH, *wantM, *wantS;
    } cases[] = {
        {"23", "59", "59", 3, "60", "00", "00", "00"},
        {"00", "00", "00", 3, "-1", "23", "59", "59"},
        {"10", "59", "30", 2, "60", "11", "00", "30"},
        {"00", "10", "30", 2, "-1", "23", "59", "30"},
        {"09", "10", "30", 1, "24", "00", "10", "30"},
        {"09", "10", "30", 1, "-1", "23", "10", "30"},
        {"09", "10", "30", 3, "xy", "09", "10", "xy"},
    };
    for (const Case& c : cases) {
        SetFields(c.h, c.m, c.s);
        QLineEdit* field = c.field == 1   ? panel().txtHour
                           : c.field == 2 ? panel().txtMinute
                                          : panel().txtSecond;
        field->setText(c.set);
        EXPECT_EQ(panel().txtHour->text(), c.wantH) << c.set;
        EXPECT_EQ(panel().txtMinute->text(), c.wantM) << c.set;
        EXPECT_EQ(panel().txtSecond->text(), c.wantS) << c.set;
    }
}

TEST_F(ClockPanelTest, TimerAdvancesTheSecondsUnlessTheyHaveTheFocus) {
    const QDate date = panel().DateTable->selectedDate();
    SetFields("23", "59", "59");
    // The computer's second changes, so the fields advance by one second and wrap past midnight.
    // The calendar date stays the same.
    TickAt(QTime(15, 40, 1));
    EXPECT_EQ(panel().txtHour->text(), "00");
    EXPECT_EQ(panel().txtMinute->text(), "00");
    EXPECT_EQ(panel().txtSecond->text(), "00");
    EXPECT_EQ(panel().DateTable->selectedDate(), date);
    // The computer clock shows the same second as before, so this tick changes nothing.
    TickAt(QTime(15, 40, 1));  // same second: nothing
    EXPECT_EQ(panel().txtSecond->text(), "00");
    TickAt(QTime(15, 40, 2));
    EXPECT_EQ(panel().txtSecond->text(), "01");

    // Focus on the seconds: no advance, but a single digit gets its zero.
    panel().txtSecond->setFocus();
    // Field number 3 is the seconds. The timer checks this value, not the widget's focus directly.
    QTRY_COMPARE(rig.window->FocusTimeField, 3);
    panel().txtSecond->setText("7");
    TickAt(QTime(15, 40, 3));
    EXPECT_EQ(panel().txtSecond->text(), "07");
    // Leaving the field pads it too.
    panel().txtSecond->setText("8");
    // Moving the focus to the minute pads the seconds from "8" to "08".
    panel().txtMinute->setFocus();
    QTRY_COMPARE(rig.window->FocusTimeField, 2);
    EXPECT_EQ(panel().txtSecond->text(), "08");
    TickAt(QTime(15, 40, 4));
    EXPECT_EQ(panel().txtSecond->text(), "09");
}

// The up and down arrows act on the field named by FocusTimeField. Clicking them must not take the
// focus away, otherwise the next click would find no field to step.
TEST_F(ClockPanelTest, ArrowsStepTheFocusedFieldAndLeaveTheFocusThere) {
    SetFields("10", "20", "30");
    panel().txtMinute->setFocus();
    QTRY_COMPARE(rig.window->FocusTimeField, 2);
    QTest::mouseClick(panel().UpDown1->Up, Qt::LeftButton);
    EXPECT_EQ(panel().txtMinute->text(), "21");
    EXPECT_TRUE(panel().txtMinute->hasFocus());
    QTest::mouseClick(panel().UpDown1->Down, Qt::LeftButton);
    QTest::mouseClick(panel().UpDown1->Down, Qt::LeftButton);
    EXPECT_EQ(panel().txtMinute->text(), "19");
    panel().txtHour->setFocus();
    QTRY_COMPARE(rig.window->FocusTimeField, 1);
    panel().txtHour->setText("0");
    // Stepping down from 0 hours wraps to 23.
    QTest::mouseClick(panel().UpDown1->Down, Qt::LeftButton);
    EXPECT_EQ(panel().txtHour->text(), "23");
}

TEST_F(ClockPanelTest, SameToComputerWritesTheComputerTime) {
    rig.now = QDateTime(QDate(2026, 5, 2), QTime(9, 5, 7));
    // The computer time is written to the terminal and copied into the fields without padding, so
    // "9" not "09". The next tick pads only the seconds.
    panel().btnClock[2]->click();
    EXPECT_EQ(rig.window->StatusText(), "Change Device Time Success!");
    EXPECT_EQ(rig.TerminalClock(), rig.now);
    EXPECT_EQ(panel().txtHour->text(), "9");
    EXPECT_EQ(panel().txtMinute->text(), "5");
    EXPECT_EQ(panel().txtSecond->text(), "7");
    EXPECT_EQ(panel().DateTable->selectedDate(), QDate(2026, 5, 2));
    TickAt(QTime(9, 5, 8));
    EXPECT_EQ(panel().txtSecond->text(), "08");

    // The hour and minute still hold one digit: the control refuses the text.
    panel().btnClock[1]->click();
    // The Update fails with the one-digit hour and minute. The panel then clears and disables its
    // fields, the Update button and the arrows, while the main window stays usable.
    EXPECT_EQ(rig.window->StatusText(), "Change Device Time Failure !");
    EXPECT_TRUE(panel().txtHour->text().isEmpty());
    EXPECT_FALSE(panel().txtHour->isEnabled());
    EXPECT_FALSE(panel().btnClock[1]->isEnabled());
    EXPECT_FALSE(panel().UpDown1->isEnabled());
    EXPECT_TRUE(rig.window->isEnabled());
}

TEST_F(ClockPanelTest, UpdateSendsTheCalendarDateAndTheFields) {
    // The date comes from the calendar, not from the computer clock.
    panel().DateTable->setSelectedDate(QDate(1999, 3, 5));
    SetFields("08", "30", "00");
    panel().btnClock[1]->click();
    EXPECT_EQ(rig.window->StatusText(), "Change Device Time Success!");
    EXPECT_EQ(rig.TerminalClock(), QDateTime(QDate(1999, 3, 5), QTime(8, 30, 0)));
}

TEST_F(ClockPanelTest, FailedReadKeepsTheFields) {
    SetFields("11", "12", "13");
    // The "drop" fault makes the terminal give no answer, so the read fails. The fields keep their
    // values and the panel stays enabled.
    rig.terminal->Faults().Add("drop");
    panel().btnClock[0]->click();
    EXPECT_EQ(rig.window->StatusText(), "Read Device Time Failure!");
    EXPECT_EQ(panel().txtMinute->text(), "12");
    EXPECT_TRUE(panel().btnClock[1]->isEnabled());
    EXPECT_TRUE(rig.window->isEnabled());
    EXPECT_FALSE(rig.window->BusyPointer());
}

TEST_F(ClockPanelTest, ExitEndsEditing) {
    // The exit button clears and disables the fields and brings back the start box.
    panel().btnClock[3]->click();
    EXPECT_TRUE(panel().txtHour->text().isEmpty());
    EXPECT_FALSE(panel().txtHour->isEnabled());
    EXPECT_FALSE(panel().btnClock[2]->isEnabled());
    EXPECT_TRUE(rig.window->boxInit->isVisible());
}

TEST(ClockFaceTest, HandsAtFifteenForty) {
    QWidget parent;
    ClockFace face(&parent);
    // The face is centred at half kWidth across and 990 down. With 6.28318530717958 as 2π, the
    // hour angle is 3·2π/12 + 40·π/360, which is π/2 + π/9. The hour hand reaches 500 out, its
    // tail 500/6 back, and its sides 50 to either side.
    const double x0 = ClockFace::kWidth / 2, y0 = 990;
    face.DrawHourMinuteHands(15, 40);
    // h' = 3: two thirds of the way from three to four.
    const double hour = 3 * 6.28318530717958 / 12 + 40 * 3.14159265358979 / 360;
    const QPointF tip(x0 + 500 * std::sin(hour), y0 - 500 * std::cos(hour));
    const QPointF tail(x0 - (500.0 / 6) * std::sin(hour), y0 + (500.0 / 6) * std::cos(hour));
    const QPointF side1(x0 - 50 * std::cos(hour), y0 - 50 * std::sin(hour));
    // The y of side2 is rounded to a whole number while the other points are not. The expected
    // point is built the same way.
    const QPointF side2(x0 + 50 * std::cos(hour), std::nearbyint(y0 + 50 * std::sin(hour)));
    auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
    };
    // The hour hand is a diamond of four lines: tail to each side, then each side to the tip.
    EXPECT_TRUE(near(face.lHour[0].p1(), tail) && near(face.lHour[0].p2(), side1));
    EXPECT_TRUE(near(face.lHour[1].p1(), tail) && near(face.lHour[1].p2(), side2));
    EXPECT_TRUE(near(face.lHour[2].p1(), side1) && near(face.lHour[2].p2(), tip));
    EXPECT_TRUE(near(face.lHour[3].p1(), side2) && near(face.lHour[3].p2(), tip));
    // 3 pm draws as 3 am; the minute hand at 40 points at eight o'clock.
    ClockFace same(&parent);
    same.DrawHourMinuteHands(3, 40);
    EXPECT_EQ(same.lHour, face.lHour);
    const double minute = 40 * 6.28318530717958 / 60;
    EXPECT_TRUE(near(face.lMinute[2].p2(),
                     QPointF(x0 + 700 * std::sin(minute), y0 - 700 * std::cos(minute))));
    // At 15 seconds the second hand lies level, pointing right. It runs from 150 left of the
    // centre to 900 right of it, all at y0.
    face.DrawSecondHand(15);
    EXPECT_NEAR(face.lSecond.x1(), x0 - 150, 1e-9);
    EXPECT_NEAR(face.lSecond.x2(), x0 + 900, 1e-9);
    EXPECT_NEAR(face.lSecond.y2(), y0, 1e-9);
}

TEST(ClockPanelHiddenTest, TerminalTimeRunsWhicheverPanelIsShown) {
    ManagerRig rig;
    // ManagerRig's constructor takes the default terminal configuration, and `false` makes a rig
    // whose line never answers, as in the silent scan test.
    rig.Start();  // reads the terminal's clock into the panel, which stays hidden
    frmMain& w = *rig.window;
    ClockPanel& panel = *w.BoxClock;
    ASSERT_FALSE(panel.isVisible());
    const QTime read(panel.txtHour->text().toInt(), panel.txtMinute->text().toInt(),
                     panel.txtSecond->text().toInt());
    ASSERT_TRUE(read.isValid());
    // Twenty-six ticks of one second each. From the tenth tick on, the Data panel is shown
    // instead, so the clock must keep running while hidden and end at the read time plus 26
    // seconds.
    for (int second = 1; second <= 26; ++second) {
        if (second == 10) w.ShowPanel(frmMain::kData);
        rig.now = rig.now.addSecs(1);
        panel.pTimer_Timer();
    }
    w.ShowPanel(frmMain::kTime);
    EXPECT_EQ(panel.txtHour->text() + ":" + panel.txtMinute->text() + ":" + panel.txtSecond->text(),
              read.addSecs(26).toString("HH:mm:ss"));
}

}  // namespace
}  // namespace kelo::manager::test
