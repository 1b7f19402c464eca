#pragma once
// What every work panel of the main window has in common: the window it
// belongs to, the buttons Enter and Esc press while it is on show, and small
// helpers that place its controls in twips.

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "main/Twips.h"

namespace kelo::manager {

class frmMain;

class Panel : public QWidget {
    Q_OBJECT
  public:
    Panel(frmMain& main, QWidget* parent);

    virtual QPushButton* DefaultButton() const = 0;
    virtual QPushButton* CancelButton() const = 0;

  protected:
    QPushButton* MakeButton(QWidget* parent, const QString& caption, double left, double top,
                            double width, double height);
    QLabel* MakeLabel(QWidget* parent, const QString& caption, double left, double top,
                      double width, double height);
    QLineEdit* MakeField(QWidget* parent, const QString& text, double left, double top,
                         double width, double height);
    QGroupBox* MakeFrame(QWidget* parent, const QString& caption, double left, double top,
                         double width, double height);
    QRadioButton* MakeOption(QWidget* parent, const QString& caption, double left, double top,
                             double width, double height);
    QCheckBox* MakeCheck(QWidget* parent, const QString& caption, double left, double top,
                         double width, double height);
    // An engraved line: a grey line over a white one.
    void MakeEngravedLine(QWidget* parent, double left, double top, double width);

    frmMain& main_;
};

}  // namespace kelo::manager
