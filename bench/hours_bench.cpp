// Working hours over a generated site (GeneratedSite.h), fed one clocking
// at a time in the order of their times, as a reader of the store would
// feed them.
//
//   kelo-hours-bench [Google Benchmark options]
//
// - A month (March 2027, about 160 000 clockings) and a year (2027, about
//   1.9 million): time of the whole run, generation included, and the
//   generation alone.
// - Peak heap: the most memory held at once during a run, counted by this
//   program's own operator new; it must not grow with the span.
// Prints Google Benchmark's lines, then the table; reports, never fails on
// a missed target.

#include <benchmark/benchmark.h>
#include <date/date.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "GeneratedSite.h"
#include "attendance/HoursComputation.h"

// Live and peak heap bytes of the whole program.
namespace {
std::atomic<size_t> liveBytes{0}, peakBytes{0};

void* Allocate(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = liveBytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (!p) return;
    liveBytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}

namespace {

using namespace kelo::attendance;
using namespace kelo::bench;

Site& TheSite() {
    static Site site;
    return site;
}

struct Result {
    double seconds = 1e30;  // the best run
    int64_t clockings = 0, days = 0;
    size_t peakHeap = 0;
};
std::map<std::string, Result>& Results() {
    static std::map<std::string, Result> results;
    return results;
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Generate(benchmark::State& state, const Span* span) {
    Result& r = Results()[std::string("generate ") + span->name];
    for (auto _ : state) {
        int64_t n = 0;
        const double t0 = Now();
        TheSite().Generate(*span, [&](const Clocking& c) {
            benchmark::DoNotOptimize(c.timestamp.data());
            ++n;
        });
        r.seconds = std::min(r.seconds, Now() - t0);
        r.clockings = n;
    }
    state.counters["clockings"] = static_cast<double>(r.clockings);
}

void Hours(benchmark::State& state, const Span* span) {
    Result& r = Results()[std::string("hours ") + span->name];
    KeyMeanings keys =
        ReadKeyMeanings({{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}})
            .meanings;
    HoursOptions options;
    options.from = Iso(span->from);
    options.to = Iso(span->to);
    for (auto _ : state) {
        const size_t heapBefore = liveBytes.load();
        peakBytes.store(heapBefore);
        int64_t n = 0, days = 0;
        const double t0 = Now();
        {
            HoursComputation hours(TheSite().Holders(), keys, options, [&](const DayHours& d) {
                benchmark::DoNotOptimize(d.workedMinutes);
                ++days;
            });
            TheSite().Generate(*span, [&](const Clocking& c) {
                hours.Add(c);
                ++n;
            });
            benchmark::DoNotOptimize(hours.Finish());
        }
        r.seconds = std::min(r.seconds, Now() - t0);
        r.clockings = n;
        r.days = days;
        r.peakHeap = std::max(r.peakHeap, peakBytes.load() - heapBefore);
    }
    state.counters["clockings"] = static_cast<double>(r.clockings);
    state.counters["days"] = static_cast<double>(r.days);
    state.counters["peak_heap_MB"] = static_cast<double>(r.peakHeap) / 1e6;
}

BENCHMARK_CAPTURE(Generate, month, &kMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Generate, year, &kYear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Hours, month, &kMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Hours, year, &kYear)->Unit(benchmark::kMillisecond)->Iterations(1);

void Table() {
    const double mb = 1e6;
    for (const Span* span : {&kMonth, &kYear}) {
        const auto hours = Results().find(std::string("hours ") + span->name);
        const auto generate = Results().find(std::string("generate ") + span->name);
        if (hours == Results().end()) continue;
        const Result& h = hours->second;
        const double target = span == &kMonth ? 1 : 10;
        std::string result = Fmt("%.2f s, %.0f clockings, %.0f days", h.seconds,
                                 static_cast<double>(h.clockings), static_cast<double>(h.days));
        if (generate != Results().end())
            result += Fmt(" (generating the clockings: %.2f s of it)", generate->second.seconds);
        Add(std::string("hours, a ") + span->name + " of 32 terminals and 1 920 people", result,
            Fmt("< %.0f s", target), h.seconds < target);
    }
    const auto month = Results().find("hours month"), year = Results().find("hours year");
    if (month != Results().end() && year != Results().end()) {
        const double m = static_cast<double>(month->second.peakHeap) / mb;
        const double y = static_cast<double>(year->second.peakHeap) / mb;
        // Flat: twelve times the clockings, hardly more memory.
        Add("peak heap of the computation and its generator, month / year",
            Fmt("%.1f MB / %.1f MB", m, y), "flat: year < 1.2 x month", y < 1.2 * m);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    Add("peak resident size of this program",
        Fmt("%.0f MB", static_cast<double>(u.ru_maxrss) / 1024));
    Print();
}

}  // namespace

// The zone database is read once, at the first clocking: its memory is
// shown apart, not charged to the first run.
void LoadZones() {
    const size_t before = liveBytes.load();
    HoursComputation hours(TheSite().Holders(), {}, {}, [](const DayHours&) {});
    hours.Add(Clocking{"2027-01-01T00:00:00", "Europe/Berlin", "1", 0, "", "1", false});
    Add("the time zone database, read once",
        Fmt("%.1f MB", static_cast<double>(liveBytes.load() - before) / 1e6));
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LoadZones();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    Table();
    return 0;
}
