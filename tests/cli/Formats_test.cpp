// Terminal number lists, the record file formats, the new-only comparison
// and the clock text.

#include "shared/Formats.h"

#include <gtest/gtest.h>

namespace kelo::cli {
namespace {

// Terminal numbers run from 0 to 31; any text that is refused gives no list and a reason in `why`.
TEST(IdList, ListsAndRanges) {
    struct Case {
        const char* text;
        std::vector<int> ids;  // empty: refused
    } cases[] =
        {
            {"0", {0}},
            {"0,3,7", {0, 3, 7}},
            {"0-3", {0, 1, 2, 3}},
            {"7,1-2,7", {7, 1, 2}},  // order kept, each once
            {"31", {31}},
            {"0-31", {}},  // filled below
            {"32", {}},
            {"-1", {}},
            {"3-1", {}},
            {"1,,2", {}},
            {"", {}},
            {"a", {}},
            {"1-", {}},
        };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto ids = ParseIdList(c.text, &why);
        // Its `ids` placeholder is empty, which would read as a refusal, so this text is checked
        // by its size and last number instead: 32 ids ending in 31.
        if (std::string(c.text) == "0-31") {
            ASSERT_TRUE(ids);
            EXPECT_EQ(ids->size(), 32u);
            EXPECT_EQ(ids->back(), 31);
        } else if (c.ids.empty()) {
            EXPECT_FALSE(ids);
            EXPECT_FALSE(why.empty());
        } else {
            ASSERT_TRUE(ids) << why;
            EXPECT_EQ(*ids, c.ids);
        }
    }
}

TEST(RecordFormats, EachFormatWritesOneLinePerRecord) {
    // The download's day, 2027-01-03, supplies the year of a short date: "12/25" becomes
    // 2026-12-25, since 2027-12-25 would come after the download.
    const CalendarDay day{2027, 1, 3};
    Record shortDate{1, "12345", 1, "12/25", "08:30"};
    Record longDate{12, "12345", 1, "1999/12/25", "08:30"};
    // In hst the terminal number is padded to two digits ("01") and the date is copied as the
    // terminal sent it; CSV adds the ISO timestamp first and year_inferred as 1 or 0.
    EXPECT_EQ(FormatRecord(RecordFormat::Hst, shortDate, day), "01 12345 1 12/25 08:30\r\n");
    EXPECT_EQ(FormatRecord(RecordFormat::Hst, longDate, day), "12 12345 1 1999/12/25 08:30\r\n");
    EXPECT_EQ(FormatRecord(RecordFormat::Csv, shortDate, day),
              "2026-12-25T08:30:00,1,12345,1,12/25,08:30,1\r\n");
    EXPECT_EQ(FormatHeader(RecordFormat::Csv),
              "timestamp,number,card,key,terminal_date,terminal_time,year_inferred\r\n");
    EXPECT_EQ(FormatHeader(RecordFormat::Hst), "");
    // JSON lines end in "\n" alone, while hst and CSV end in "\r\n"; a long date gives
    // year_inferred false.
    EXPECT_EQ(FormatRecord(RecordFormat::Json, longDate, day),
              "{\"timestamp\":\"1999-12-25T08:30:00\",\"number\":12,\"card\":\"12345\",\"key\":1,"
              "\"terminal_date\":\"1999/12/25\",\"terminal_time\":\"08:30\","
              "\"year_inferred\":false}\n");
}

// Short dates carry no year: the latest such day not after the download's.
TEST(RecordFormats, IsoTimestampsAndTheInferredYear) {
    struct Case {
        const char* date;
        const char* time;
        CalendarDay downloaded;
        const char* iso;  // "" for none
        bool inferred;
    } cases[] = {
        {"2026/12/25", "08:30", {2030, 1, 1}, "2026-12-25T08:30:00", false},
        {"12/25", "08:30", {2026, 12, 25}, "2026-12-25T08:30:00", true},  // the same day
        {"12/26", "08:30", {2026, 12, 25}, "2025-12-26T08:30:00", true},  // a day ahead
        {"01/02", "00:00", {2027, 1, 3}, "2027-01-02T00:00:00", true},
        {"02/29", "23:59", {2027, 3, 1}, "2024-02-29T23:59:00", true},  // back to a leap year
        {"02/29", "12:00", {2028, 3, 1}, "2028-02-29T12:00:00", true},
        {"02/29", "12:00", {2028, 2, 28}, "2024-02-29T12:00:00", true},
        // The terminal's fields are passed on unchecked: no timestamp.
        {"13/01", "08:30", {2026, 12, 25}, "", false},
        {"02/30", "08:30", {2026, 12, 25}, "", false},
        {"2026/02/29", "08:30", {2026, 12, 25}, "", false},
        {"12/25", "24:00", {2026, 12, 25}, "", false},
        {"1?/25", "08:30", {2026, 12, 25}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        auto t = IsoTimestamp(c.date, c.time, c.downloaded);
        // `*c.iso != 0` is true when the expected text has a first character, that is, when a
        // timestamp is expected.
        ASSERT_EQ(t.has_value(), *c.iso != 0);
        if (!t) continue;
        EXPECT_EQ(t->iso, c.iso);
        EXPECT_EQ(t->yearInferred, c.inferred);
    }
    const CalendarDay day{2027, 1, 3};
    Record odd{0, "1", 0, "1?/25", "08:30"};
    // With no timestamp, the CSV field is empty and year_inferred is 0; JSON writes null.
    EXPECT_EQ(FormatRecord(RecordFormat::Csv, odd, day), ",0,1,0,1?/25,08:30,0\r\n");
    EXPECT_NE(FormatRecord(RecordFormat::Json, odd, day).find("\"timestamp\":null"),
              std::string::npos);
}

TEST(RecordFormats, OddCharactersFromTheTerminalStayIntact) {
    const CalendarDay day{2027, 1, 3};
    // A card field with a comma, a quote and a byte above 127.
    Record odd{0, "1,2\"3\xE9", 0, "12/25", "08:30"};
    // CSV quotes the field containing the comma and doubles the quote inside it; hst copies the
    // bytes unchanged, comma and all.
    EXPECT_EQ(FormatRecord(RecordFormat::Csv, odd, day),
              "2026-12-25T08:30:00,0,\"1,2\"\"3\xE9\",0,12/25,08:30,1\r\n");
    EXPECT_EQ(FormatRecord(RecordFormat::Hst, odd, day), "00 1,2\"3\xE9 0 12/25 08:30\r\n");
    // JSON carries the byte as the character of that code, in UTF-8.
    EXPECT_NE(FormatRecord(RecordFormat::Json, odd, day).find("\"card\":\"1,2\\\"3\xC3\xA9\""),
              std::string::npos);
}

TEST(NewOnly, ARecordHeldOnceIsLeftOutOnce) {
    std::string file = "00 1 1 12/25 08:30\r\n00 2 1 12/25 09:00\r\n";
    std::vector<std::string> download = {
        "00 1 1 12/25 08:30\r\n",  // in the file
        "00 1 1 12/25 08:30\r\n",  // the same clocking made twice: the second is new
        "00 2 1 12/25 09:00\r\n",  // in the file
        "00 3 1 12/25 10:00\r\n",  // new
    };
    // Each file line cancels one matching download line: the first "00 1" is cancelled, its repeat
    // is kept, "00 2" is cancelled and "00 3" is kept.
    EXPECT_EQ(NewLinesOnly(file, download),
              (std::vector<std::string>{"00 1 1 12/25 08:30\r\n", "00 3 1 12/25 10:00\r\n"}));
    // Line endings do not matter, nor a last line without one.
    EXPECT_EQ(NewLinesOnly("00 1 1 12/25 08:30\n00 3 1 12/25 10:00", download),
              (std::vector<std::string>{"00 1 1 12/25 08:30\r\n", "00 2 1 12/25 09:00\r\n"}));
    // An empty file cancels nothing, so the whole download is new.
    EXPECT_EQ(NewLinesOnly("", download), download);
}

// Only "yyyy/mm/dd hh:mm:ss" passes, with a real calendar day (2000/02/29 yes, 1999/02/29 no) and
// years from 1900 to 2099.
TEST(ClockText, OnlyRealDatesAndTimesPass) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1999/08/31 12:34:56", true},  {"2000/02/29 00:00:00", true},
        {"2099/12/31 23:59:59", true},  {"1999/02/29 12:00:00", false},
        {"1999/13/01 12:00:00", false}, {"1999/08/31 24:00:00", false},
        {"1999/08/31 12:60:00", false}, {"1999/08/31T12:34:56", false},
        {"1999/08/31 12:34", false},    {"1999-08-31 12:34:56", false},
        {"2100/01/01 00:00:00", false}, {"1899/12/31 23:59:59", false},
    };
    for (auto& c : cases) EXPECT_EQ(IsClockText(c.text), c.ok) << c.text;
}

TEST(IdPattern, EveryPlaceholderTakesTheTerminalNumber) {
    // Every `{id}` becomes the terminal number in two digits (3 gives "03"); text without the
    // placeholder is left as it is.
    EXPECT_EQ(ExpandIdPattern("/var/kelo/t{id}.hst", 3), "/var/kelo/t03.hst");
    EXPECT_EQ(ExpandIdPattern("{id}/{id}.hst", 12), "12/12.hst");
    EXPECT_EQ(ExpandIdPattern("plain.hst", 5), "plain.hst");
}

}  // namespace
}  // namespace kelo::cli
