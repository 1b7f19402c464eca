// Cutting record blocks: both layouts, the ID field width rule, and the
// fields copied as they stand whatever they hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorChecks.h"
#include "common/KeloError.h"
#include "records/RecordBlock.h"

namespace kelo {
namespace {

using test::ExpectError;

// One table row: the layout, the raw block bytes, and the records ParseRecordBlock must return, in
// block order; an empty expected list means no whole record fits in the block.
struct BlockCase {
    // Also becomes the generated test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    RecordLayout layout;
    // Kept as std::string so embedded control bytes and high bytes pass through at their exact
    // count.
    std::string block;
    std::vector<RecordFields> expected;
};

// Lets GoogleTest show a failing case by its name instead of dumping the raw block bytes.
std::ostream& operator<<(std::ostream& os, const BlockCase& c) {
    return os << c.name;
}

const RecordLayout kShort3{3, 4, false};  // IDLen 3 stored packed: width 4
// Same packed ID field as kShort3 but with the year kept, so each record is 4 + 13 = 17 bytes.
const RecordLayout kYear3{3, 4, true};

class BlockCases : public ::testing::TestWithParam<BlockCase> {};

// The one-byte month is its byte value minus '0', read unsigned and printed with at least two
// places: '9' gives 09, ':' 10, '=' 13, '+' -5 and 0xFF 207. A non-digit key byte gives key 0, and
// every other field is copied byte for byte.
TEST_P(BlockCases, ParsesAsTheTerminalWroteIt) {
    const BlockCase& c = GetParam();
    // The whole result vector is compared, so a missing, extra or reordered record fails as surely
    // as a wrong field.
    EXPECT_EQ(ParseRecordBlock(c.block, c.layout), c.expected);
}

// A short record is the ID field, one key byte, one month byte, then day, hour and minute as two
// bytes each and one closing byte: width + 9 in all. The year layout puts a century flag ('0'
// gives 19, anything else 20), a two-byte year and a two-byte month where the month byte was:
// width + 13. The closing byte is never checked, since the cases end records with x, -, ., z and
// 0x03.
INSTANTIATE_TEST_SUITE_P(
    RecordBlock, BlockCases,
    ::testing::Values(BlockCase{"ShortFormWithPackedId",
                                kShort3,
                                "1230"
                                "1"
                                "<"
                                "25"
                                "08"
                                "30"
                                "x",
                                {{"123", 1, "12/25", "08:30"}}},
                      BlockCase{"AsciiIdNeedsNoPadding",
                                {3, 3, false},
                                "123"
                                "1"
                                "<"
                                "25"
                                "08"
                                "30"
                                "x",
                                {{"123", 1, "12/25", "08:30"}}},
                      BlockCase{"EvenLengthKeepsItsWidth",
                                {6, 6, false},
                                "987654"
                                "3"
                                "3"
                                "07"
                                "17"
                                "05"
                                "-",
                                {{"987654", 3, "03/07", "17:05"}}},
                      BlockCase{"YearWithCenturyFlagZero",
                                kYear3,
                                "4560"
                                "2"
                                "0"
                                "99"
                                "12"
                                "31"
                                "23"
                                "59"
                                "z",
                                {{"456", 2, "1999/12/31", "23:59"}}},
                      BlockCase{"YearWithCenturyFlagOne",
                                kYear3,
                                "4560"
                                "2"
                                "1"
                                "04"
                                "02"
                                "29"
                                "00"
                                "01"
                                "z",
                                {{"456", 2, "2004/02/29", "00:01"}}},
                      BlockCase{"AnyOtherCenturyFlagIsTwenty",
                                kYear3,
                                "4560"
                                "2"
                                "A"
                                "07"
                                "06"
                                "15"
                                "12"
                                "00"
                                "z",
                                {{"456", 2, "2007/06/15", "12:00"}}},
                      BlockCase{"MonthNine",
                                kShort3,
                                "0010"
                                "0"
                                "9"
                                "01"
                                "00"
                                "00"
                                ".",
                                {{"001", 0, "09/01", "00:00"}}},
                      BlockCase{"MonthColonIsOctober",
                                kShort3,
                                "0010"
                                "0"
                                ":"
                                "01"
                                "00"
                                "00"
                                ".",
                                {{"001", 0, "10/01", "00:00"}}},
                      BlockCase{"MonthZeroCharacter",
                                kShort3,
                                "0010"
                                "0"
                                "0"
                                "01"
                                "00"
                                "00"
                                ".",
                                {{"001", 0, "00/01", "00:00"}}},
                      BlockCase{"MonthBeyondDecember",
                                kShort3,
                                "0010"
                                "0"
                                "="
                                "01"
                                "00"
                                "00"
                                ".",
                                {{"001", 0, "13/01", "00:00"}}},
                      BlockCase{"MonthBelowZeroKeepsItsSign",
                                kShort3,
                                "0010"
                                "0"
                                "+"
                                "01"
                                "00"
                                "00"
                                ".",
                                {{"001", 0, "-5/01", "00:00"}}},
                      BlockCase{"MonthFromAHighByte",
                                kShort3,
                                std::string("0010"
                                            "0") +
                                    "\xFF" +
                                    "01"
                                    "00"
                                    "00"
                                    ".",
                                {{"001", 0, "207/01", "00:00"}}},
                      BlockCase{"NonDigitKeysCountAsZero",
                                kShort3,
                                "1110"
                                "A"
                                "1"
                                "02"
                                "03"
                                "04"
                                "."
                                "2220"
                                " "
                                "1"
                                "02"
                                "03"
                                "04"
                                "."
                                "3330"
                                "-"
                                "1"
                                "02"
                                "03"
                                "04"
                                ".",
                                {{"111", 0, "01/02", "03:04"},
                                 {"222", 0, "01/02", "03:04"},
                                 {"333", 0, "01/02", "03:04"}}},
                      BlockCase{"FieldsAreNotValidated",
                                kYear3,
                                "AB\x01?"
                                "9"
                                "0"
                                "x9"
                                "1?"
                                "3 "
                                "ab"
                                "cd"
                                "\x03",
                                {{"AB\x01", 9, "19x9/1?/3 ", "ab:cd"}}},
                      BlockCase{"TrailingPartialRecordIgnored",
                                {2, 2, false},
                                "12"
                                "1"
                                "1"
                                "01"
                                "02"
                                "03"
                                "."
                                "34"
                                "2"
                                "2"
                                "04"
                                "05"
                                "06"
                                "."
                                "0123456789",
                                {{"12", 1, "01/01", "02:03"}, {"34", 2, "02/04", "05:06"}}},
                      BlockCase{"ShorterThanOneRecord", kShort3, "123012", {}},
                      BlockCase{"EmptyBlock", kShort3, "", {}},
                      BlockCase{"NoIdField",
                                {0, 0, false},
                                "5"
                                "1"
                                "01"
                                "02"
                                "03"
                                ".",
                                {{"", 5, "01/01", "02:03"}}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// Blocks are cut by whole records: two of 15 bytes take 30 of the 40, and the 10 left over are
// fewer than a record and are dropped. Century flags '1' and '0' turn years 23 and 98 into 2023
// and 1998.
TEST(RecordBlock, FortyCharactersAtLengthFifteenGiveTwoRecords) {
    RecordLayout layout{2, 2, true};  // 2 + 13 = 15
    // Checked first so that a wrong length stops the test before the parse check can fail for a
    // confusing reason.
    ASSERT_EQ(RecordLength(layout), 15);
    std::string block =
        "77"
        "4"
        "1"
        "23"
        "11"
        "30"
        "07"
        "45"
        "."
        "88"
        "5"
        "0"
        "98"
        "01"
        "02"
        "18"
        "00"
        "."
        "0123456789";
    // Guards the literal itself: 2 × 15 + 10 = 40.
    ASSERT_EQ(block.size(), 40u);
    std::vector<RecordFields> want{{"77", 4, "2023/11/30", "07:45"},
                                   {"88", 5, "1998/01/02", "18:00"}};
    EXPECT_EQ(ParseRecordBlock(block, layout), want);
}

TEST(RecordBlock, IdFieldWidthGrowsOnlyForOddPackedLengths) {
    // Rows of ID length, ASCII flag and expected width. Only a positive odd length stored packed
    // grows by one (3 to 4, 1 to 2). ASCII 3, even 6, zero and -3 come back unchanged.
    struct {
        int16_t idLen;
        bool ascii;
        int16_t width;
    } cases[] = {{3, false, 4}, {3, true, 3},  {6, false, 6},
                 {1, false, 2}, {0, false, 0}, {-3, false, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(IdFieldWidth(c.idLen, c.ascii), c.width) << c.idLen << " " << c.ascii;
    // Record length is the ID width plus 9 for the short layout and plus 13 with the year: 4 + 9 =
    // 13, 3 + 9 = 12, 4 + 13 = 17.
    EXPECT_EQ(RecordLength({3, 4, false}), 13);
    EXPECT_EQ(RecordLength({3, 3, false}), 12);
    EXPECT_EQ(RecordLength({3, 4, true}), 17);
}

TEST(RecordBlock, WidthsBeyondSixteenBitsOverflow) {
    // 32767 is the largest int16_t, so the extra byte for an odd packed length cannot be
    // represented and raises Overflow.
    ExpectError(err::Overflow, [] { IdFieldWidth(32767, false); });
    // 32760 + 13 = 32773, past 32767, so the total raises Overflow instead of coming back as a
    // number.
    ExpectError(err::Overflow, [] { RecordLength({32760, 32760, true}); });
}

// The card ID is taken from the ID field only: an ID length larger than the
// field (a length changed after the width was fixed) never reaches into the
// function key or the date.
TEST(RecordBlock, IdNeverReadsPastItsField) {
    // ID length 5 but a 2-byte field: the record is 2 + 9 = 11 bytes, exactly this block. The ID
    // stops at "12", so key 3 and month 4 come from their own bytes.
    RecordLayout layout{5, 2, false};
    auto records = ParseRecordBlock(
        "12"
        "3"
        "4"
        "05"
        "06"
        "07"
        ".",
        layout);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (RecordFields{"12", 3, "04/05", "06:07"}));

    // A negative ID length with a zero-width field still yields an empty ID; the record is the 9
    // bytes that follow.
    layout = {-2, 0, false};
    EXPECT_EQ(ParseRecordBlock("3"
                               "4"
                               "05"
                               "06"
                               "07"
                               ".",
                               layout)[0]
                  .ID,
              "");
}

// A negative ID field width is rejected with InvalidArgument once the block has any bytes; an
// empty block just yields no records.
TEST(RecordBlock, NegativeWidthIsRefusedNotReadOutsideTheBlock) {
    RecordLayout layout{-3, -3, false};
    EXPECT_TRUE(ParseRecordBlock("", layout).empty());
    ExpectError(err::InvalidArgument, [&] { ParseRecordBlock("0123456789abcdef", layout); });
}

}  // namespace
}  // namespace kelo
