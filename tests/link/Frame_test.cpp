#include "link/Frame.h"

#include <gtest/gtest.h>

#include "ScriptedLine.h"

namespace kelo {
namespace {

using test::Bytes;
using test::Hex;

TEST(FrameTest, EncodeFrame) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "02 61 62 63 03 61"},
        {"1", "02 31 03 30"},
        {"", ""},  // nothing is sent for an empty text
        // STX and ETX inside the data are sent unchanged; the BCC covers them.
        {Bytes("03 02"), "02 03 02 03 00"},
        {Bytes("FF 00"), "02 FF 00 03 FE"},
    };
    for (const auto& [text, frame] : cases) EXPECT_EQ(Hex(EncodeFrame(text)), frame) << Hex(text);
}

TEST(FrameTest, DecodeFrame) {
    struct Case {
        const char* frame;
        bool success;
        std::string answer;
    } cases[] = {
        {"02 61 62 63 03 61", true, "abc"},
        {"02 61 62 63 03 60", false, ""},
        {"02 03 01", true, ""},
        {"00 02 61 03 60", false, ""},  // a stray byte before STX, even though the BCC matches
        {"02 03 02 03 00", true, Bytes("03 02")},
        {"02 03", false, ""},
        {"", false, ""},
        {"02 61 03", false, ""},  // no BCC: ETX is last, not second to last
        {"02 39 39 30 38 33 31 31 32 33 34 35 36 03 0C", true, "990831123456"},
    };
    for (const auto& c : cases) {
        CommandResult r = DecodeFrame(Bytes(c.frame));
        EXPECT_EQ(r.Success, c.success) << c.frame;
        EXPECT_EQ(r.Code, c.success ? 0 : code::BadFrame) << c.frame;
        EXPECT_EQ(r.Answer, c.answer) << c.frame;
        EXPECT_FALSE(r.EndOfData);
    }
}

TEST(FrameTest, CompletionLooksOnlyAtTheCharacterBeforeTheLast) {
    EXPECT_FALSE(FrameComplete(""));
    EXPECT_FALSE(FrameComplete(Bytes("03")));
    EXPECT_TRUE(FrameComplete(Bytes("03 00")));
    EXPECT_FALSE(FrameComplete(Bytes("02 61 03")));
    // A data byte 0x03 followed by one more byte looks complete.
    EXPECT_TRUE(FrameComplete(Bytes("02 03 61")));
}

// Two sound frames back to back XOR to 0 together and so pass the block
// check as one; the split shows where a shorter sound frame has STX behind it.
TEST(FrameTest, JoinedFramesAreFoundWhateverTheDataHolds) {
    const struct {
        const char* frame;
        bool joined;
    } cases[] = {
        {"02 61 62 63 03 61 02 61 62 63 03 61", true},  // an answer and its repeat
        {"02 61 03 60 02 31 03 30 02 03 01", true},     // three different ones
        {"02 03 01 02 03 01", true},                    // two empty frames
        {"02 61 62 63 03 61", false},
        {"02 03 02 03 00", false},  // STX and ETX in the data
        // ETX and a byte in the data that would end a sound frame, but no STX
        // behind them; and STX behind an ETX whose frame is not sound.
        {"02 61 03 60 61 03 62", false},
        {"02 61 03 61 02 62 03 62", false},
        {"00 02 61 03 60", false},  // not a frame at all
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinsFrames(Bytes(c.frame)), c.joined) << c.frame;
}

TEST(FrameTest, AddressCharacters) {
    EXPECT_EQ(AddressChar(0), '0');
    EXPECT_EQ(AddressChar(9), '9');
    EXPECT_EQ(AddressChar(10), ':');
    EXPECT_EQ(AddressChar(31), 'O');
}

}  // namespace
}  // namespace kelo
