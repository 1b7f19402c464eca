/*
 * Tests that ParmrkDecoder turns what the driver delivers with parity marking on into plain data
 * plus a count of bytes received in error. A doubled FF stands for one real FF, and FF 00 followed
 * by a byte stands for that byte marked in error. An FF followed by anything else is kept as two
 * bytes. The decoder carries a partly read sequence from one Feed to the next, MidMark reports
 * whether one is pending, and Reset drops it.
 */
#include "link/internal/ParmrkDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScriptedLine.h"

namespace kelo::detail {
namespace {

using test::Bytes;
using test::Hex;

struct DecodeCase {
    const char* name;
    // With 7 bits the high bit of each delivered byte is cleared, so C1 becomes 41.
    int dataBits;
    std::vector<std::string> chunks;  // hex, one entry per read
    std::string expected;             // hex
    // This is the sum of the counts returned by Feed over all chunks.
    int marked;                       // bytes reported as received in error
};

// What the driver delivers with error marking on, read by read, and what the
// caller must see.
const DecodeCase kCases[] = {
    {"PlainBytes", 8, {"05 31 54 00 7F 80 FE"}, "05 31 54 00 7F 80 FE", 0},
    {"DoubledFF", 8, {"02 FF FF 03"}, "02 FF 03", 0},
    {"TwoRealFFInARow", 8, {"FF FF FF FF"}, "FF FF", 0},
    {"MarkedByte", 8, {"02 FF 00 41 03"}, "02 41 03", 1},
    {"MarkedFF", 8, {"FF 00 FF"}, "FF", 1},
    {"BreakIsAZeroByteInError", 8, {"02 FF 00 00 03"}, "02 00 03", 1},
    {"DoubledFFSplitAcrossReads", 8, {"02 FF", "FF 03"}, "02 FF 03", 0},
    {"MarkSplitAfterFF", 8, {"FF", "00 41"}, "41", 1},
    {"MarkSplitAfterFF00", 8, {"FF 00", "41"}, "41", 1},
    {"MarkSplitByteByByte", 8, {"FF", "00", "41", "42"}, "41 42", 1},
    {"BreakSplit", 8, {"FF 00", "00"}, "00", 1},
    {"EmptyReadKeepsState", 8, {"FF", "", "FF"}, "FF", 0},
    {"SevenBitsMasked", 7, {"C1 82 03"}, "41 02 03", 0},
    {"SevenBitsDoubledFF", 7, {"FF FF"}, "7F", 0},
    {"SevenBitsMarkedByte", 7, {"FF 00 C1"}, "41", 1},
    {"StrayFFKeepsBothBytes", 8, {"FF 41"}, "FF 41", 0},
    {"SeveralMarks", 8, {"FF 00 31 32 FF 00", "33 FF FF"}, "31 32 33 FF", 2},
};

class ParmrkDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ParmrkDecoderTest, DeliversDataAndCountsMarks) {
    const DecodeCase& c = GetParam();
    ParmrkDecoder decoder(c.dataBits);
    std::string out;
    int marked = 0;
    // Each chunk goes to its own Feed call, so a sequence split across chunks checks the state the
    // decoder keeps between calls.
    for (const auto& chunk : c.chunks) marked += decoder.Feed(Bytes(chunk), out);
    EXPECT_EQ(Hex(out), c.expected);
    EXPECT_EQ(marked, c.marked);
    // Every case ends on a complete sequence, so no half-read mark may be left pending.
    EXPECT_FALSE(decoder.MidMark());
}

INSTANTIATE_TEST_SUITE_P(Table, ParmrkDecoderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte value is marked the way the driver sends it, with FF doubled, giving 257 bytes. It is
// then split at every cut from 0 to 257, which includes an empty first or second Feed. At cut 256
// the split falls between the two FF bytes.
TEST(ParmrkDecoder, EveryByteValueSurvivesAnyReadBoundary) {
    std::string sent, marked;
    for (int b = 0; b < 256; ++b) {
        sent.push_back(static_cast<char>(b));
        marked.push_back(static_cast<char>(b));
        if (b == 0xFF) marked.push_back(static_cast<char>(0xFF));
    }
    for (size_t cut = 0; cut <= marked.size(); ++cut) {
        ParmrkDecoder decoder;
        std::string out;
        int errors = decoder.Feed(std::string_view(marked).substr(0, cut), out);
        errors += decoder.Feed(std::string_view(marked).substr(cut), out);
        ASSERT_EQ(out, sent) << "cut at " << cut;
        ASSERT_EQ(errors, 0);
    }
}

// After the first Feed, 41 has been delivered and FF 00 is held. Once Reset clears that, 42 is
// plain data, not a marked byte, so the count stays 0.
TEST(ParmrkDecoder, ResetForgetsAHalfMark) {
    ParmrkDecoder decoder;
    std::string out;
    decoder.Feed(Bytes("41 FF 00"), out);
    EXPECT_TRUE(decoder.MidMark());
    decoder.Reset();
    EXPECT_FALSE(decoder.MidMark());
    EXPECT_EQ(decoder.Feed(Bytes("42"), out), 0);
    EXPECT_EQ(Hex(out), "41 42");
}

}  // namespace
}  // namespace kelo::detail
