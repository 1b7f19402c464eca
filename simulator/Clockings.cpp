/*
 * Generates repeatable clockings for the simulator. A seeded generator draws a staff of distinct
 * card numbers. Working back one day at a time from the end, it skips weekends and gives each
 * present card an in, an out and sometimes a lunch break out and in. Each stamp is turned into
 * calendar fields, sorted by time, and only the newest count are kept.
 */
#include "simulator/Clockings.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "simulator/SeededRandom.h"
#include "simulator/Terminal.h"

namespace kelo::sim {

namespace {

struct Stamp {
    int64_t civil;
    Clocking record;
};

// Calendar fields come from setting a TerminalClock to the instant and reading it back.
Clocking At(const std::string& card, int key, int64_t civil) {
    TerminalClock clock;
    clock.Set(civil, 0);
    auto f = clock.Read(0);
    return Clocking{card, key, f.year, f.month, f.day, f.hour, f.minute};
}

}  // namespace

std::vector<Clocking> GenerateClockings(size_t count, int idLength, int64_t endCivil,
                                        uint64_t seed) {
    SeededRandom rng(seed);
    // With idLength 20 a card is two zeros followed by 18 drawn digits. The first drawn digit is 1
    // to 9, so the zero padding stays separate.
    const int significant = std::clamp(idLength, 1, 18);
    // Staff size is count/40+5, held between 5 and 200; a count of 1000 gives 30 cards.
    const size_t staffSize = std::clamp<size_t>(count / 40 + 5, 5, 200);
    std::vector<std::string> staff;
    while (staff.size() < staffSize) {
        std::string card(static_cast<size_t>(std::max(idLength, 1) - significant), '0');
        card += static_cast<char>('1' + rng.Between(0, 8));
        for (int i = 1; i < significant; ++i) card += static_cast<char>('0' + rng.Between(0, 9));
        if (std::find(staff.begin(), staff.end(), card) == staff.end()) staff.push_back(card);
    }

    std::vector<Stamp> stamps;
    // Floors toward the earlier day for negative times, so -1 second falls on day -1.
    const int64_t endDay = endCivil / 86400 - (endCivil < 0 && endCivil % 86400 ? 1 : 0);
    for (int64_t day = endDay; stamps.size() < count; --day) {
        // Weekends stay quiet (1970-01-01 was a Thursday).
        int weekday = static_cast<int>(((day + 4) % 7 + 7) % 7);  // 0 Sunday
        if (weekday == 0 || weekday == 6) continue;
        for (const std::string& card : staff) {
            // Every draw comes from one generator in a fixed order, which makes the same seed give
            // the same clockings.
            if (rng.Between(0, 19) == 0) continue;  // away today
            // In is 07:30 plus up to 75 minutes, and out is 16:30 plus up to 120. The lunch break
            // starts at 12:00 plus up to 30 minutes and lasts 25 to 45 minutes.
            int64_t in = day * 86400 + 7 * 3600 + 30 * 60 + rng.Between(0, 75) * 60;
            int64_t breakOut = day * 86400 + 12 * 3600 + rng.Between(0, 30) * 60;
            int64_t breakIn = breakOut + rng.Between(25, 45) * 60;
            int64_t out = day * 86400 + 16 * 3600 + 30 * 60 + rng.Between(0, 120) * 60;
            const bool lunch = rng.Between(0, 2) == 0;
            for (auto [key, at] : {std::pair{0, in}, std::pair{2, breakOut}, std::pair{3, breakIn},
                                   std::pair{1, out}}) {
                if ((key == 2 || key == 3) && !lunch) continue;
                // Stamps at or after endCivil are dropped, so the last one kept is before the end.
                if (at < endCivil) stamps.push_back({at, At(card, key, at)});
            }
        }
    }
    // The sort is stable, so stamps at the same second keep the order they were generated in.
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const Stamp& a, const Stamp& b) { return a.civil < b.civil; });
    std::vector<Clocking> out;
    out.reserve(count);
    // The day loop stops only once stamps holds at least count entries, so the subtraction cannot
    // wrap. The slice keeps the newest count stamps.
    for (size_t i = stamps.size() - count; i < stamps.size(); ++i) out.push_back(stamps[i].record);
    return out;
}

}  // namespace kelo::sim
