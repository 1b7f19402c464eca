/*
 * Draws an analogue clock face: hand positions are computed as line segments in fixed face units
 * and stored, and paintEvent scales them to the widget's size along with the dial and its marks.
 * Callers set the hands with DrawHourMinuteHands and DrawSecondHand and the date with SetDateText;
 * each schedules a repaint, and the two captions are placed again on every resize.
 */
#include "panels/ClockFace.h"

#include <QPainter>
#include <cmath>

#include "common/Conversions.h"

namespace kelo::manager {

namespace {
constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;
constexpr double kHalfWidth = 50;  // half the width of a kite at the centre

// A face coordinate brought to a whole unit, halves to the even neighbour.
double Whole(double value) {
    return std::nearbyint(value);
}
}  // namespace

ClockFace::ClockFace(QWidget* parent) : QWidget(parent) {
    setToolTip("Computer System Time View");
    Label7 = new QLabel("System Time", this);
    QFont caption("DejaVu Serif", 7);
    caption.setBold(true);
    caption.setUnderline(true);
    Label7->setFont(caption);
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setStyleSheet("color: #4080ff; background: transparent;");
    Label7->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblSysDate = new QLabel(this);
    QFont date = font();
    date.setBold(true);
    lblSysDate->setFont(date);
    lblSysDate->setStyleSheet("color: #000080; background: transparent;");
    lblSysDate->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Until the first draw call each hand is a zero-length line at the centre, so a paint before
    // then shows no hands.
    for (auto& line : lHour) line = QLineF(X0(), Y0(), X0(), Y0());
    for (auto& line : lMinute) line = QLineF(X0(), Y0(), X0(), Y0());
    lSecond = QLineF(X0(), Y0(), X0(), Y0());
}

double ClockFace::Y0() const {
    return Whole(kHeight / 2);
}

// Traces a hand as the four sides of a kite: with a = 0, pointing up, the tip is length above the
// centre, the tail length/6 below, and the sides 50 to the left and right; a larger a turns it
// clockwise.
std::array<QLineF, 4> ClockFace::Kite(double length, double a) const {
    const double x0 = X0();
    const double y0 = Y0();
    const QPointF tip(x0 + length * std::sin(a), y0 - length * std::cos(a));
    const QPointF tail(x0 - (length / 6) * std::sin(a), y0 + (length / 6) * std::cos(a));
    const QPointF side1(x0 - kHalfWidth * std::cos(a), y0 - kHalfWidth * std::sin(a));
    const QPointF side2(x0 + kHalfWidth * std::cos(a), Whole(y0 + kHalfWidth * std::sin(a)));
    return {QLineF(tail, side1), QLineF(tail, side2), QLineF(side1, tip), QLineF(side2, tip)};
}

void ClockFace::DrawHourMinuteHands(int hour, int minute) {
    // An hour above 12 is folded onto the 12-hour dial; 12 gives a full turn, the same place as 0.
    const int h = hour > 12 ? hour - 12 : hour;
    // Each minute moves the hour hand half a degree, so 60 minutes add one 30-degree hour step:
    // 15:30 gives 90 plus 15, that is 105 degrees.
    const double hourAngle = h * kTwoPi / 12 + minute * kPi / 360;
    const double minuteAngle = minute * kTwoPi / 60;
    lHour = Kite(500, hourAngle);
    lMinute = Kite(700, minuteAngle);
    update();
}

void ClockFace::DrawSecondHand(int second) {
    const double a = second * kTwoPi / 60;
    // The hand runs from 150 units behind the centre to 900 ahead, with a = 0 at twelve and 6
    // degrees per second.
    lSecond = QLineF(X0() - 150 * std::sin(a), Y0() + 150 * std::cos(a), X0() + 900 * std::sin(a),
                     Y0() - 900 * std::cos(a));
    update();
}

void ClockFace::SetDateText(const QString& text) {
    lblSysDate->setText(text);
    lblSysDate->adjustSize();
    PlaceLabels();
}

void ClockFace::resizeEvent(QResizeEvent*) {
    PlaceLabels();
}

void ClockFace::PlaceLabels() {
    // Face units are scaled to pixels separately on each axis, so a non-square widget stretches
    // the face.
    const double sx = width() / kWidth;
    const double sy = height() / kHeight;
    Label7->adjustSize();
    // The caption is centred horizontally with its top 330 units below the centre; the date is
    // centred with its bottom 330 units above.
    Label7->move(qRound(X0() * sx - Label7->width() / 2.0), qRound((Y0() + 330) * sy));
    lblSysDate->move(qRound(X0() * sx - lblSysDate->width() / 2.0),
                     qRound((Y0() - 330) * sy) - lblSysDate->height());
}

void ClockFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double sx = width() / kWidth;
    const double sy = height() / kHeight;
    const QPointF centre(X0() * sx, Y0() * sy);
    // The dial stops 30 units inside the face edge; the light face fills 90% of it, leaving the
    // dark ring.
    const double rx = (kWidth / 2 - 30) * sx;
    const double ry = (kHeight / 2 - 30) * sy;

    // The dial: a dark ring round a light face, with hour and minute marks.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawEllipse(centre, rx, ry);
    p.setBrush(QColor(255, 255, 238));
    p.drawEllipse(centre, rx * 0.9, ry * 0.9);
    for (int i = 0; i < 60; ++i) {
        const double a = i * kTwoPi / 60;
        const double outer = 0.86;
        // Every fifth mark is an hour mark, drawn longer, from 0.76 rather than 0.82 of the
        // radius, and with a 2-pixel pen.
        const double inner = i % 5 == 0 ? 0.76 : 0.82;
        p.setPen(QPen(QColor(40, 40, 40), i % 5 == 0 ? 2 : 1));
        p.drawLine(
            QPointF(centre.x() + rx * inner * std::sin(a), centre.y() - ry * inner * std::cos(a)),
            QPointF(centre.x() + rx * outer * std::sin(a), centre.y() - ry * outer * std::cos(a)));
    }

    auto scaled = [&](const QLineF& line) {
        return QLineF(line.x1() * sx, line.y1() * sy, line.x2() * sx, line.y2() * sy);
    };
    // Minute hand first, then hour, then second, so each later hand is drawn over the earlier
    // ones.
    p.setPen(QPen(QColor(0, 128, 0), 2));
    for (const QLineF& line : lMinute) p.drawLine(scaled(line));
    p.setPen(QPen(QColor(128, 0, 128), 2));
    for (const QLineF& line : lHour) p.drawLine(scaled(line));
    p.setPen(QPen(QColor(192, 0, 0), 1));
    p.drawLine(scaled(lSecond));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 128));
    // A small dot covers the point where the hands meet.
    p.drawEllipse(centre, 2.5, 2.5);
}

}  // namespace kelo::manager
