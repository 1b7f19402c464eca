#pragma once
// The program's pictures, drawn rather than shipped: the toolbar's image
// list, the welcome picture, the key and reset buttons, the control's face
// and the program's icon.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelo::manager {

// One picture of the image list, by key: "Clock", "Table", "Data", "Other",
// "Device", "Computer" and "lt". An unknown key gives an empty picture.
QPixmap ImageListPicture(const QString& key, int size);
// The terminal's face: the picture of the welcome panel and the About box.
QPixmap TerminalPicture(int width, int height);
// A key of the terminal's keypad, for the key test.
QPixmap KeyPicture(int width, int height);
// The reset button's picture.
QPixmap ResetPicture(int width, int height);
// The face of the control on the Connect panel.
QPixmap ControlFacePicture(int size);
// The window and desktop icon.
QIcon ProgramIcon();

}  // namespace kelo::manager
