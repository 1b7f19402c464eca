// The collect service's manners: rounds that keep their spacing when the wall
// clock changes, a store that goes away and comes back, what goes to standard
// output and what to standard error (with the priority journald reads), and
// a metrics file that cannot be written counted as a failure.

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include "CollectRig.h"
#include "CollectService.h"
#include "LocalTime.h"

namespace kelo::cli::test {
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

#ifdef KELO_SIM_PROGRAM

TEST(CollectService, AStoreThatCannotBeOpenedIsAFailedRoundNotTheEnd) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "0", "--records", "4"});
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\nmetrics_file = \"" +
                                  (dir / "kelo.prom") + "\"\n[schedule]\nevery = \"1s\"\n" +
                                  "[[line]]\ndevice = \"" + sim.Path() +
                                  "\"\nterminal = [{ number = 0, name = \"front\" }]\n");
    Service service({"collect", "--config", dir / "c.toml"}, dir / "service.log");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "front: 4 stored of 4, erased") && Contains(log, "front: 0 stored");
    })) << service.Log();
    // The store is gone: a folder stands where its file was.
    ASSERT_EQ(rename((dir / "s.db").c_str(), (dir / "away.db").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "s.db").c_str(), 0700), 0);
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "front: failed: store: ") &&
               Contains(log, "kelo collect: metrics not written: store: ");
    })) << service.Log();
    // The figures stay as they were, for the alerts to see them age.
    const std::string kept = ReadFile(dir / "kelo.prom");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Count(log, "kelo collect: metrics not written: store: ") >= 2;
    })) << service.Log();
    EXPECT_EQ(ReadFile(dir / "kelo.prom"), kept);
    // It is back: the rounds go on as before.
    ASSERT_EQ(rmdir((dir / "s.db").c_str()), 0);
    ASSERT_EQ(rename((dir / "away.db").c_str(), (dir / "s.db").c_str()), 0);
    const size_t before = service.Log().size();
    ASSERT_TRUE(service.LogShows([&](const std::string& log) {
        return Contains(log.substr(before), "front: 0 stored of 0");
    })) << service.Log();
    // The figures are written again (the round's time moves on).
    bool rewritten = false;
    for (int waited = 0; waited < 30000 && !rewritten; waited += 20) {
        rewritten = ReadFile(dir / "kelo.prom") != kept;
        usleep(20000);
    }
    EXPECT_TRUE(rewritten);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Exit(), 0) << service.Log();
    EXPECT_EQ(InStore(dir / "s.db", false).size(), 4u);
}

TEST(CollectService, SuccessesToOutputFailuresToErrorWithTheirPriorityInTheJournal) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "12"});
    // Terminal 5 is not on the line. The metrics folder does not exist.
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\nmetrics_file = \"" +
                                  (dir / "no-such-folder/kelo.prom") +
                                  "\"\n[policy]\nerase = false\n" + "[[line]]\ndevice = \"" +
                                  sim.Path() + "\"\nterminal = [{ number = 5 }, { number = 2 }]\n");
    const std::string failed = "terminal-05: nothing stored, failed: configuration read";
    const std::string metrics = "metrics not written: " + (dir / "no-such-folder/kelo.prom");
    const std::string stored = "terminal-02: 12 stored of 12, not erased";

    // At a terminal or from cron: plain lines, the failures on standard error.
    Outcome plain = Kelo({"collect", "--once", "--config", dir / "c.toml"});
    EXPECT_EQ(plain.status, 4) << plain.err;  // the worst: the metrics file
    EXPECT_EQ(plain.out.rfind(stored, 0), 0u) << plain.out;
    EXPECT_EQ(Count(plain.out, "\n"), 1u) << plain.out;
    EXPECT_EQ(plain.err.rfind(failed, 0), 0u) << plain.err;
    EXPECT_TRUE(Contains(plain.err, "\n" + metrics)) << plain.err;

    // --quiet: nothing when all goes well, so cron mails only the failures.
    Outcome quiet = Kelo({"--quiet", "collect", "--once", "--config", dir / "c.toml"});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, plain.err);

    // Where both streams are the journal (JOURNAL_STREAM names them), each
    // line begins with its priority.
    const std::string journal = dir / "journal";
    WriteFile(journal, "");
    struct stat st {};
    ASSERT_EQ(stat(journal.c_str(), &st), 0);
    ScopedEnv stream("JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    Service once({"collect", "--once", "--config", dir / "c.toml"}, journal);
    EXPECT_EQ(once.Exit(), 4);
    const std::string log = once.Log();
    EXPECT_TRUE(Contains(log, "<3>" + failed)) << log;
    EXPECT_TRUE(Contains(log, "<3>" + metrics)) << log;
    EXPECT_TRUE(Contains(log, "<6>terminal-02: 0 stored of 12, not erased")) << log;
}

#endif

}  // namespace
}  // namespace kelo::cli::test
