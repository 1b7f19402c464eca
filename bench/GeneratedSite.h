#pragma once
// A generated site: 32 terminals, 1 920 people, four clockings a working
// day (day, night, split and late shifts, with double taps, missing outs,
// possible repeats and unknown cards sprinkled in), handed over one clocking
// at a time in the order of their times. The hours benchmark feeds them to
// the computation, the web benchmark writes them to a store.

#include <date/date.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "attendance/CardHolders.h"
#include "attendance/Clocking.h"

namespace kelo::bench {

constexpr int kPeople = 1920;
constexpr int kTerminals = 32;
constexpr int kVisitorCards = 20;
constexpr int64_t kDay = 86400;

struct Span {
    const char* name;
    date::year_month_day from, to;
};
inline const Span kMonth{"month", date::year{2027} / 3 / 1, date::year{2027} / 3 / 31};
inline const Span kYear{"year", date::year{2027} / 1 / 1, date::year{2027} / 12 / 31};

inline uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 2654435761u ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

inline std::string Iso(date::year_month_day day) {
    return date::format("%F", day);
}

// The site: who holds which card, and the clockings of a span in the order
// of their times, generated a day at a time.
class Site {
  public:
    Site() {
        std::vector<attendance::CardHolder> rows;
        for (int i = 0; i < kPeople; ++i) {
            cards_.push_back(std::to_string(100000 + i));
            // A few visitors' cards that nobody holds.
            unknownCards_.push_back(std::to_string(900000 + i % kVisitorCards));
            rows.push_back({cards_.back(), "E" + std::to_string(10000 + i),
                            "Person " + std::to_string(i), "D" + std::to_string(i % 12), "", ""});
        }
        for (int t = 0; t < kTerminals; ++t)
            terminals_.push_back("terminal-" + std::string(t < 10 ? "0" : "") + std::to_string(t));
        holders_ = attendance::CardHolders(std::move(rows));
    }

    const attendance::CardHolders& Holders() const { return holders_; }

    // Calls `take` with each clocking of the span's shifts, and of those of
    // the day before it (a night shift reaches into the span's first day).
    template <typename Take>
    void Generate(const Span& span, Take&& take) {
        const int64_t first = date::sys_days{span.from}.time_since_epoch().count() - 1;
        const int64_t last = date::sys_days{span.to}.time_since_epoch().count();
        attendance::Clocking c;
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
    attendance::CardHolders holders_;
    std::vector<Pending> pending_;
};

}  // namespace kelo::bench
