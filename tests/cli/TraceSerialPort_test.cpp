// The byte trace: every byte each way, and nothing about the exchange changed.

#include "shared/TraceSerialPort.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ControlOnScript.h"
#include "KeloCtrl.h"

namespace kelo::cli {
namespace {

// The hex column is padded to one width whatever the byte count ("FF " plus 45 spaces), and bytes
// that cannot be printed show as '.' between the bars.
TEST(Trace, HexAndPrintableText) {
    EXPECT_EQ(HexAndText(std::string("\x05"
                                     "0M",
                                     3)),
              "05 30 4D                                         |.0M|");
    EXPECT_EQ(HexAndText("\xFF"), "FF " + std::string(45, ' ') + " |.|");
}

// Ownership of the scripted line passes to the trace port and then to the control, so `line` is
// kept as a raw pointer for scripting. `trace` is declared before `control`, so it is built before
// the constructor uses it and destroyed after the control.
struct TracedControl {
    TracedControl() {
        auto owned = std::make_unique<test::ScriptedLine>();
        line = owned.get();
        control = KeloControl::Create(nullptr,
                                      std::make_unique<TraceSerialPort>(std::move(owned), trace));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
    }
    std::ostringstream trace;
    test::ScriptedLine* line;
    std::shared_ptr<KeloControl> control;
};

// The trace marks sent bytes " > ", received bytes " < " and line events " # ". The exchange sends
// ENQ '0' 'Z', receives the "V1" frame and sends ACK.
TEST(Trace, ShowsBothDirectionsOfAnExchange) {
    TracedControl t;
    t.line
        ->Expect(
            "\x05"
            "0Z")
        .Reply(EncodeFrame("V1"), 5)
        .Expect("\x06");
    ASSERT_TRUE(t.control->Config()->GetDevVersion());
    EXPECT_EQ(t.control->Config()->DeviceVersion(), "V1");
    EXPECT_TRUE(t.line->Mismatches().empty());
    std::string text = t.trace.str();
    EXPECT_NE(text.find(" > 05 30 5A "), std::string::npos) << text;
    EXPECT_NE(text.find(" < 02 56 31 03 "), std::string::npos) << text;
    EXPECT_NE(text.find(" > 06 "), std::string::npos) << text;
    EXPECT_NE(text.find(" # open"), std::string::npos) << text;
}

TEST(Trace, LineEventsStillReachTheControl) {
    // A parity error reported under the trace must fail the exchange as it
    // would without it.
    TracedControl t;
    t.line
        ->Expect(
            "\x05"
            "0Z")
        .ParityError(1)
        .Reply(EncodeFrame("V1"), 5)
        .Expect("\x06");
    // Error code 2 is what the control reports here once the parity error has reached it through
    // the trace port.
    EXPECT_FALSE(t.control->Config()->GetDevVersion());
    EXPECT_EQ(t.control->ErrorCode(), 2);
    EXPECT_NE(t.trace.str().find("receive parity error"), std::string::npos);
}

}  // namespace
}  // namespace kelo::cli
