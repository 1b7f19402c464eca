// Years for records that carry none, and the dates of records that do.

#include "store/YearInference.h"

#include <gtest/gtest.h>

namespace kelo::store {
namespace {

TEST(YearInference, LatestDateNotAfterTheDownload) {
    struct Case {
        const char* date;
        CivilDate downloaded;
        const char* want;  // "" for an unreadable date
        bool inferred;
    } cases[] = {
        {"01/02", {2025, 1, 3}, "2025-01-02T08:30:00", true},
        {"01/03", {2025, 1, 3}, "2025-01-03T08:30:00", true},  // the download's own day
        {"01/04", {2025, 1, 3}, "2024-01-04T08:30:00", true},  // the day after: a year back
        {"12/31", {2025, 1, 1}, "2024-12-31T08:30:00", true},
        {"02/29", {2024, 3, 1}, "2024-02-29T08:30:00", true},
        {"02/29", {2024, 2, 28}, "2020-02-29T08:30:00", true},  // not yet this leap day
        {"02/29", {2025, 6, 1}, "2024-02-29T08:30:00", true},
        {"02/29", {2100, 3, 1}, "2096-02-29T08:30:00", true},  // 2100 is no leap year
        {"02/28", {2025, 6, 1}, "2025-02-28T08:30:00", true},
        {"2019/12/31", {2025, 1, 3}, "2019-12-31T08:30:00", false},  // kept year as given
        {"2026/01/05", {2025, 1, 3}, "2026-01-05T08:30:00", false},  // even after the download
        {"1999/02/28", {2025, 1, 3}, "1999-02-28T08:30:00", false},
        {"2023/02/29", {2025, 1, 3}, "", false},
        {"13/01", {2025, 1, 3}, "", false},
        {"00/10", {2025, 1, 3}, "", false},
        {"04/31", {2025, 1, 3}, "", false},
        {"1a/05", {2025, 1, 3}, "", false},  // a field that is not digits
        {"", {2025, 1, 3}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        bool inferred = !c.inferred;
        EXPECT_EQ(ResolveTimestamp(c.date, "08:30", c.downloaded, &inferred), c.want);
        EXPECT_EQ(inferred, c.inferred);
    }
}

TEST(YearInference, UnreadableTimesGiveNoTimestamp) {
    for (const char* time : {"24:00", "08:60", "8:30", "08-30", "aa:bb", ""}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(ResolveTimestamp("2025/01/02", time, {2025, 1, 3}, nullptr), "");
    }
    EXPECT_EQ(ResolveTimestamp("2025/01/02", "23:59", {2025, 1, 3}, nullptr),
              "2025-01-02T23:59:00");
}

}  // namespace
}  // namespace kelo::store
