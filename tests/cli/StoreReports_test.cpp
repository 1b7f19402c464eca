// The export formats, from stored clockings, whatever bytes those hold.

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

TEST(StoreReports, ExportAsCsvAndJson) {
    auto c = At("0012,3", "2025-03-03T07:58");
    c.id = "d7-1";
    EXPECT_EQ(FormatExport(ExportFormat::Csv, {c}),
              "timestamp,terminal,number,card,key,terminal_date,terminal_time,year_inferred,"
              "possible_repeat,time_zone,employee,name,id\r\n"
              "2025-03-03T07:58:00,door,0,\"0012,3\",0,03/03,07:58,1,0,Europe/Berlin,,unknown,"
              "d7-1\r\n");
    auto unreadable = At("5", "");
    unreadable.row.record.date = "1a/03";
    unreadable.id = "d7-1";
    EXPECT_EQ(FormatExport(ExportFormat::Json, {unreadable}),
              "{\"timestamp\":null,\"terminal\":\"door\",\"number\":0,\"card\":\"5\",\"key\":0,"
              "\"terminal_date\":\"1a/03\",\"terminal_time\":\"\",\"year_inferred\":true,"
              "\"possible_repeat\":false,\"time_zone\":\"Europe/Berlin\",\"employee\":\"\","
              "\"name\":\"unknown\",\"id\":\"d7-1\"}\n");
}

// A cell that a spreadsheet would run as a formula is marked as text, in
// every text column of the CSV export; JSON keeps the bytes.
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
        // The holder's number and name are text cells too, and the id.
        clocking.id = c.card;
        const attendance::CardHolders holders({{c.card, c.card, c.card, "", "", ""}});
        const std::string csv = FormatExport(ExportFormat::Csv, {clocking}, holders);
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        EXPECT_EQ(row, "2025-03-03T07:58:00," + c.cell + ",0," + c.cell + ",0,03/03,07:58,1,0," +
                           c.cell + "," + c.cell + "," + c.cell + "," + c.cell + "\r\n");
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

}  // namespace
}  // namespace kelo::cli
