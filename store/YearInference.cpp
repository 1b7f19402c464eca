/*
 * Turns a terminal's date and time texts into a timestamp text, taking a missing year from the
 * download's day. ResolveDate checks either layout against the calendar. ResolveTimestamp adds the
 * time check and writes the digits into a fixed template.
 */
#include "store/YearInference.h"

namespace kelo::store {

namespace {

bool ParseDigits(std::string_view text, int& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<ResolvedDate> ResolveDate(std::string_view text, CivilDate downloadDay) {
    int year = 0, month = 0, day = 0;
    if (text.size() == 10 && text[4] == '/' && text[7] == '/') {
        if (!ParseDigits(text.substr(0, 4), year) || !ParseDigits(text.substr(5, 2), month) ||
            !ParseDigits(text.substr(8, 2), day))
            return std::nullopt;
        if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
            return std::nullopt;
        return ResolvedDate{{year, month, day}, false};
    }
    if (text.size() != 5 || text[2] != '/' || !ParseDigits(text.substr(0, 2), month) ||
        !ParseDigits(text.substr(3, 2), day))
        return std::nullopt;
    // The day is checked against 2000, a leap year, so 02/29 passes before its year is known.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(2000, month)) return std::nullopt;
    year = downloadDay.year;
    // For a download on 2025/01/03, "12/30" first reads 2025-12-30, which is after the download,
    // so it becomes 2024. "01/02" stays in 2025.
    if (CivilDate{year, month, day} > downloadDay) --year;
    // February 29 steps back to a leap year. With the download on 2026/05/01, the year goes from
    // 2026 to 2025 to 2024.
    if (month == 2 && day == 29)
        while (!IsLeapYear(year)) --year;
    return ResolvedDate{{year, month, day}, true};
}

std::string ResolveTimestamp(std::string_view dateText, std::string_view timeText,
                             CivilDate downloadDay, bool* yearInferred) {
    // Cleared first, so a text refused below leaves it false.
    if (yearInferred) *yearInferred = false;
    auto date = ResolveDate(dateText, downloadDay);
    int hour = 0, minute = 0;
    if (!date || timeText.size() != 5 || timeText[2] != ':' ||
        !ParseDigits(timeText.substr(0, 2), hour) || !ParseDigits(timeText.substr(3, 2), minute) ||
        hour > 23 || minute > 59)
        return "";
    if (yearInferred) *yearInferred = date->yearInferred;
    // By hand: this runs for every clocking of a download.
    std::string text = "0000-00-00T00:00:00";
    // Writes a value's digits from the right into their place, so put(0, 2025, 4) fills "2025".
    // The seconds keep their "00".
    auto put = [&](size_t at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, date->date.year, 4);
    put(5, date->date.month, 2);
    put(8, date->date.day, 2);
    put(11, hour, 2);
    put(14, minute, 2);
    return text;
}

}  // namespace kelo::store
