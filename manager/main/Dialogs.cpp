/*
 * Shows the toolkit's real dialogs: a modal message box that returns the button pressed, and a
 * save-file dialog that returns the chosen path, or an empty string when cancelled.
 */
#include "main/Dialogs.h"

#include <QFileDialog>

namespace kelo::manager {

QMessageBox::StandardButton QtDialogs::Message(QWidget* parent, const QString& title,
                                               const QString& text, QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the box's own choice of default button in place.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // For standard buttons, exec returns the pressed button's value as an int, so it casts
    // straight back.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtDialogs::SaveFileName(QWidget* parent, const SaveFileRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(request.startFolder);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.proposedName);
    // Asking about an existing file is the panel's business: it asks whether
    // to append or overwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog or an empty selection gives an empty string, which callers read as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace kelo::manager
