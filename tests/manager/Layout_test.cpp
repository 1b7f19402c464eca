// Room for every caption at the screen's DPI: each option, check box and
// button is wide enough for its caption, and an option's caption keeps clear
// of the next control in its row. Runs at 96 DPI and once more at 144 with
// the fonts and twips scaled rather than the pixels (see the folder's build
// file).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <vector>

#include "ManagerRig.h"
#include "main/Twips.h"

namespace kelo::manager::test {
namespace {

std::string Name(const QAbstractButton* button) {
    return button->text().toStdString() + " (" +
           button->parentWidget()->objectName().toStdString() + ")";
}

TEST(LayoutTest, CaptionsHaveRoomAtTheScreensDpi) {
    ManagerRig rig;
    // Clear of the next control by a little more than an option's own spacing.
    const int gap = Tw(90);
    for (QAbstractButton* button : rig.window->findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty()) continue;
        const bool option = qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button);
        if (!option && !qobject_cast<QPushButton*>(button)) continue;
        SCOPED_TRACE(Name(button));
        if (!option) {
            // The caption inside the button's frame with a margin each side;
            // the style's own minimum button width is not a need.
            QStyleOptionButton look;
            look.initFrom(button);
            look.text = button->text();
            const QRect inside =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &look, button);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 2 * Tw(60),
                      inside.width());
            continue;
        }
        EXPECT_LE(button->sizeHint().width(), button->width());
        const int captionEnd = button->x() + button->sizeHint().width();
        for (QWidget* other : button->parentWidget()->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            const QRect g = other->geometry();
            const bool sameRow =
                g.top() < button->geometry().bottom() && g.bottom() > button->geometry().top();
            if (other == button || !sameRow || g.left() <= button->x()) continue;
            EXPECT_LE(captionEnd + gap, g.left())
                << "runs into " << other->objectName().toStdString() << " "
                << (qobject_cast<QAbstractButton*>(other)
                        ? qobject_cast<QAbstractButton*>(other)->text().toStdString()
                        : std::string());
        }
    }
}

TEST(LayoutTest, OptionsInAFrameKeepClearOfItsEdgeAndOfEachOther) {
    ManagerRig rig;
    const int clearance = Tw(30);
    for (QGroupBox* frame : rig.window->findChildren<QGroupBox*>()) {
        // Never shown: the shift table cannot be chosen.
        if (frame->title() == "Shift Data") continue;
        const QRect inside = frame->contentsRect();  // below the caption, within the edge
        std::vector<QAbstractButton*> options;
        for (QAbstractButton* button :
             frame->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button))
                options.push_back(button);
        }
        for (QAbstractButton* option : options) {
            SCOPED_TRACE(Name(option));
            // As tall as its caption needs: nothing cut off at the top or bottom.
            EXPECT_GE(option->height(), option->sizeHint().height());
            QStyleOptionButton look;
            look.initFrom(option);
            look.text = option->text();
            const auto element = qobject_cast<QRadioButton*>(option)
                                     ? QStyle::SE_RadioButtonIndicator
                                     : QStyle::SE_CheckBoxIndicator;
            const QRect indicator =
                option->style()->subElementRect(element, &look, option).translated(option->pos());
            EXPECT_TRUE(
                inside.adjusted(clearance, clearance, -clearance, -clearance).contains(indicator))
                << "indicator at " << indicator.y() << ", frame's inside from " << inside.y()
                << " to " << inside.bottom();
            for (QAbstractButton* other : options) {
                if (other == option) continue;
                EXPECT_FALSE(option->geometry().intersects(other->geometry()))
                    << "overlaps " << Name(other);
            }
        }
    }
}

}  // namespace
}  // namespace kelo::manager::test
