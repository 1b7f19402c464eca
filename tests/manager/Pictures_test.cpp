// The program's pictures on a scaled desktop: drawn with the screen's device
// pixels, not blown up from fewer. Runs under QT_SCALE_FACTOR=2 (see the
// folder's build file); at a ratio of 1 there is nothing to tell apart.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <functional>

#include "ManagerRig.h"
#include "main/Pictures.h"
#include "panels/OtherPanel.h"

namespace kelo::manager::test {
namespace {

TEST(PicturesTest, DrawnForTheScreensPixelRatio) {
    const qreal ratio = qApp->devicePixelRatio();
    if (ratio == 1.0) GTEST_SKIP() << "needs a scaled screen (QT_SCALE_FACTOR=2)";
    struct Case {
        const char* name;
        QSize size;
        std::function<QPixmap()> draw;
    } cases[] = {
        {"image list", {48, 48}, [] { return ImageListPicture("Clock", 48); }},
        {"terminal", {100, 120}, [] { return TerminalPicture(100, 120); }},
        {"key", {56, 72}, [] { return KeyPicture(56, 72); }},
        {"reset", {66, 66}, [] { return ResetPicture(66, 66); }},
        {"control face", {32, 32}, [] { return ControlFacePicture(32); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap picture = c.draw();
        EXPECT_EQ(picture.devicePixelRatio(), ratio);
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), c.size);
        EXPECT_EQ(picture.size(), c.size * ratio);
    }
}

TEST(PicturesTest, KeyPicturesFitTheirButtons) {
    if (qApp->devicePixelRatio() == 1.0)
        GTEST_SKIP() << "needs a scaled screen (QT_SCALE_FACTOR=2)";
    ManagerRig rig;
    for (QPushButton* key : rig.window->BoxOther->BtnKey) {
        SCOPED_TRACE(key->objectName().toStdString());
        EXPECT_LT(key->iconSize().width(), key->width());
        EXPECT_LT(key->iconSize().height(), key->height());
    }
}

}  // namespace
}  // namespace kelo::manager::test
