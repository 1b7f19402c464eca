#pragma once
// Wall-clock times as the terminals stamp them ("yyyy-mm-ddThh:mm:ss",
// local to the zone stored beside them) and the real moments they stand for.
//
// Two readings are a choice, since the stamp alone cannot tell:
// - A time that happens twice (the hour the clocks go back in autumn) is
//   read as the first of the two, still in summer time.
// - A time that never happens (the hour the clocks skip in spring) is read
//   as the moment of the change, when the clocks went forward.
// Both readings keep the stamps' order: a later stamp is never an earlier
// moment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace kelo::attendance {

// Seconds since 1970-01-01 00:00:00 of the calendar, without a zone.
std::optional<int64_t> ParseWallClock(std::string_view text);
// A real date "yyyy-mm-dd".
bool IsCalendarDay(std::string_view text);
// Its days since 1970-01-01; nullopt for anything else.
std::optional<int64_t> CalendarDayNumber(std::string_view text);

enum class WallReading { Once, Repeated, Skipped };

struct Moment {
    int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
    WallReading reading = WallReading::Once;
};

// Reads wall-clock times of named zones; remembers the zones and the span
// of each zone's current offset, so that a run of stamps costs no search.
class ZoneReader {
  public:
    // Throws std::invalid_argument for a zone the system does not know.
    // "localtime" is the computer's own zone.
    Moment Read(std::string_view zone, int64_t wallSeconds);

  private:
    struct Zone {
        std::string name;
        const date::time_zone* zone = nullptr;
        // Wall times in [from, to) have the one offset, well away from a change.
        int64_t from = 0, to = 0, offset = 0;
    };
    Zone& Find(std::string_view name);

    std::vector<Zone> zones_;
    size_t last_ = 0;
};

}  // namespace kelo::attendance
