// The Other panel: the light follows the keys the terminal accepts; the
// reset asks nothing.
#include <gtest/gtest.h>

#include <QToolButton>

#include "ManagerRig.h"
#include "panels/OtherPanel.h"

namespace kelo::manager::test {
namespace {

// The light starts at (600,480), moves to (3000,1800) for key 5 and to (4200,480) for key 6. It
// moves only after the terminal has taken the key as its last one.
TEST(OtherPanelTest, LightMovesAboveAcceptedKeys) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    w.ToolButton(frmMain::kOther)->click();
    OtherPanel& panel = *w.BoxOther;
    EXPECT_EQ(panel.LightPosition(), QPoint(600, 480));
    panel.BtnKey[5]->click();
    EXPECT_EQ(rig.terminal->LastKey(), 5);
    EXPECT_EQ(panel.LightPosition(), QPoint(3000, 1800));
    panel.BtnKey[6]->click();
    EXPECT_EQ(panel.LightPosition(), QPoint(4200, 480));
    EXPECT_EQ(panel.Light->geometry().topLeft(), QPoint(Tw(4200), Tw(480)));
    // Every key sits right under its light.
    for (int key = 0; key < 8; ++key) {
        // For each of the eight keys, the key's x is Tw(240) left of its light and its top is
        // below the light.
        const QPoint light = OtherPanel::LightPlace(key);
        EXPECT_EQ(Tw(light.x()) - panel.BtnKey[key]->x(), Tw(240)) << key;
        EXPECT_LT(Tw(light.y()), panel.BtnKey[key]->y()) << key;
    }

    // With the terminal refusing F commands, key 1 leaves the light where key 6 put it, records
    // error code 4 and shows no message box.
    rig.terminal->Faults().Add("refuse:letter=F");
    panel.BtnKey[1]->click();
    EXPECT_EQ(panel.LightPosition(), QPoint(4200, 480));
    EXPECT_EQ(w.KeloCon().ErrorCode(), 4);
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

TEST(OtherPanelTest, ResetFromTheMenuShowsThePanelAndResetsAtOnce) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    // The count before the trigger is the baseline, so exactly one reset must come from the menu,
    // with no confirmation box.
    const int resets = rig.terminal->ResetCount();
    w.menuReset->trigger();
    EXPECT_TRUE(w.BoxOther->isVisible());
    EXPECT_TRUE(w.ToolButton(frmMain::kOther)->isChecked());
    EXPECT_EQ(rig.terminal->ResetCount(), resets + 1);
    EXPECT_TRUE(rig.dialogs->shown.empty());
}

}  // namespace
}  // namespace kelo::manager::test
