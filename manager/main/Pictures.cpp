/*
 * Draws every picture at run time with QPainter. Blank makes transparent pixmaps sized to the
 * screen's device pixel ratio. Each Draw helper measures its shapes in a unit u, one twentieth of
 * the width of the rectangle it is given, so one drawing serves both a small toolbar image and a
 * large welcome picture. The public functions choose a helper and a rectangle, and pass the
 * rectangle inset where the shape must keep its proportions. ProgramIcon paints fixed pixel sizes
 * with no ratio and leaves the choice among them to QIcon.
 */
#include "main/Pictures.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace kelo::manager {

namespace {

// kNavy colours the clock's rim, the table's header and the disk; kTeal fills the computer's
// screen.
const QColor kNavy(0, 0, 128);
const QColor kTeal(0, 128, 128);

// A transparent picture of `width` × `height` window units with as many
// device pixels as the screens show them with, so that it stays sharp when
// the desktop scales the window.
QPixmap Blank(int width, int height) {
    // When no application object exists yet the ratio is 1. qCeil rounds a fractional size up, so
    // with a ratio of 1.25 a width of 17 becomes 22 device pixels instead of losing its last
    // column.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(qCeil(width * ratio), qCeil(height * ratio));
    // With the ratio set, painters and widgets treat the pixmap as width × height window units,
    // which are the units the Draw helpers use.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The terminal: a grey box with a display and a keypad, inside `r`.
void DrawTerminal(QPainter& p, const QRectF& r) {
    // Example: for a 32-wide box, u is 1.6, the corner radius is 2.4, and the outline is max(1,
    // 0.64), which is 1 wide.
    const double u = r.width() / 20.0;
    QLinearGradient body(r.topLeft(), r.bottomRight());
    body.setColorAt(0, QColor(225, 225, 220));
    body.setColorAt(1, QColor(160, 160, 155));
    p.setPen(QPen(QColor(70, 70, 70), std::max(1.0, u * 0.4)));
    p.setBrush(body);
    p.drawRoundedRect(r, u * 1.5, u * 1.5);
    // The display starts 2u in from the left, right and top edges and takes 28% of the box's
    // height.
    const QRectF display(r.left() + u * 2, r.top() + u * 2, r.width() - u * 4, r.height() * 0.28);
    p.setBrush(QColor(40, 90, 60));
    p.drawRect(display);
    p.setPen(QColor(150, 255, 170));
    QFont font("DejaVu Sans Mono");
    // The text is 55% of the display's height but never below 4 pixels, so it still gets a usable
    // size on tiny icons.
    font.setPixelSize(std::max(4, int(display.height() * 0.55)));
    p.setFont(font);
    p.drawText(display, Qt::AlignCenter, "08:30");
    p.setPen(QPen(QColor(70, 70, 70), std::max(1.0, u * 0.25)));
    p.setBrush(QColor(245, 245, 240));
    const double top = display.bottom() + u * 1.5;
    // The keypad fills the space below the display. Four columns with 2u side margins and three u
    // gaps give keyW = (width − 7u) / 4, which is 3.25 for a width of 20. Two rows with one u gap
    // above a 2u bottom margin give keyH.
    const double keyW = (r.width() - u * 4 - u * 3) / 4.0;
    const double keyH = (r.bottom() - u * 2 - top - u) / 2.0;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRoundedRect(
                QRectF(r.left() + u * 2 + col * (keyW + u), top + row * (keyH + u), keyW, keyH),
                u * 0.5, u * 0.5);
}

// A monitor on a stand above a keyboard. The screen case takes 55% of the height, its teal face is
// inset 1.5u, a 4u-wide neck hangs below it, and a rounded keyboard starts 5u above the bottom.
void DrawComputer(QPainter& p, const QRectF& r) {
    const double u = r.width() / 20.0;
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, u * 0.5)));
    p.setBrush(QColor(210, 210, 200));
    const QRectF screen(r.left() + u * 2, r.top() + u * 2, r.width() - u * 4, r.height() * 0.55);
    p.drawRoundedRect(screen, u, u);
    p.setBrush(kTeal);
    p.drawRect(screen.adjusted(u * 1.5, u * 1.5, -u * 1.5, -u * 1.5));
    p.setBrush(QColor(190, 190, 180));
    p.drawRect(QRectF(r.center().x() - u * 2, screen.bottom(), u * 4, u * 2));
    p.drawRoundedRect(QRectF(r.left() + u * 1, r.bottom() - u * 5, r.width() - u * 2, u * 3.5),
                      u * 0.6, u * 0.6);
}

void DrawClock(QPainter& p, const QRectF& r) {
    const double u = r.width() / 20.0;
    const QRectF face = r.adjusted(u * 1.5, u * 1.5, -u * 1.5, -u * 1.5);
    p.setPen(QPen(kNavy, std::max(1.0, u * 1.0)));
    p.setBrush(QColor(255, 255, 230));
    p.drawEllipse(face);
    const QPointF c = face.center();
    p.setPen(QPen(QColor(90, 0, 120), std::max(1.0, u * 1.2), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x(), face.top() + u * 3.5));
    p.setPen(QPen(QColor(0, 120, 0), std::max(1.0, u * 1.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(face.right() - u * 4.5, c.y() + u * 2));
}

void DrawTable(QPainter& p, const QRectF& r) {
    const double u = r.width() / 20.0;
    // The sheet is inset 2u at the sides and 3u at the top and bottom, which leaves it wider than
    // it is tall in a square box.
    const QRectF sheet = r.adjusted(u * 2, u * 3, -u * 2, -u * 3);
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, u * 0.5)));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setBrush(kNavy);
    // The top quarter is filled navy as a header row.
    p.drawRect(QRectF(sheet.left(), sheet.top(), sheet.width(), sheet.height() / 4));
    p.setPen(QPen(QColor(100, 100, 100), std::max(1.0, u * 0.3)));
    // Lines at two and three quarters of the height mark the remaining rows, since the header's
    // lower edge already draws the first quarter line.
    for (int i = 2; i < 4; ++i)
        p.drawLine(QPointF(sheet.left(), sheet.top() + sheet.height() * i / 4),
                   QPointF(sheet.right(), sheet.top() + sheet.height() * i / 4));
    p.drawLine(QPointF(sheet.left() + sheet.width() / 3, sheet.top()),
               QPointF(sheet.left() + sheet.width() / 3, sheet.bottom()));
}

void DrawData(QPainter& p, const QRectF& r) {
    const double u = r.width() / 20.0;
    // A sheet of records going into a disk.
    const QRectF sheet(r.left() + u * 2, r.top() + u * 1.5, r.width() * 0.55, r.height() * 0.7);
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, u * 0.4)));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    // Five lines at sixths of the sheet's height, kept u inside each side, stand for records.
    for (int i = 1; i < 6; ++i)
        p.drawLine(QPointF(sheet.left() + u, sheet.top() + i * sheet.height() / 6),
                   QPointF(sheet.right() - u, sheet.top() + i * sheet.height() / 6));
    // The disk is half the box in each direction and set u in from the bottom-right corner. It is
    // drawn after the sheet, so it covers the sheet where they overlap. It carries a grey shutter
    // over its top 35% and a white label over its lower 45%.
    const QRectF disk(r.right() - r.width() * 0.5 - u, r.bottom() - r.height() * 0.5 - u,
                      r.width() * 0.5, r.height() * 0.5);
    p.setBrush(kNavy);
    p.drawRect(disk);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(disk.left() + disk.width() * 0.25, disk.top(), disk.width() * 0.5,
                      disk.height() * 0.35));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(disk.left() + disk.width() * 0.15, disk.top() + disk.height() * 0.55,
                      disk.width() * 0.7, disk.height() * 0.45));
}

void DrawOther(QPainter& p, const QRectF& r) {
    // A spanner over a key cap.
    const double u = r.width() / 20.0;
    p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, u * 0.4)));
    p.setBrush(QColor(245, 245, 240));
    // The key cap is a 9u square whose top is 9u down; the "7" is centred in the same square.
    p.drawRoundedRect(QRectF(r.left() + u * 2, r.top() + u * 9, u * 9, u * 9), u, u);
    p.setPen(QColor(60, 60, 60));
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(std::max(4, int(u * 6)));
    p.setFont(font);
    p.drawText(QRectF(r.left() + u * 2, r.top() + u * 9, u * 9, u * 9), Qt::AlignCenter, "7");
    // save and restore bracket the translate and rotate, so later drawing with this painter is not
    // turned.
    p.save();
    p.translate(r.left() + u * 13, r.top() + u * 8);
    // The origin moves to the spanner's pivot, and the axes turn 45 degrees clockwise, so shapes
    // laid along y come out diagonal.
    p.rotate(45);
    p.setPen(QPen(QColor(50, 50, 50), std::max(1.0, u * 0.4)));
    p.setBrush(QColor(170, 170, 185));
    // In the turned axes, the handle runs from 2u above the pivot to 9u below it, and a ring of
    // radius 3u is centred 3.5u above it.
    p.drawRect(QRectF(-u * 1.2, -u * 2, u * 2.4, u * 11));
    p.drawEllipse(QPointF(0, -u * 3.5), u * 3, u * 3);
    // This block covers the top of the ring and uses the same grey as the control's face, which
    // leaves the jaw open.
    p.setBrush(QColor(212, 208, 200));
    p.drawRect(QRectF(-u * 1.2, -u * 7, u * 2.4, u * 3.5));
    p.restore();
}

void DrawLight(QPainter& p, const QRectF& r) {
    // A yellow band a quarter of the box high, spanning its full width, centred vertically and
    // drawn with no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::yellow);
    p.drawRect(QRectF(r.left(), r.center().y() - r.height() / 8, r.width(), r.height() / 4));
}

}  // namespace

QPixmap ImageListPicture(const QString& key, int size) {
    // The picture is square. Each key draws one helper over the whole square, except "Device",
    // whose terminal is inset 10% at the sides and 5% at the top and bottom.
    QPixmap pixmap = Blank(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    if (key == "Clock") {
        DrawClock(p, r);
    } else if (key == "Table") {
        DrawTable(p, r);
    } else if (key == "Data") {
        DrawData(p, r);
    } else if (key == "Other") {
        DrawOther(p, r);
    } else if (key == "Device") {
        DrawTerminal(p, r.adjusted(size * 0.1, size * 0.05, -size * 0.1, -size * 0.05));
    } else if (key == "Computer") {
        DrawComputer(p, r);
    } else if (key == "lt") {
        DrawLight(p, r);
    }
    return pixmap;
}

QPixmap TerminalPicture(int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A one-unit margin on every side keeps the outline, which is at least one unit wide, from
    // being clipped at the pixmap's edge.
    DrawTerminal(p, QRectF(1, 1, width - 2, height - 2));
    return pixmap;
}

QPixmap KeyPicture(int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, width - 2, height - 2);
    // The gradient runs from light at the top to darker at the bottom, giving the cap a raised
    // look; its corners round at 15% of the width.
    QLinearGradient cap(r.topLeft(), r.bottomLeft());
    cap.setColorAt(0, QColor(250, 250, 245));
    cap.setColorAt(1, QColor(185, 185, 180));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(cap);
    p.drawRoundedRect(r, width * 0.15, width * 0.15);
    p.setBrush(Qt::NoBrush);
    // A partly transparent white rim marks the key's top face. It is inset 12% at the sides, 10%
    // at the top and 15% at the bottom.
    p.setPen(QPen(QColor(255, 255, 255, 180), 1));
    p.drawRoundedRect(r.adjusted(width * 0.12, height * 0.1, -width * 0.12, -height * 0.15),
                      width * 0.1, width * 0.1);
    return pixmap;
}

QPixmap ResetPicture(int width, int height) {
    QPixmap pixmap = Blank(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side s sets every size, so the symbol stays round on a button that is not
    // square. The ring's diameter is 0.64·s and its stroke is 0.1·s.
    const double s = std::min(width, height);
    const QRectF ring(width / 2.0 - s * 0.32, height / 2.0 - s * 0.32, s * 0.64, s * 0.64);
    p.setPen(QPen(QColor(170, 0, 0), s * 0.1, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree. The arc starts at 120° and sweeps 300°
    // clockwise to 180°, which leaves a 60° opening on the upper left.
    p.drawArc(ring, 120 * 16, -300 * 16);
    // An upright stroke runs from 0.42·s above the centre down to the centre.
    p.drawLine(QPointF(width / 2.0, height / 2.0 - s * 0.42), QPointF(width / 2.0, height / 2.0));
    return pixmap;
}

QPixmap ControlFacePicture(int size) {
    QPixmap pixmap = Blank(size, size);
    // The fill replaces Blank's transparency with an opaque grey, so this picture has no
    // see-through corners.
    pixmap.fill(QColor(212, 208, 200));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    // The half-unit offset centres the one-unit border on the outermost pixels, so antialiasing
    // does not smear it over two.
    p.drawRect(QRectF(0.5, 0.5, size - 1, size - 1));
    DrawTerminal(p, QRectF(size * 0.15, size * 0.1, size * 0.7, size * 0.8));
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    // One picture per size in pixels: the icon picks and scales them itself.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // These pixmaps do not go through Blank, so they carry no device pixel ratio and each size
        // is in real pixels.
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The terminal takes 76% of the width and 92% of the height, centred, so it keeps its
        // upright shape at every size.
        DrawTerminal(p, QRectF(size * 0.12, size * 0.04, size * 0.76, size * 0.92));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace kelo::manager
