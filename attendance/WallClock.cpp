/*
 * Parses terminal stamps and dates into seconds or days since 1970-01-01, and turns a zone's wall
 * seconds into real moments with the date library. Read asks Find for the zone. Find keeps every
 * loaded zone in zones_ and its last hit in last_. Read then answers from that zone's cached span
 * of one offset, or else asks the library, and it caches the span only for a time that happens
 * once.
 */
#include "attendance/WallClock.h"

#include <date/tz.h>

#include <algorithm>
#include <stdexcept>

namespace kelo::attendance {

namespace {

constexpr int64_t kDay = 86400;

// Digits at [at, at + count), or -1.
int Digits(std::string_view text, size_t at, size_t count) {
    // The caller keeps [at, at + count) inside text; four digits give at most 9999, so value
    // cannot overflow.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Reads the "yyyy-mm-dd" at the front of a text that may go on, as ParseWallClock needs; ok()
// turns away dates such as 2027-02-30 or month 00. Example: "1970-01-02" gives 1.
std::optional<int64_t> DayNumber(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0) return std::nullopt;
    const date::year_month_day day{date::year{y}, date::month{static_cast<unsigned>(m)},
                                   date::day{static_cast<unsigned>(d)}};
    if (!day.ok()) return std::nullopt;
    return date::sys_days{day}.time_since_epoch().count();
}

}  // namespace

bool IsCalendarDay(std::string_view text) {
    return text.size() == 10 && DayNumber(text).has_value();
}

std::optional<int64_t> CalendarDayNumber(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    return DayNumber(text);
}

std::optional<int64_t> ParseWallClock(std::string_view text) {
    if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::optional<int64_t> day = DayNumber(text);
    const int h = Digits(text, 11, 2), m = Digits(text, 14, 2), s = Digits(text, 17, 2);
    if (!day || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    // Example: "1970-01-02T01:00:05" gives 1 * 86400 + 3600 + 5 = 90005.
    return *day * kDay + h * 3600 + m * 60 + s;
}

ZoneReader::Zone& ZoneReader::Find(std::string_view name) {
    if (last_ < zones_.size() && zones_[last_].name == name) return zones_[last_];
    for (last_ = 0; last_ < zones_.size(); ++last_)
        if (zones_[last_].name == name) return zones_[last_];
    // A new zone has from = to = 0, an empty span, so its first Read asks the library. The
    // push_back below may move zones_, which invalidates references returned by earlier Finds.
    Zone zone;
    zone.name = name;
    try {
        zone.zone = name == "localtime" ? date::current_zone() : date::locate_zone(name);
    } catch (const std::exception&) {
        throw std::invalid_argument("unknown time zone \"" + zone.name + "\"");
    }
    zones_.push_back(std::move(zone));
    last_ = zones_.size() - 1;
    return zones_.back();
}

Moment ZoneReader::Read(std::string_view name, int64_t wallSeconds) {
    Zone& zone = Find(name);
    if (wallSeconds >= zone.from && wallSeconds < zone.to)
        return {wallSeconds - zone.offset, WallReading::Once};

    using std::chrono::seconds;
    const date::local_seconds wall{seconds{wallSeconds}};
    const date::local_info info = zone.zone->get_info(wall);
    const int64_t offset = info.first.offset.count();
    switch (info.result) {
        case date::local_info::nonexistent:
            // For a gap, first is the span before it and its end is the moment of the change; the
            // cache is left as it was.
            return {info.first.end.time_since_epoch().count(), WallReading::Skipped};
        case date::local_info::ambiguous:
            // first is the earlier of the two spans, so subtracting its offset gives the first
            // occurrence.
            return {wallSeconds - offset, WallReading::Repeated};
        default:
            break;
    }
    // A day's margin on either side keeps every wall time in the span away
    // from the changes at its ends, whichever way they go.
    // The first and last spans of a zone may reach the ends of time.
    constexpr int64_t kFar = int64_t{1} << 50;
    const int64_t begin = std::max(info.first.begin.time_since_epoch().count(), -kFar);
    const int64_t end = std::min(info.first.end.time_since_epoch().count(), kFar);
    zone.offset = offset;
    // Adding the offset turns real moments into wall time: with offset 3600, from = begin + 3600 +
    // 86400. A span shorter than two days leaves from >= to, so nothing is cached.
    zone.from = begin + offset + kDay;
    zone.to = end + offset - kDay;
    return {wallSeconds - offset, WallReading::Once};
}

}  // namespace kelo::attendance
