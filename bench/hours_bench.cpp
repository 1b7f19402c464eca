// Working hours over a generated site: 32 terminals, 1 920 people, four
// clockings a working day (day, night, split and late shifts, with double
// taps, missing outs, possible repeats and unknown cards sprinkled in),
// fed one clocking at a time in the order of their times, as a reader of
// the store would feed them.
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

constexpr int kPeople = 1920;
constexpr int kTerminals = 32;
constexpr int kVisitorCards = 20;
constexpr int64_t kDay = 86400;

struct Span {
    const char* name;
    date::year_month_day from, to;
};
const Span kMonth{"month", date::year{2027} / 3 / 1, date::year{2027} / 3 / 31};
const Span kYear{"year", date::year{2027} / 1 / 1, date::year{2027} / 12 / 31};

uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

std::string Iso(date::year_month_day day) {
    return date::format("%F", day);
}

// The site: who holds which card, and the clockings of a span in the order
// of their times, generated a day at a time.
class Site {
  public:
    Site() {
        std::vector<CardHolder> rows;
        for (int i = 0; i < kPeople; ++i) {
            cards_.push_back(std::to_string(100000 + i));
            // A few visitors' cards that nobody holds.
            unknownCards_.push_back(std::to_string(900000 + i % kVisitorCards));
            rows.push_back({cards_.back(), "E" + std::to_string(10000 + i),
                            "Person " + std::to_string(i), "D" + std::to_string(i % 12), "", ""});
        }
        for (int t = 0; t < kTerminals; ++t)
            terminals_.push_back("terminal-" + std::string(t < 10 ? "0" : "") + std::to_string(t));
        holders_ = CardHolders(std::move(rows));
    }

    const CardHolders& Holders() const { return holders_; }

    // Calls `take` with each clocking of the span's shifts, and of those of
    // the day before it (a night shift reaches into the span's first day).
    template <typename Take>
    void Generate(const Span& span, Take&& take) {
        const int64_t first = date::sys_days{span.from}.time_since_epoch().count() - 1;
        const int64_t last = date::sys_days{span.to}.time_since_epoch().count();
        Clocking c;
        c.timeZone = "Europe/Berlin";
        c.timestamp.assign(19, '0');
        int64_t id = 0;
        auto emitUpTo = [&](int64_t wallLimit) {
            std::sort(pending_.begin(), pending_.end());
            size_t n = 0;
            for (; n < pending_.size() && pending_[n].wall < wallLimit; ++n) {
                const Pending& p = pending_[n];
                Format(p.wall, c.timestamp);
                c.card = p.unknown ? unknownCards_[static_cast<size_t>(p.person)]
                                   : cards_[static_cast<size_t>(p.person)];
                c.key = p.key;
                c.terminal = terminals_[static_cast<size_t>(p.person % kTerminals)];
                c.id = ++id;
                c.possibleRepeat = p.flagged;
                take(c);
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(n));
        };
        for (int64_t day = first; day <= last; ++day) {
            Shifts(day);
            emitUpTo((day + 1) * kDay);
        }
        emitUpTo(INT64_MAX);
    }

  private:
    struct Pending {
        int64_t wall;
        int person;
        int key;
        bool flagged, unknown;
        bool operator<(const Pending& o) const {
            return wall != o.wall       ? wall < o.wall
                   : person != o.person ? person < o.person
                                        : key < o.key;
        }
    };

    void Shifts(int64_t day) {
        const date::weekday weekday{date::sys_days{date::days{day}}};
        if (weekday == date::Saturday || weekday == date::Sunday) return;
        for (int i = 0; i < kPeople; ++i) {
            const uint32_t h = Mix(static_cast<uint32_t>(i), static_cast<uint32_t>(day));
            if (h % 100 < 5) continue;  // away
            const int64_t jitter = static_cast<int64_t>(h >> 8) % 19 * 60 - 9 * 60;
            const int64_t at = day * kDay + jitter;
            const uint32_t kind = Mix(static_cast<uint32_t>(i), 7) % 100;
            // Minutes from midnight of the in, break-out, break-in and out
            // (or in, out, in, out of a split shift).
            int64_t m[4];
            int keys[4] = {1, 3, 4, 2};
            if (kind < 70) {
                m[0] = 7 * 60, m[1] = 12 * 60, m[2] = 12 * 60 + 30, m[3] = 16 * 60;
            } else if (kind < 85) {
                m[0] = 22 * 60, m[1] = 26 * 60, m[2] = 26 * 60 + 30, m[3] = 30 * 60;
            } else if (kind < 95) {
                m[0] = 6 * 60, m[1] = 10 * 60, m[2] = 16 * 60, m[3] = 20 * 60;
                keys[1] = 2, keys[2] = 1;
            } else {
                m[0] = 14 * 60, m[1] = 18 * 60, m[2] = 18 * 60 + 30, m[3] = 22 * 60;
            }
            const uint32_t odd = (h >> 16) % 1000;
            const bool unknown = odd >= 995;
            for (int k = 0; k < 4; ++k) {
                if (k == 3 && odd < 5) continue;  // a missing out
                pending_.push_back({at + m[k] * 60, i, keys[k], false, unknown});
            }
            if (odd >= 5 && odd < 15)
                pending_.push_back({at + m[0] * 60 + 60, i, 1, false, unknown});
            if (odd >= 15 && odd < 18) pending_.push_back({at + m[3] * 60, i, 2, true, unknown});
        }
    }

    // Wall-clock seconds as "yyyy-mm-ddThh:mm:ss", into a text of 19.
    static void Format(int64_t wall, std::string& out) {
        const int64_t day = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
        const int64_t s = wall - day * kDay;
        const date::year_month_day ymd{date::sys_days{date::days{day}}};
        auto put = [&](size_t at, unsigned value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
        out[4] = '-';
        put(5, static_cast<unsigned>(ymd.month()), 2);
        out[7] = '-';
        put(8, static_cast<unsigned>(ymd.day()), 2);
        out[10] = 'T';
        put(11, static_cast<unsigned>(s / 3600), 2);
        out[13] = ':';
        put(14, static_cast<unsigned>(s / 60 % 60), 2);
        out[16] = ':';
        put(17, static_cast<unsigned>(s % 60), 2);
    }

    std::vector<std::string> cards_, unknownCards_, terminals_;
    CardHolders holders_;
    std::vector<Pending> pending_;
};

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
    hours.Add({"2027-01-01T00:00:00", "Europe/Berlin", "1", 0, "", 0, false});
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
