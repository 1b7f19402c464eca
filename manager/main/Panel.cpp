/*
 * Gives the work panels a bold font and a set of factory helpers. Each helper creates one kind of
 * control on the given parent and passes it to Place with the caller's twip coordinates. Qt's
 * parent ownership deletes each control along with its parent. MakeEngravedLine builds its two
 * one-pixel lines itself instead of calling Place.
 */
#include "main/Panel.h"

namespace kelo::manager {

Panel::Panel(frmMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    QFont bold = font();
    bold.setBold(true);
    // The bold font is set on the panel itself, so child controls inherit it unless they set their
    // own font, as MakeField does.
    setFont(bold);
}

QPushButton* Panel::MakeButton(QWidget* parent, const QString& caption, double left, double top,
                               double width, double height) {
    auto* button = new QPushButton(caption, parent);
    // With autoDefault off, a button does not become the Enter target just because it has the
    // focus; the panel names its Enter button through DefaultButton().
    button->setAutoDefault(false);
    Place(button, left, top, width, height);
    return button;
}

QLabel* Panel::MakeLabel(QWidget* parent, const QString& caption, double left, double top,
                         double width, double height) {
    auto* label = new QLabel(caption, parent);
    Place(label, left, top, width, height);
    return label;
}

QLineEdit* Panel::MakeField(QWidget* parent, const QString& text, double left, double top,
                            double width, double height) {
    auto* field = new QLineEdit(text, parent);
    // The field's inherited bold font is copied and then made plain, so typed text keeps the
    // panel's family and size but not its weight.
    QFont plain = field->font();
    plain.setBold(false);
    field->setFont(plain);
    Place(field, left, top, width, height);
    return field;
}

QGroupBox* Panel::MakeFrame(QWidget* parent, const QString& caption, double left, double top,
                            double width, double height) {
    auto* frame = new QGroupBox(caption, parent);
    Place(frame, left, top, width, height);
    return frame;
}

QRadioButton* Panel::MakeOption(QWidget* parent, const QString& caption, double left, double top,
                                double width, double height) {
    auto* option = new QRadioButton(caption, parent);
    Place(option, left, top, width, height);
    return option;
}

QCheckBox* Panel::MakeCheck(QWidget* parent, const QString& caption, double left, double top,
                            double width, double height) {
    auto* check = new QCheckBox(caption, parent);
    Place(check, left, top, width, height);
    return check;
}

// Position and width go through Tw, but each of the two strips is exactly one pixel tall.
void Panel::MakeEngravedLine(QWidget* parent, double left, double top, double width) {
    auto* grey = new QFrame(parent);
    grey->setFrameShape(QFrame::NoFrame);
    grey->setStyleSheet("background: #808080;");
    grey->setGeometry(Tw(left), Tw(top), Tw(width), 1);
    auto* white = new QFrame(parent);
    white->setFrameShape(QFrame::NoFrame);
    white->setStyleSheet("background: #ffffff;");
    // The white strip sits one pixel below the grey one, and this pairing makes the line look
    // engraved.
    white->setGeometry(Tw(left), Tw(top) + 1, Tw(width), 1);
}

}  // namespace kelo::manager
