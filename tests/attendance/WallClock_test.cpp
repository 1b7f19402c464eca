// Wall-clock stamps and the real moments they are read as, around the
// clock changes of both hemispheres.

#include <gtest/gtest.h>

#include <stdexcept>

#include "attendance/WallClock.h"

namespace kelo::attendance {
namespace {

// A UTC time's wall-clock seconds are its seconds since the epoch.
int64_t Utc(const char* text) {
    // The parse result is dereferenced without a check, so this is used only with stamps that
    // parse.
    return *ParseWallClock(text);
}

// A stamp needs every field, with T between date and time, seconds, no zone suffix and no sign.
// Fields out of range are refused, and so is February 29 outside a leap year. Stamps before 1970
// give negative seconds. IsCalendarDay takes a bare date only.
TEST(WallClock, StampsThatAreNotTimesAreRefused) {
    EXPECT_EQ(ParseWallClock("1970-01-01T00:00:00"), 0);
    EXPECT_EQ(ParseWallClock("2028-02-29T23:59:59"), int64_t{1835481599});
    EXPECT_EQ(ParseWallClock("1969-12-31T23:59:59"), -1);
    for (const char* bad : {"", "2027-03-10", "2027-03-10 08:00:00", "2027-03-10T08:00",
                            "2027-02-29T08:00:00", "2027-13-01T08:00:00", "2027-00-10T08:00:00",
                            "2027-03-10T24:00:00", "2027-03-10T08:60:00", "2027-03-10T08:00:60",
                            "2027-03-1xT08:00:00", "2027-03-10T08:00:00Z", "+027-03-10T08:00:00"})
        EXPECT_FALSE(ParseWallClock(bad).has_value()) << bad;
    EXPECT_TRUE(IsCalendarDay("2028-02-29"));
    EXPECT_FALSE(IsCalendarDay("2027-02-29"));
    EXPECT_FALSE(IsCalendarDay("2027-03-10T00:00:00"));
}

// In the spring gap a skipped stamp reads as the moment of the change: Berlin 02:00 and 02:59 on
// March 28 both give 01:00 UTC, the same as 03:00. In the autumn repeat the earlier reading is
// taken: Berlin 02:00 on October 31 gives 00:00 UTC, two hours ahead, while 03:00 gives 02:00 UTC,
// one hour ahead.
TEST(WallClock, ClockChangesReadAsDocumented) {
    struct Case {
        const char* zone;
        const char* wall;
        const char* utc;
        WallReading reading;
    } cases[] = {
        {"Europe/Berlin", "2027-03-28T01:59:00", "2027-03-28T00:59:00", WallReading::Once},
        {"Europe/Berlin", "2027-03-28T02:00:00", "2027-03-28T01:00:00", WallReading::Skipped},
        {"Europe/Berlin", "2027-03-28T02:59:00", "2027-03-28T01:00:00", WallReading::Skipped},
        {"Europe/Berlin", "2027-03-28T03:00:00", "2027-03-28T01:00:00", WallReading::Once},
        {"Europe/Berlin", "2027-10-31T01:59:00", "2027-10-30T23:59:00", WallReading::Once},
        {"Europe/Berlin", "2027-10-31T02:00:00", "2027-10-31T00:00:00", WallReading::Repeated},
        {"Europe/Berlin", "2027-10-31T02:59:00", "2027-10-31T00:59:00", WallReading::Repeated},
        {"Europe/Berlin", "2027-10-31T03:00:00", "2027-10-31T02:00:00", WallReading::Once},
        {"Australia/Sydney", "2027-04-04T02:30:00", "2027-04-03T15:30:00", WallReading::Repeated},
        {"Australia/Sydney", "2027-04-04T03:00:00", "2027-04-03T17:00:00", WallReading::Once},
        {"Australia/Sydney", "2027-10-03T02:30:00", "2027-10-02T16:00:00", WallReading::Skipped},
        {"Australia/Sydney", "2027-10-03T03:00:00", "2027-10-02T16:00:00", WallReading::Once},
        {"UTC", "2027-10-31T02:30:00", "2027-10-31T02:30:00", WallReading::Once},
    };
    // One reader serves every case, so zones and dates mix in it.
    ZoneReader reader;
    for (const Case& c : cases) {
        const Moment m = reader.Read(c.zone, Utc(c.wall));
        EXPECT_EQ(m.seconds, Utc(c.utc)) << c.zone << " " << c.wall;
        EXPECT_EQ(m.reading, c.reading) << c.zone << " " << c.wall;
    }
}

// The reader keeps each zone's current offset for the stamps that follow;
// read in a run, zones mixed, it must give what a first reading gives.
TEST(WallClock, ARunOfStampsReadsAsEachStampAlone) {
    ZoneReader run;
    const int64_t from = Utc("2026-12-01T00:00:00"), to = Utc("2028-12-31T00:00:00");
    // 17 shares no factor with 60, so over two years the stamps fall on every minute of the hour
    // and land inside each gap and repeat. A fresh reader gives the reference reading for each
    // stamp.
    for (int64_t wall = from; wall < to; wall += 17 * 60) {
        for (const char* zone : {"Europe/Berlin", "Australia/Sydney", "America/New_York"}) {
            ZoneReader alone;
            const Moment a = alone.Read(zone, wall), b = run.Read(zone, wall);
            ASSERT_EQ(b.seconds, a.seconds) << zone << " " << wall;
            ASSERT_EQ(b.reading, a.reading) << zone << " " << wall;
        }
    }
}

// An empty zone name is refused like an unknown one, while "localtime" is accepted as a zone.
TEST(WallClock, UnknownZonesAreRefused) {
    ZoneReader reader;
    EXPECT_THROW(reader.Read("Mars/Olympus_Mons", 0), std::invalid_argument);
    EXPECT_THROW(reader.Read("", 0), std::invalid_argument);
    EXPECT_NO_THROW(reader.Read("localtime", 0));
}

}  // namespace
}  // namespace kelo::attendance
