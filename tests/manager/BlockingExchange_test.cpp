// Exchanges that hold the window's thread: before the terminal is asked, the
// operator sees the busy pointer and the status text as it stands, and both
// are given back afterwards.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <functional>

#include "ManagerRig.h"
#include "panels/ClockPanel.h"
#include "panels/ConfigPanel.h"
#include "panels/ConnectPanel.h"
#include "panels/OtherPanel.h"
#include "panels/TablePanel.h"

namespace kelo::manager::test {
namespace {

// Keeps the text a label showed when it was last painted.
class PaintedText : public QObject {
  public:
    // The filter is installed on the label passed in, so this object must outlive that label's
    // painting during the test.
    explicit PaintedText(QLabel* label) { label->installEventFilter(this); }
    QString text = "<never painted>";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) text = static_cast<QLabel*>(watched)->text();
        // Returning false lets the label paint as usual. The filter only watches.
        return false;
    }
};

// Each button press that talks to the terminal is checked at the moment its first bytes leave for
// the line.
TEST(BlockingExchangeTest, PointerAndStatusShowBeforeTheTerminalIsAsked) {
    ManagerRig rig;
    rig.Start();
    frmMain& w = *rig.window;
    PaintedText painted(w.StatusPanel1);
    struct Case {
        const char* name;
        int panel;
        std::function<void()> press;
    } cases[] = {
        {"Test Responce", frmMain::kConnect, [&] { w.BoxConnect->btnConnect[0]->click(); }},
        {"Config Refresh", frmMain::kConfig, [&] { w.BoxConfig->btnConfig[0]->click(); }},
        {"Config Update", frmMain::kConfig, [&] { w.BoxConfig->btnConfig[1]->click(); }},
        {"Clock Refresh", frmMain::kTime, [&] { w.BoxClock->btnClock[0]->click(); }},
        {"Table Refresh", frmMain::kTable, [&] { w.BoxTable->btnTable[0]->click(); }},
        {"key test", frmMain::kOther, [&] { w.BoxOther->BtnKey[3]->click(); }},
        {"reset", frmMain::kOther, [&] { w.BoxOther->btnReset->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.ShowPanel(c.panel);
        w.SetStatusText(QString("before ") + c.name);
        bool asked = false, busy = false;
        std::string shown, status;
        // Only the first output of each press is recorded. At that instant the busy pointer must
        // already be on, and the status label must already have been painted with its current
        // text.
        rig.line->onOutput = [&](const std::string&) {
            if (asked) return;
            asked = true;
            busy = w.BusyPointer();
            shown = painted.text.toStdString();
            status = w.StatusText().toStdString();
        };
        c.press();
        rig.line->onOutput = nullptr;
        ASSERT_TRUE(asked);
        EXPECT_TRUE(busy);
        // Equality shows the label was repainted before the exchange began. Without that repaint,
        // `shown` would hold an older text such as "<never painted>".
        EXPECT_EQ(shown, status);
        // After the press returns, the pointer is normal again and the window is enabled.
        EXPECT_FALSE(w.BusyPointer());
        EXPECT_TRUE(w.isEnabled());
    }
}

}  // namespace
}  // namespace kelo::manager::test
