/*
 * Runs the Clock panel, which sets the terminal's clock from a calendar and three two-digit time
 * fields while a ClockFace shows the computer's time. "Refresh" reads the terminal's date-time
 * text, splits it into the calendar date and the hour, minute and second fields, and unlocks
 * editing. "Update" and "Same To Computer" send date-time text back. While editing, the key filter
 * admits only digits that keep a field within range, ChangeRule wraps overflow and carries it into
 * the next field, and pTimer_Timer advances the second field once per computer second. The panel
 * shares FocusTimeField and LastSecond, LastMinute and LastHour with frmMain, and EndEditing locks
 * the fields again until the next successful read.
 */
#include "panels/ClockPanel.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "link/KeloControl.h"
#include "main/FocusWatch.h"
#include "main/Text.h"
#include "main/WindowBusy.h"
#include "main/frmMain.h"
#include "panels/ClockFace.h"

namespace kelo::manager {

namespace {
// "9" becomes "09"; other texts stay.
QString Padded(const QString& text) {
    // Any one-character text gets the zero, digit or not; empty text and longer text come back
    // unchanged.
    return text.size() == 1 ? "0" + text : text;
}
}  // namespace

// Both arrow buttons and the widget refuse focus. A time field therefore keeps the focus while an
// arrow is clicked, and FocusTimeField stays set for UpDown. Auto-repeat makes a held arrow emit
// stepped again and again.
UpDownArrows::UpDownArrows(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Up = new QToolButton(this);
    Down = new QToolButton(this);
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {Up, Down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    setFocusPolicy(Qt::NoFocus);
    connect(Up, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(Down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

ClockPanel::ClockPanel(frmMain& main, QWidget* parent) : Panel(main, parent) {
    setObjectName("BoxClock");

    DateTable = new QCalendarWidget(this);
    DateTable->setObjectName("DateTable");
    DateTable->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    DateTable->setGridVisible(true);
    QFont calendarFont = DateTable->font();
    calendarFont.setBold(false);
    DateTable->setFont(calendarFont);
    Place(DateTable, 120, 120, 3300, 2880);

    pClock = new ClockFace(this);
    pClock->setObjectName("pClock");
    Place(pClock, 3600, 120, ClockFace::kWidth, ClockFace::kHeight);

    Label15 = MakeLabel(this, "Device Time", 120, 3240, 1320, 285);
    txtHour = MakeField(this, "", 1440, 3195, 420, 330);
    txtMinute = MakeField(this, "", 1920, 3195, 420, 330);
    txtSecond = MakeField(this, "", 2400, 3195, 420, 330);
    txtHour->setObjectName("txtHour");
    txtMinute->setObjectName("txtMinute");
    txtSecond->setObjectName("txtSecond");
    UpDown1 = new UpDownArrows(this);
    UpDown1->setObjectName("UpDown1");
    Place(UpDown1, 2835, 3195, 255, 330);

    // Each field starts disabled and is enabled only by a successful Refresh. Gaining focus
    // records 1, 2 or 3 in FocusTimeField so that UpDown and the timer know which field is being
    // edited. Losing focus pads the text and sets FocusTimeField back to 0.
    for (int which = 1; which <= 3; ++which) {
        QLineEdit* field = Field(which);
        field->setToolTip("Device Time");
        field->setAlignment(Qt::AlignCenter);
        field->setEnabled(false);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, field] { ChangeRule(field); });
        FocusWatch::On(
            field, [this, which] { main_.FocusTimeField = static_cast<int16_t>(which); },
            [this, field] {
                field->setText(Padded(field->text()));
                main_.FocusTimeField = 0;
            });
    }
    connect(UpDown1, &UpDownArrows::stepped, this, [this](int delta) { UpDown(delta); });

    btnClock[0] = MakeButton(this, "Refresh", 120, 4260, 1080, 420);
    btnClock[1] = MakeButton(this, "Update", 1320, 4260, 1080, 420);
    btnClock[2] = MakeButton(this, "Same To Computer", 2520, 4260, 1980, 420);
    btnClock[3] = MakeButton(this, "Exit", 4620, 4260, 1035, 420);
    // "Update" and "Same To Computer" stay off until Refresh has read the terminal's time.
    btnClock[1]->setEnabled(false);
    btnClock[2]->setEnabled(false);
    for (int index = 0; index < 4; ++index)
        connect(btnClock[index], &QPushButton::clicked, this,
                [this, index] { btnClock_Click(index); });
}

// Any other number, including the 0 meaning that no time field has focus, gives nullptr, and
// UpDown checks for it.
QLineEdit* ClockPanel::Field(int which) const {
    switch (which) {
        case 1:
            return txtHour;
        case 2:
            return txtMinute;
        case 3:
            return txtSecond;
        default:
            return nullptr;
    }
}

bool ClockPanel::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the key and returning false lets the field handle it. Only key
    // presses on the three time fields are judged here.
    if (event->type() != QEvent::KeyPress) return Panel::eventFilter(watched, event);
    auto* field = qobject_cast<QLineEdit*>(watched);
    const int which = field == txtHour ? 1 : field == txtMinute ? 2 : field == txtSecond ? 3 : 0;
    if (which == 0) return Panel::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    // Keys that type no character (arrows, Delete) and control characters
    // (Backspace) pass.
    if (typed.isEmpty() || typed.at(0).unicode() < 32 || key->key() == Qt::Key_Delete) return false;
    const QChar c = typed.at(0);
    // Printable characters other than digits never reach the field.
    if (c < '0' || c > '9') return true;
    // A typed digit replaces the selection, so the length and range checks are skipped.
    if (field->hasSelectedText()) return false;
    // The candidate value is worked out as if the digit were appended. For example, "2" then "5"
    // in the hour gives 25, which exceeds 23 and is refused, while "2" then "3" gives 23 and
    // passes. A field that already holds two characters refuses every digit.
    if (field->text().size() < 2 && ValueOf(field->text() + c) <= Maximum(which)) return false;
    return true;
}

// Runs on every textChanged, including the changes it makes itself, so carries cascade. At
// 23:59:59, the timer writes "60" to seconds, which become "00" and push minutes to "60". Minutes
// then become "00" and push the hour to "24", which becomes "00".
void ClockPanel::ChangeRule(QLineEdit* field) {
    const double value = ValueOf(field->text());
    if (field == txtHour) {
        if (value >= 24) txtHour->setText("00");
        // The hour is read again after any wrap to "00". A value below zero, such as one reached
        // by the down arrow or by a borrow from minutes, wraps to "23".
        if (ValueOf(txtHour->text()) < 0) txtHour->setText("23");
        return;
    }
    // Seconds carry into minutes, and minutes carry into the hour.
    QLineEdit* next = field == txtSecond ? txtMinute : txtHour;
    if (value >= 60) {
        field->setText("00");
        next->setText(Padded(Plain(ValueOf(next->text()) + 1)));
    } else if (value < 0) {
        field->setText("59");
        // A borrow that takes the hour below zero is wrapped to 23 by the hour branch when that
        // text changes.
        next->setText(Padded(Plain(ValueOf(next->text()) - 1)));
    }
}

void ClockPanel::SetStepped(QLineEdit* field, double value) {
    // The stepped text is not zero-padded here; ChangeRule still wraps it and carries as needed.
    field->setText(Plain(value));
}

// Acts only while a time field has focus. A step down from "00" minutes gives "59" and takes one
// from the hour through ChangeRule.
void ClockPanel::UpDown(int delta) {
    QLineEdit* field = Field(main_.FocusTimeField);
    if (!field) return;
    SetStepped(field, ValueOf(field->text()) + delta);
}

// Each of the three checks reads the computer clock afresh and compares it with the last values
// kept in main_. Hands are redrawn only when a reading has changed.
void ClockPanel::pTimer_Timer() {
    const QTime now = main_.Now().time();
    if (now.second() != main_.LastSecond) {
        main_.LastSecond = static_cast<int16_t>(now.second());
        pClock->DrawSecondHand(main_.LastSecond);
        // The second field is advanced only after Refresh has enabled it, and never while it is
        // being edited. The increment lets ChangeRule carry into minutes and hours.
        if (main_.FocusTimeField != 3 && txtSecond->isEnabledTo(this))
            txtSecond->setText(Plain(ValueOf(txtSecond->text()) + 1));
        // Runs on every new second, so a field below 10 is re-padded even when it was not
        // advanced.
        if (txtSecond->text().size() == 1) txtSecond->setText("0" + txtSecond->text());
    }
    const QDateTime later = main_.Now();
    // A new minute also stores the hour and refreshes the date label, because crossing midnight
    // always falls on a minute change.
    if (later.time().minute() != main_.LastMinute) {
        main_.LastMinute = static_cast<int16_t>(later.time().minute());
        main_.LastHour = static_cast<int16_t>(later.time().hour());
        pClock->DrawHourMinuteHands(main_.LastHour, main_.LastMinute);
        pClock->SetDateText(later.date().toString("yyyy/MM/dd"));
    }
    const QTime last = main_.Now().time();
    // Catches an hour that changes while the minute stays the same, as when the computer clock
    // moves by whole hours.
    if (last.hour() != main_.LastHour) {
        main_.LastHour = static_cast<int16_t>(last.hour());
        pClock->DrawHourMinuteHands(main_.LastHour, main_.LastMinute);
    }
}

void ClockPanel::btnClock_Click(int index) {
    main_.Guarded([this, index] {
        switch (index) {
            case 0:
                Refresh();
                break;
            case 1:
                Update();
                break;
            case 2:
                SameToComputer();
                break;
            case 3:
                // Editing is ended before the panel closes, so on return the fields are empty and
                // locked until another Refresh.
                EndEditing();
                main_.ClosePanel(this, frmMain::kTime);
                break;
            default:
                break;
        }
    });
}

void ClockPanel::Refresh() {
    // The window stays busy for the whole exchange with the terminal.
    WindowBusy busy(main_);
    KeloControl& control = main_.KeloCon();
    const std::string t = control.DevDateTime();
    // On a failed read the fields and buttons keep whatever state they had.
    if (control.ErrorCode() != 0) {
        main_.SetStatusText("Read Device Time Failure!");
        return;
    }
    main_.SetStatusText("Read Device Time Success!");
    // The first 10 characters are read as the date, and the last 8 as HH:mm:ss. Hour, minute and
    // second are taken from positions 1, 4 and 7, counted from 1, two characters each.
    DateTable->setSelectedDate(QDate::fromString(FromBytes(Left(t, 10)), "yyyy/MM/dd"));
    const std::string u = Right(t, 8);
    txtHour->setText(FromBytes(Mid(u, 1, 2)));
    txtMinute->setText(FromBytes(Mid(u, 4, 2)));
    txtSecond->setText(FromBytes(Mid(u, 7, 2)));
    btnClock[1]->setEnabled(true);
    btnClock[2]->setEnabled(true);
    // Editing is unlocked only here, after a successful read; EndEditing locks it again.
    for (int which = 1; which <= 3; ++which) Field(which)->setEnabled(true);
    UpDown1->setEnabled(true);
}

void ClockPanel::Update() {
    WindowBusy busy(main_);
    const QDate date = DateTable->selectedDate();
    // The day and month get a leading slash and a zero below 10, so month 3 becomes "/03" and 11
    // becomes "/11".
    auto twoDigits = [](int n) {
        return n < 10 ? "/0" + Plain(int64_t{n}) : "/" + Plain(int64_t{n});
    };
    const QString dateText =
        Plain(int64_t{date.year()}) + twoDigits(date.month()) + twoDigits(date.day());
    // The time part is the fields' text exactly as it stands.
    const QString timeText = txtHour->text() + ":" + txtMinute->text() + ":" + txtSecond->text();
    std::string text = Bytes(dateText + " " + timeText);
    KeloControl& control = main_.KeloCon();
    control.SetDevDateTime(text);
    // A positive error code locks the panel through FailureReset. On success the fields stay
    // editable.
    if (control.ErrorCode() > 0) {
        FailureReset();
    } else {
        main_.SetStatusText("Change Device Time Success!");
    }
}

void ClockPanel::SameToComputer() {
    WindowBusy busy(main_);
    const QDateTime now = main_.Now();
    // The computer's own time is sent, not what the fields show.
    std::string text = Bytes(now.toString("yyyy/MM/dd HH:mm:ss"));
    KeloControl& control = main_.KeloCon();
    control.SetDevDateTime(text);
    if (control.ErrorCode() > 0) {
        FailureReset();
        return;
    }
    main_.SetStatusText("Change Device Time Success!");
    // After a successful send, the fields and calendar show the time that was sent.
    txtHour->setText(Plain(int64_t{now.time().hour()}));
    txtMinute->setText(Plain(int64_t{now.time().minute()}));
    txtSecond->setText(Plain(int64_t{now.time().second()}));
    DateTable->setSelectedDate(now.date());
}

// After a failed write the panel needs a fresh Refresh before anything can be sent again.
void ClockPanel::FailureReset() {
    main_.SetStatusText("Change Device Time Failure !");
    EndEditing();
}

// This is the single place that returns the panel to its locked, empty state. It is shared by
// "Exit" and by failed writes.
void ClockPanel::EndEditing() {
    btnClock[1]->setEnabled(false);
    btnClock[2]->setEnabled(false);
    for (int which = 1; which <= 3; ++which) {
        Field(which)->setEnabled(false);
        Field(which)->clear();
    }
    UpDown1->setEnabled(false);
}

}  // namespace kelo::manager
