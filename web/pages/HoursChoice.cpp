/*
 * Turns an hours page's query into a checked period and a person filter, and turns a choice back
 * into a query. ParseHoursChoice checks both days and fills a missing end from the month of the
 * other day, or of today. It then counts days through DayNumber to refuse a period that runs
 * backward or is too long. HoursQuery writes a choice as the query that asks for it again.
 */
#include "web/pages/HoursChoice.h"

#include <chrono>
#include <tuple>

#include "readers/StoreChoice.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"

namespace kelo::web {

namespace {

// Divides the seconds of the day's midnight by 86400 to get a whole day count, so subtracting two
// results counts the days between them. Gives no result when the text is not a date.
std::optional<int64_t> DayNumber(const std::string& day) {
    const std::optional<int64_t> midnight = store::ParseCivilText(day + "T00:00:00");
    if (!midnight) return std::nullopt;
    return *midnight / 86400;
}

// The first and last day of the month of `day`, a "yyyy-mm-dd..." date.
std::pair<std::string, std::string> MonthOf(const std::string& day) {
    // The year and month of `day`, with month_day_last, give that month's last day, leap years
    // included: "2024-02-15" yields {"2024-02-01", "2024-02-29"}.
    const std::chrono::year_month_day_last last{
        std::chrono::year{std::stoi(day.substr(0, 4))},
        std::chrono::month_day_last{
            std::chrono::month{static_cast<unsigned>(std::stoi(day.substr(5, 2)))}}};
    const std::string month = day.substr(0, 8);
    const unsigned lastDay = static_cast<unsigned>(last.day());
    return {month + "01", month + std::to_string(lastDay)};
}

}  // namespace

HoursChoiceOrError ParseHoursChoice(const httplib::Request& request, const std::string& today) {
    HoursChoice choice;
    choice.filter.employee = request.get_param_value("employee");
    choice.filter.department = request.get_param_value("department");
    try {
        choice.from = cli::CheckedDay(request.get_param_value("from"), "from");
        choice.to = cli::CheckedDay(request.get_param_value("to"), "to");
    } catch (const cli::UsageError& e) {
        return {std::nullopt, e.what()};
    }
    // An empty day counts as not given. If neither day is given, the period is today's month. If
    // only `to` is given, the period starts on the first of its month (to=2024-03-20 gives
    // from=2024-03-01). If only `from` is given, the period ends on the last day of its month.
    if (choice.from.empty() && choice.to.empty()) {
        std::tie(choice.from, choice.to) = MonthOf(today);
    } else if (choice.from.empty()) {
        choice.from = choice.to.substr(0, 8) + "01";
    } else if (choice.to.empty()) {
        choice.to = MonthOf(choice.from).second;
    }
    const std::optional<int64_t> first = DayNumber(choice.from), last = DayNumber(choice.to);
    if (!first || !last) return {std::nullopt, "a day of the period is not a date"};
    if (*first > *last)
        return {std::nullopt,
                "the period begins (" + choice.from + ") after it ends (" + choice.to + ")"};
    // Both ends count: 2024-01-01 to 2024-12-31 is 366 days and is still allowed; one day more is
    // refused.
    if (*last - *first + 1 > kLongestHoursPeriod)
        return {std::nullopt, "a period of at most " + std::to_string(kLongestHoursPeriod) +
                                  " days, please (kelo report hours gives longer ones)"};
    return {choice, {}};
}

std::string HoursQuery(const HoursChoice& choice) {
    // The fields in the order of their names, written straight into one
    // text: the summary of everyone asks for one a person.
    std::string query;
    auto add = [&query](const char* name, const std::string& value) {
        if (!query.empty()) query += '&';
        query.append(name).append("=").append(httplib::detail::encode_query_param(value));
    };
    // Empty filter fields are left out, while from and to are always written, each value
    // URL-encoded.
    if (!choice.filter.department.empty()) add("department", choice.filter.department);
    if (!choice.filter.employee.empty()) add("employee", choice.filter.employee);
    add("from", choice.from);
    add("to", choice.to);
    return query;
}

}  // namespace kelo::web
