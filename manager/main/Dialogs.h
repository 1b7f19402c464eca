#pragma once
// Every message box and file dialog of the program goes through this one
// interface, so that tests can read what the operator would be asked and give
// the answer.

#include <QMessageBox>
#include <QString>
#include <memory>

class QWidget;

namespace kelo::manager {

struct SaveFileRequest {
    QString startFolder;
    QString proposedName;
    QString filter;         // "Formated Data File (*.hst)"
    QString defaultSuffix;  // added to a name typed without one
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // A modal message box; returns the button pressed (Esc gives the cancel
    // or only button).
    virtual QMessageBox::StandardButton Message(QWidget* parent, const QString& title,
                                                const QString& text, QMessageBox::Icon icon,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;

    // The save-file dialog; the chosen full path, or empty when cancelled.
    virtual QString SaveFileName(QWidget* parent, const SaveFileRequest& request) = 0;
};

// The real dialogs of the window toolkit.
class QtDialogs : public Dialogs {
  public:
    QMessageBox::StandardButton Message(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString SaveFileName(QWidget* parent, const SaveFileRequest& request) override;
};

}  // namespace kelo::manager
