/*
 * Tests Reset and SetKey on a control driven by a scripted line. Reset sends its request and
 * treats any reply as success, then acknowledges with 06. SetKey sends the F request, then the key
 * digit framed with a check byte, then a closing 04.
 */
#include <gtest/gtest.h>

#include "ControlOnScript.h"
#include "common/KeloError.h"

namespace kelo {
namespace {

using test::Bytes;
using test::ControlOnScript;
using test::Hex;

// An ACK, a NAK or arbitrary bytes all count as a reply.
TEST(ResetTest, AnyReplyCountsAndIsAcknowledged) {
    for (const char* reply : {"06", "15", "41 42"}) {
        ControlOnScript t;
        t.control->SetErrorCode(4);
        t.line->Expect(Bytes("05 30 52")).Reply(Bytes(reply), 10).Expect(Bytes("06"));
        EXPECT_TRUE(t.control->Reset()) << reply;
        EXPECT_EQ(t.control->ErrorCode(), 4) << "a reset leaves ErrorCode alone";
        EXPECT_EQ(t.line->UnusedSteps(), 0u);
    }
}

// With no scripted steps the terminal stays silent, so Reset reports TimedOut and leaves the line
// closed.
TEST(ResetTest, SilentTerminalTimesOut) {
    ControlOnScript t;
    EXPECT_FALSE(t.control->Reset());
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    EXPECT_EQ(Hex(t.line->Written()), "05 30 52");
    EXPECT_FALSE(t.line->PortOpen());
}

// A parity error on the line before the reply does not fail the reset.
TEST(ResetTest, IgnoresParityErrors) {
    ControlOnScript t;
    t.line->Expect(Bytes("05 30 52")).ParityError(1).Reply(Bytes("06"), 1);
    EXPECT_TRUE(t.control->Reset());
}

TEST(SetKeyTest, SendsTheDigitFramedThenEnds) {
    ControlOnScript t;
    t.AcceptWrite('F', "3");
    int16_t key = 3;
    EXPECT_TRUE(t.control->SetKey(key));
    EXPECT_EQ(Hex(t.line->Written()), "05 30 46 02 33 03 32 04");
    EXPECT_EQ(key, 3);
}

// Zero is a valid key and is sent as the digit 0.
TEST(SetKeyTest, KeyZeroSendsTheDigitZero) {
    ControlOnScript t;
    t.AcceptWrite('F', "0");
    int16_t key = 0;
    EXPECT_TRUE(t.control->SetKey(key));
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// A 15 reply to the framed digit makes SetKey fail with Refused, but the closing 04 is still
// written.
TEST(SetKeyTest, RefusedKeyStillEnds) {
    ControlOnScript t;
    t.line->Expect(Bytes("05 30 46"))
        .Reply(Bytes("06"), 5)
        .Expect(Bytes("02 35 03 34"))
        .Reply(Bytes("15"), 5)
        .Expect(Bytes("04"));
    int16_t key = 5;
    EXPECT_FALSE(t.control->SetKey(key));
    EXPECT_EQ(t.control->ErrorCode(), code::Refused);
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// An out-of-range key raises MistakeValue before any byte is written, as the empty Written check
// shows.
TEST(SetKeyTest, KeysOutsideZeroToSevenRaise1001) {
    for (int16_t key : {-1, 8, 100}) {
        ControlOnScript t;
        try {
            t.control->SetKey(key);
            ADD_FAILURE() << key;
        } catch (const KeloError& e) {
            EXPECT_EQ(e.Number(), err::MistakeValue);
            EXPECT_EQ(e.Description(), "Mistake value has been given !");
        }
        EXPECT_EQ(t.line->Written(), "");
    }
}

}  // namespace
}  // namespace kelo
