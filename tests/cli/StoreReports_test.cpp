// The daily report and the export formats, from stored clockings, whatever
// bytes those hold.

#include "readers/StoreReports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelo::cli {
namespace {

store::StoredClocking At(const std::string& card, const std::string& stamp, bool repeat = false) {
    store::StoredClocking c;
    c.terminal = "door";
    if (!stamp.empty())
        c.row.record = {card, 0, stamp.substr(5, 2) + "/" + stamp.substr(8, 2),
                        stamp.substr(11, 5)};
    c.row.record.card = card;
    c.row.timestamp = stamp.empty() ? "" : stamp + ":00";
    c.row.yearInferred = true;
    c.row.possibleRepeat = repeat;
    c.timeZone = "Europe/Berlin";
    return c;
}

TEST(StoreReports, DailyRowsPerCardAndDay) {
    const std::vector<store::StoredClocking> all = {
        At("7", "2025-03-03T17:45"),       At("7", "2025-03-03T07:58"),  // out of order
        At("7", "2025-03-03T12:00"),       At("9", "2025-03-03T08:10"),
        At("7", "2025-03-04T23:59"),        // the next day apart
        At("9", "2025-03-03T18:30", true),  // for review only
        At("8", "2025-03-05T09:00", true),  // a day only to review
    };
    auto rows = DailyRows(all);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(DailyCsv(rows),
              "date,card,first,last,clockings,span_minutes,to_review\r\n"
              "2025-03-03,7,07:58,17:45,3,587,0\r\n"
              "2025-03-03,9,08:10,08:10,1,0,1\r\n"
              "2025-03-04,7,23:59,23:59,1,0,0\r\n"
              "2025-03-05,8,,,0,0,1\r\n");
    EXPECT_EQ(DailyTable({rows[0]}),
              "Date        Card  First  Last   Clockings  Span  To review\n"
              "2025-03-03  7     07:58  17:45  3          9:47\n");
}

TEST(StoreReports, ExportAsCsvAndJson) {
    auto c = At("0012,3", "2025-03-03T07:58");
    EXPECT_EQ(FormatExport(ExportFormat::Csv, {c}),
              "timestamp,terminal,number,card,key,terminal_date,terminal_time,year_inferred,"
              "possible_repeat,time_zone\r\n"
              "2025-03-03T07:58:00,door,0,\"0012,3\",0,03/03,07:58,1,0,Europe/Berlin\r\n");
    auto unreadable = At("5", "");
    unreadable.row.record.date = "1a/03";
    EXPECT_EQ(FormatExport(ExportFormat::Json, {unreadable}),
              "{\"timestamp\":null,\"terminal\":\"door\",\"number\":0,\"card\":\"5\",\"key\":0,"
              "\"terminal_date\":\"1a/03\",\"terminal_time\":\"\",\"year_inferred\":true,"
              "\"possible_repeat\":false,\"time_zone\":\"Europe/Berlin\"}\n");
}

// A cell that a spreadsheet would run as a formula is marked as text, in
// every text column of both CSV outputs; JSON keeps the bytes.
TEST(StoreReports, CsvCellsAreNeverFormulas) {
    struct Case {
        std::string card;
        std::string cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"12=3", "12=3"},  // only a leading sign counts
        {"0012", "0012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        auto clocking = At(c.card, "2025-03-03T07:58");
        clocking.terminal = c.card;
        clocking.timeZone = c.card;
        const std::string csv = FormatExport(ExportFormat::Csv, {clocking});
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        EXPECT_EQ(row, "2025-03-03T07:58:00," + c.cell + ",0," + c.cell + ",0,03/03,07:58,1,0," +
                           c.cell + "\r\n");
        const std::string daily = DailyCsv(DailyRows({clocking}));
        EXPECT_EQ(daily.substr(daily.find("\r\n") + 2),
                  "2025-03-03," + c.cell + ",07:58,07:58,1,0,0\r\n");
        const auto json = nlohmann::json::parse(FormatExport(ExportFormat::Json, {clocking}));
        EXPECT_EQ(json["card"], c.card);
    }
}

// JSON holds every byte a store can hold: the terminal's bytes (stored as
// the UTF-8 of their Latin-1 characters) come out as those characters, NUL
// and control bytes escaped; a byte that is not UTF-8 (other software's)
// comes out as the character of its value, never as an abort.
TEST(StoreReports, JsonCarriesEveryByte) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string card;
        std::string json;  // the card as the JSON line writes it
    } cases[] = {
        {"Nul",
         "12\0"s
         "45",
         "\"12\\u000045\""},
        {"Controls", "\x01\x1b[2J\x7f", "\"\\u0001\\u001b[2J\x7f\""},
        {"Latin1AsUtf8", "Zo\xc3\xab", "\"Zo\xc3\xab\""},
        {"NotUtf8", "Zo\xeb\xff", "\"Zo\xc3\xab\xc3\xbf\""},
        {"CutSequence", "\xe2\x82", "\"\xc3\xa2\xc2\x82\""},
        {"Surrogate", "\xed\xa0\x80", "\"\xc3\xad\xc2\xa0\xc2\x80\""},
        {"Overlong", "\xc0\xaf", "\"\xc3\x80\xc2\xaf\""},
        {"FourBytes", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clocking = At(c.card, "2025-03-03T07:58");
        std::string line;
        ASSERT_NO_THROW(line = FormatExport(ExportFormat::Json, {clocking}));
        EXPECT_NE(line.find("\"card\":" + c.json + ","), std::string::npos) << line;
        EXPECT_TRUE(nlohmann::json::accept(line));
        // CSV gives the bytes back as they are.
        const std::string csv = FormatExport(ExportFormat::Csv, {clocking});
        EXPECT_NE(csv.find("," + c.card + ","), std::string::npos);
    }
}

// A timestamp that is not one (other software wrote the row) leaves its
// clocking out of the daily report rather than ending it.
TEST(StoreReports, DailyRowsLeaveOutWhatIsNotATimestamp) {
    std::vector<store::StoredClocking> all = {At("7", "2025-03-03T07:58")};
    for (const char* odd : {"2025-03-03Txx:yy:00", "2025-03-03T07", "2025-03-03T07:5", "garbage",
                            "2025-03-03 07:58:00", "\xff\xfe", ""}) {
        auto c = At("7", "2025-03-03T17:00");
        c.row.timestamp = odd;
        all.push_back(c);
    }
    std::vector<DailyRow> rows;
    ASSERT_NO_THROW(rows = DailyRows(all));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].clockings, 1);
    EXPECT_EQ(rows[0].first, "07:58");
}

}  // namespace
}  // namespace kelo::cli
