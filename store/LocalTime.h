#pragma once
// The computer's local wall-clock time as the store writes it: civil
// seconds (seconds since 1970-01-01 00:00:00 of the calendar, no zone) and
// "yyyy-mm-ddThh:mm:ss" texts, with the zone's name kept beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/YearInference.h"

namespace kelo::store {

int64_t CivilSeconds(const CivilDate& date, int hour, int minute, int second);
CivilDate CivilDay(int64_t civilSeconds);
// "yyyy-mm-ddThh:mm:ss".
std::string CivilText(int64_t civilSeconds);
// CivilText back to civil seconds; nothing when it is not a date and time.
std::optional<int64_t> ParseCivilText(std::string_view text);
// The computer's local time now.
int64_t LocalCivilNow();
// The terminal's "yyyy/mm/dd hh:mm:ss" in civil seconds; nothing when it is
// not a date and time.
std::optional<int64_t> ParseClockText(std::string_view text);
// The local time zone's name ("Europe/Berlin"): TZ, else the system's
// setting, else "localtime".
std::string LocalTimeZoneName();

}  // namespace kelo::store
