#pragma once
// The computer clock: a face with hour and minute hands drawn as narrow
// kites of four lines each and a one-line second hand. The hands' lines are
// kept in face units (the face is 1995 x 1980 units across) and drawn scaled
// to the widget.

#include <QLabel>
#include <QLineF>
#include <QWidget>
#include <array>

namespace kelo::manager {

class ClockFace : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kWidth = 1995;
    static constexpr double kHeight = 1980;

    explicit ClockFace(QWidget* parent);

    void DrawHourMinuteHands(int hour, int minute);
    void DrawSecondHand(int second);

    // Centre of the face in face units.
    double X0() const { return kWidth / 2; }
    double Y0() const;

    std::array<QLineF, 4> lHour;
    std::array<QLineF, 4> lMinute;
    QLineF lSecond;
    QLabel* Label7 = nullptr;
    QLabel* lblSysDate = nullptr;

    // Places the date label above the centre, sized to its text.
    void SetDateText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The four lines of a kite-shaped hand of length `length` at `angle`.
    std::array<QLineF, 4> Kite(double length, double angle) const;
    void PlaceLabels();
};

}  // namespace kelo::manager
