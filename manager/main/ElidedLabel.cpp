#include "main/ElidedLabel.h"

#include <QEvent>

namespace kelo::manager {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {}

void ElidedLabel::SetWholeText(const QString& text) {
    whole_ = text;
    Cut();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Cut();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Cut();
}

int ElidedLabel::Room() const {
    // The label indents its text by half an "x" when it has a frame and no
    // indent of its own; keep clear of it on both sides.
    int indentation = indent();
    if (indentation < 0)
        indentation = frameWidth() > 0 ? fontMetrics().horizontalAdvance('x') / 2 : 0;
    return contentsRect().width() - 2 * (margin() + indentation);
}

void ElidedLabel::Cut() {
    // One line: a text of several lines shows them one after another.
    QString line = whole_;
    line.replace('\n', ' ');
    const QString shown = fontMetrics().elidedText(line, mode_, Room());
    setText(shown);
    setToolTip(shown == whole_ ? QString() : whole_);
}

}  // namespace kelo::manager
