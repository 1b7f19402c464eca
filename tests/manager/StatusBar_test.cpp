// The first panel of the status bar: every text shows as given when it fits;
// one too long for the bar is shown cut, and whole in its tooltip.
#include <gtest/gtest.h>

#include <QLabel>

#include "ManagerRig.h"

namespace kelo::manager::test {
namespace {

TEST(StatusBarTest, ALongTextShowsCutAndWholeInItsTooltip) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* name;
        QString text;
        bool fits;
    } cases[] = {
        {"short", "Read Data Successfully!", true},
        {"two blanks kept", "Unformated Data Block  2 Receive", true},
        {"write failure",
         "Cannot write /home/operator/Documents/attendance/kalvon-history-2026.hst: File too "
         "large. The file keeps only what it held before.",
         false},
        {"several lines",
         "The attendance store /home/operator/attendance.db cannot be read: first line\n"
         "second line",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.SetStatusText(c.text);
        EXPECT_EQ(w.StatusText(), c.text);
        const QLabel* panel = w.StatusPanel1;
        const QString shown = panel->text();
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
        if (c.fits) {
            EXPECT_EQ(shown, c.text);
            EXPECT_TRUE(panel->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
            EXPECT_FALSE(shown.contains('\n'));
            EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(panel->toolTip(), c.text);
        }
    }
}

}  // namespace
}  // namespace kelo::manager::test
