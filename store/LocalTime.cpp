/*
 * Converts between calendar dates and civil seconds (the epoch day's count times 86400 plus the
 * time of day, with no zone), and writes and reads the store's two text forms. CivilSeconds and
 * CivilDay are inverses built on the same March-based day count. CivilText splits a second count
 * into its day and the seconds left over, and both parsers share ParseWith. The rest reads the
 * local clock and the zone's name.
 */
#include "store/LocalTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace kelo::store {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
    // Counting years from March puts the leap day last, so January and February belong to the year
    // before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes the epoch day zero: there y is 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 * 146097 + 135080 is exactly 719468.
    return era * 146097 + doe - 719468;
}

}  // namespace

int64_t CivilSeconds(const CivilDate& date, int hour, int minute, int second) {
    return DaysFromCivil(date.year, date.month, date.day) * 86400 + hour * 3600 + minute * 60 +
           second;
}

CivilDate CivilDay(int64_t civil) {
    // This is floor division, so a negative count lands on the day before: -1 second gives day -1,
    // not day 0.
    int64_t z = (civil >= 0 ? civil : civil - 86399) / 86400 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

std::string CivilText(int64_t civil) {
    const CivilDate day = CivilDay(civil);
    int64_t rest = civil - CivilSeconds(day, 0, 0, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", day.year, day.month, day.day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

int64_t LocalCivilNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilSeconds({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

namespace {

std::optional<int64_t> ParseWith(const char* format, std::string_view text) {
    int y, mo, d, h, mi, s;
    char tail;
    // The trailing %c makes any text after the seconds a seventh match, so such input is refused.
    if (std::sscanf(std::string(text).c_str(), format, &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return std::nullopt;
    return CivilSeconds({y, mo, d}, h, mi, s);
}

}  // namespace

std::optional<int64_t> ParseClockText(std::string_view text) {
    return ParseWith("%4d/%2d/%2d %2d:%2d:%2d%c", text);
}

std::optional<int64_t> ParseCivilText(std::string_view text) {
    return ParseWith("%4d-%2d-%2dT%2d:%2d:%2d%c", text);
}

std::string LocalTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file >> name && !name.empty()) return name;
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    // Nine skips the characters of "zoneinfo/" itself.
    if (auto at = target.find("zoneinfo/"); !ec && at != std::string::npos)
        return target.substr(at + 9);
    return "localtime";
}

}  // namespace kelo::store
