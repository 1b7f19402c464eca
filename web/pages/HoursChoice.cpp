#include "web/pages/HoursChoice.h"

#include "readers/StoreChoice.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"

namespace kelo::web {

namespace {

std::optional<int64_t> DayNumber(const std::string& day) {
    const std::optional<int64_t> midnight = store::ParseCivilText(day + "T00:00:00");
    if (!midnight) return std::nullopt;
    return *midnight / 86400;
}

// The first and last day of the month of `today`.
std::pair<std::string, std::string> MonthOf(const std::string& today) {
    const std::string first = today.substr(0, 8) + "01";
    const std::string nextMonth =
        store::CivilText(*store::ParseCivilText(first + "T00:00:00") + 32 * 86400).substr(0, 8) +
        "01";
    const std::string last =
        store::CivilText(*store::ParseCivilText(nextMonth + "T00:00:00") - 86400).substr(0, 10);
    return {first, last};
}

}  // namespace

HoursChoiceOrError ParseHoursChoice(const httplib::Request& request, const std::string& today) {
    HoursChoice choice;
    choice.filter.employee = request.get_param_value("employee");
    choice.filter.department = request.get_param_value("department");
    const auto [monthFirst, monthLast] = MonthOf(today);
    try {
        choice.from = cli::CheckedDay(request.get_param_value("from"), "from");
        choice.to = cli::CheckedDay(request.get_param_value("to"), "to");
    } catch (const cli::UsageError& e) {
        return {std::nullopt, e.what()};
    }
    if (choice.from.empty() && choice.to.empty()) {
        choice.from = monthFirst;
        choice.to = monthLast;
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
    if (*last - *first + 1 > kLongestHoursPeriod)
        return {std::nullopt, "a period of at most " + std::to_string(kLongestHoursPeriod) +
                                  " days, please (kelo report hours gives longer ones)"};
    return {choice, {}};
}

std::string HoursQuery(const HoursChoice& choice) {
    httplib::Params params{{"from", choice.from}, {"to", choice.to}};
    if (!choice.filter.employee.empty()) params.emplace("employee", choice.filter.employee);
    if (!choice.filter.department.empty()) params.emplace("department", choice.filter.department);
    return httplib::detail::params_to_query_str(params);
}

}  // namespace kelo::web
