// The collect service's rounds in time: they keep their spacing when the
// wall clock changes (daylight-saving time), on a virtual clock.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "collector/CollectService.h"
#include "store/LocalTime.h"

namespace kelo::collector::test {
namespace {

// A computer's clocks in virtual time: the even clock counts the seconds
// since `startUtc`; the wall clock is the local time of the zone TZ names.
class VirtualClock : public ServiceClock {
  public:
    explicit VirtualClock(time_t startUtc) : utcMs_(static_cast<int64_t>(startUtc) * 1000) {}
    int64_t MonotonicMs() override { return utcMs_; }
    int64_t LocalCivilNow() override {
        const time_t now = static_cast<time_t>(utcMs_ / 1000);
        std::tm local{};
        localtime_r(&now, &local);
        return store::CivilSeconds({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                                   local.tm_hour, local.tm_min, local.tm_sec);
    }
    void Sleep(int64_t ms) override { utcMs_ += ms; }
    void Pass(int64_t ms) { utcMs_ += ms; }
    int64_t UtcSeconds() const { return utcMs_ / 1000; }

  private:
    int64_t utcMs_;
};

time_t Utc(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return timegm(&tm);
}

// The zone for the length of a test.
struct ScopedZone {
    explicit ScopedZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) before_ = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (before_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", before_.c_str(), 1);
        tzset();
    }
    std::string before_;
};

TEST(CollectService, RoundsKeepTheirTimesWhenDaylightSavingTimeChanges) {
    ScopedZone berlin("Europe/Berlin");
    const time_t fallBack = Utc(2025, 10, 26, 1, 0);    // 03:00 CEST becomes 02:00 CET
    const time_t springAhead = Utc(2025, 3, 30, 1, 0);  // 02:00 CET becomes 03:00 CEST
    CollectSchedule every15;
    every15.everySeconds = 15 * 60;
    CollectSchedule at0230;
    at0230.timesOfDay = {2 * 3600 + 30 * 60};
    struct Case {
        const char* name;
        const CollectSchedule& schedule;
        time_t start;
        int64_t hours;
        // Every round this long after the one before (every), or the local
        // times of the rounds after the first, to the minute (at).
        int64_t spacing;
        std::vector<std::string> localTimes;
    } cases[] = {
        {"every, the clock goes back", every15, fallBack - 3 * 3600 + 7 * 60, 6, 900, {}},
        {"every, the clock goes ahead", every15, springAhead - 3 * 3600 + 7 * 60, 6, 900, {}},
        {"at, the clock goes back",
         at0230,
         fallBack - 12 * 3600,
         48,
         0,
         {"2025-10-26T02:30", "2025-10-27T02:30"}},
        // 02:30 is skipped that night: the round comes as the clock passes it.
        {"at, the clock goes ahead",
         at0230,
         springAhead - 12 * 3600,
         48,
         0,
         {"2025-03-30T03:00", "2025-03-31T02:30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock(c.start);
        const int64_t end = static_cast<int64_t>(c.start) + c.hours * 3600;
        std::vector<int64_t> utc;
        std::vector<std::string> local;
        ServiceSteps steps;
        steps.stopRequested = [&] { return clock.UtcSeconds() >= end; };
        steps.round = [&] {
            utc.push_back(clock.UtcSeconds());
            local.push_back(store::CivilText(clock.LocalCivilNow()).substr(0, 16));
            clock.Pass(37 * 1000);  // a round takes its time
        };
        RunOnSchedule(clock, c.schedule, steps);
        ASSERT_GE(utc.size(), 2u);
        if (c.spacing) {
            EXPECT_EQ(utc.size(), static_cast<size_t>(c.hours * 3600 / c.spacing));
            for (size_t i = 1; i < utc.size(); ++i)
                EXPECT_EQ(utc[i] - utc[i - 1], c.spacing) << "before " << local[i];
        } else {
            EXPECT_EQ(std::vector<std::string>(local.begin() + 1, local.end()), c.localTimes);
        }
    }
}

}  // namespace
}  // namespace kelo::collector::test
