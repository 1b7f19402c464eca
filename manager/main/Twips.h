#pragma once
// The window's sizes and places are kept in units of 1/1440 inch (twips), as
// the terminal's operators have always seen them; they become pixels through
// the screen's logical DPI.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace kelo::manager {

inline double PixelsPerTwip() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi / 1440.0;
}

inline int Tw(double twips) {
    return qRound(twips * PixelsPerTwip());
}

inline double ToTwips(int pixels) {
    return pixels / PixelsPerTwip();
}

inline QRect TwRect(double left, double top, double width, double height) {
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}

// Puts a child at a place given in twips inside its parent.
inline void Place(QWidget* widget, double left, double top, double width, double height) {
    widget->setGeometry(TwRect(left, top, width, height));
}

}  // namespace kelo::manager
