// Scan on a scripted line: what only a scripted terminal can show.

#include <gtest/gtest.h>

#include "ConfigRig.h"

namespace kelo {
namespace {

using test::ConfigRig;
using test::ExpectError;

TEST(ScanTest, InvalidFixedBaudLeavesAPendingBreak) {
    ConfigRig t;
    t.control->Break();
    EXPECT_FALSE(t.control->Scan(19200));
    EXPECT_TRUE(t.control->BreakRequested());
}

TEST(ScanTest, RaisedErrorsEndTheScanAtOnce) {
    // A port that cannot be opened, and an answer too short to decode.
    ConfigRig closed;
    closed.line->FailOpenWith(err::PortUnavailable);
    ExpectError(err::PortUnavailable, [&] { closed.control->Scan(); });
    EXPECT_EQ(closed.host->events.size(), 1u);
    EXPECT_EQ(closed.control->BaudRate(), 9600) << "not put back";
    EXPECT_EQ(closed.control->ParityMode(), ParityType::None) << "not put back";

    ConfigRig shortAnswer;
    shortAnswer.Silent();
    shortAnswer.AnswerRecord("3016");
    ExpectError(err::InvalidArgument, [&] { shortAnswer.control->Scan(); });
    EXPECT_EQ(shortAnswer.host->events.size(), 2u);
    EXPECT_EQ(shortAnswer.control->ParityMode(), ParityType::Even);
}

}  // namespace
}  // namespace kelo
