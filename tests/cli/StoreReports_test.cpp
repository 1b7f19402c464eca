// The daily report and the export formats, from stored clockings.

#include "StoreReports.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelo::cli
