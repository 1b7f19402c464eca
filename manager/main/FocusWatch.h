#pragma once
// Runs an action when a widget gets or loses the keyboard focus inside the
// window. Focus that moves because another window was activated (a message
// box, another program) does not count: the field is still the operator's
// place in this window.

#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QWidget>
#include <functional>

namespace kelo::manager {

class FocusWatch : public QObject {
    Q_OBJECT
  public:
    static FocusWatch* On(QWidget* widget, std::function<void()> gotFocus,
                          std::function<void()> lostFocus) {
        auto* watch = new FocusWatch(widget, std::move(gotFocus), std::move(lostFocus));
        widget->installEventFilter(watch);
        return watch;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                return QObject::eventFilter(watched, event);
            if (event->type() == QEvent::FocusIn && gotFocus_) gotFocus_();
            if (event->type() == QEvent::FocusOut && lostFocus_) lostFocus_();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    FocusWatch(QWidget* widget, std::function<void()> gotFocus, std::function<void()> lostFocus)
        : QObject(widget), gotFocus_(std::move(gotFocus)), lostFocus_(std::move(lostFocus)) {}

    std::function<void()> gotFocus_;
    std::function<void()> lostFocus_;
};

}  // namespace kelo::manager
