#pragma once
// The Clock panel: the computer's clock as an analog face, and the
// terminal's clock as a calendar and three time fields that keep counting
// with the computer's seconds between reads.

#include <array>

#include "main/Panel.h"

class QCalendarWidget;
class QToolButton;

namespace kelo::manager {

class ClockFace;

// Up-down arrows that step the time field holding the focus; they never take
// the focus themselves.
class UpDownArrows : public QWidget {
    Q_OBJECT
  public:
    explicit UpDownArrows(QWidget* parent);
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;

  signals:
    void stepped(int delta);
};

class ClockPanel : public Panel {
    Q_OBJECT
  public:
    ClockPanel(frmMain& main, QWidget* parent);

    QPushButton* DefaultButton() const override { return btnClock[0]; }
    QPushButton* CancelButton() const override { return btnClock[3]; }

    // The button actions: 0 "Refresh", 1 "Update", 2 "Same To Computer",
    // 3 "Exit". An error raised inside one is reported and the window made
    // usable again.
    void btnClock_Click(int index);
    // "Refresh" itself; errors reach the caller (the Connect panel's error
    // path when it presses this button).
    void Refresh();
    // One tick of the 250 ms timer.
    void pTimer_Timer();
    // The up (+1) or down (-1) arrow.
    void UpDown(int delta);

    QCalendarWidget* DateTable = nullptr;
    ClockFace* pClock = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* txtHour = nullptr;
    QLineEdit* txtMinute = nullptr;
    QLineEdit* txtSecond = nullptr;
    UpDownArrows* UpDown1 = nullptr;
    std::array<QPushButton*, 4> btnClock{};

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Update();
    void SameToComputer();
    void FailureReset();
    void EndEditing();
    // The rule run after every change of a field's text: out-of-range values
    // wrap and carry into the next field.
    void ChangeRule(QLineEdit* field);
    QLineEdit* Field(int which) const;  // 1 hour, 2 minute, 3 second
    static int Maximum(int which) { return which == 1 ? 23 : 59; }
    static void SetStepped(QLineEdit* field, double value);
};

}  // namespace kelo::manager
