// The web console over a year of a 32-terminal site (SiteStore.h: about
// 1.9 million clockings, a download every 15 minutes per terminal).
//
//   kelo-web-bench [--keep STORE-FILE]
//
// - The store's work behind the pages, in this process: the terminals'
//   status, their recent downloads, the push status of each destination,
//   a month's hours of everyone.
// With --keep the store is written to that file once and read from it on
// later runs. Prints a table; reports, never fails on a missed target.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "SiteStore.h"
#include "readers/HoursRun.h"
#include "store/SqliteStore.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Median and worst of `times` runs, in milliseconds.
struct Timing {
    double median = 0, worst = 0;
};
Timing Time(int times, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        const double t0 = NowMs();
        run();
        ms.push_back(NowMs() - t0);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void AddTiming(const std::string& measure, const Timing& t, double targetMs) {
    Add(measure, Fmt("median %.1f ms, worst %.1f ms", t.median, t.worst),
        Fmt("< %.0f ms", targetMs), t.worst < targetMs);
}

// A month of everyone's hours, as the hours page works it out: the days
// counted, nothing written.
class DayCount : public cli::HoursSink {
  public:
    void Day(const attendance::DayHours&) override { ++days; }
    void WriteBefore(const std::string&) override {}
    void Finish(const std::vector<attendance::PeriodTotals>&) override {}
    int64_t days = 0;
};

int64_t MonthOfHours(store::StoreBackend& store) {
    attendance::KeyMeanings keys =
        attendance::ReadKeyMeanings(
            {{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}})
            .meanings;
    attendance::HoursOptions options;
    options.from = "2027-03-01";
    options.to = "2027-03-31";
    DayCount count;
    cli::ComputeHours(store, keys, options, count);
    return count.days;
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/kelo-web-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

}  // namespace

int main(int argc, char** argv) {
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--keep") keep = argv[i + 1];
    Folder dir;
    const std::string path = keep.empty() ? dir.path + "/attendance.db" : keep;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        Site site;
        const double t0 = NowMs();
        const SiteStoreFigures f = WriteSiteYear(site, path);
        Add("the year's store, written",
            Fmt("%.2f M clockings, %.2f M downloads, %.0f s",
                static_cast<double>(f.clockings) / 1e6, static_cast<double>(f.downloads) / 1e6,
                (NowMs() - t0) / 1000));
    }

    store::SqliteStore store(path, store::StoreAccess::ReadOnly);
    AddTiming("store: terminals' status", Time(5, [&] { store.Status(); }), 100);
    AddTiming("store: 5 recent downloads per terminal", Time(5, [&] { store.RecentDownloads(5); }),
              100);
    for (const char* destination : {kBehindDestination, kNeverPushedDestination})
        AddTiming(std::string("store: push status, ") + destination,
                  Time(5, [&] { store.PushStatusOf(destination); }), 100);
    int64_t read = 0;
    AddTiming("store: a month's clockings read (35 days)",
              Time(5,
                   [&] {
                       read = 0;
                       store.EachClocking({"2027-02-27", "2027-04-02", "", ""},
                                          [&read](const store::StoredClocking&) { ++read; });
                   }),
              100);
    Add("  (clockings read)", Fmt("%.0f", static_cast<double>(read)));
    int64_t days = 0;
    AddTiming("store: a month's hours of everyone", Time(5, [&] { days = MonthOfHours(store); }),
              100);
    Add("  (working days in that month)", Fmt("%.0f", static_cast<double>(days)));
    Print();
    return 0;
}
