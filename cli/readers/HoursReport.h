#pragma once
// What `kelo report hours` writes: per person and working day the first in,
// the last out, the minutes worked and on break and the exceptions, then
// per person the totals of the period; a table, CSV or JSON (one object a
// line). A card nobody held is a person of its own: no employee number,
// the name "unknown", never left out.
//
// Days come from the computation as they close, in no set order; they are
// written by date, then employee number (cards nobody held after, by card),
// holding back only the days a day not yet closed could still precede.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "attendance/DayHours.h"
#include "shared/StreamedOutput.h"

namespace kelo::cli {

enum class HoursFormat { Table, Csv, Json };

// The CSV's columns, in this order.
constexpr const char* kHoursCsvHeader =
    "employee,name,date,first_in,last_out,worked_minutes,break_minutes,exceptions,card,"
    "department";
// The name shown for a card nobody held.
constexpr const char* kUnknownName = "unknown";

// Only one employee, or one department; empty: everyone.
struct PeopleFilter {
    std::string employee;
    std::string department;
    bool Takes(const attendance::Person& person) const {
        return (employee.empty() || person.employee == employee) &&
               (department.empty() || person.department == department);
    }
};

// The words of the report, for the table and for another view of it.
// "h:mm".
std::string HoursMinutes(int64_t minutes);
// "hh:mm" on the day's own date, "mm-dd hh:mm" on another; "-" for none.
std::string TableTime(const std::string& at, const std::string& date);
// The person's name; "unknown" for a card nobody held.
std::string NameOf(const attendance::Person& p);
// "missing-out 17:02 (gate); ..." (withDate: the whole time of each).
std::string ExceptionsText(const attendance::DayHours& day, bool withDate);

// What the computation hands on (HoursRun.h): HoursReport writes it, the
// web console's hours page shows it.
class HoursSink {
  public:
    virtual ~HoursSink() = default;
    // A working day, as it closes, in no set order.
    virtual void Day(const attendance::DayHours& day) = 0;
    // No day dated before `date` is to come.
    virtual void WriteBefore(const std::string& date) = 0;
    // The totals of everyone with a working day in the period.
    virtual void Finish(const std::vector<attendance::PeriodTotals>& totals) = 0;
};

class HoursReport : public HoursSink {
  public:
    HoursReport(HoursFormat format, StreamedOutput& out, PeopleFilter filter);

    void Day(const attendance::DayHours& day) override;
    // Those held dated before `date` are written.
    void WriteBefore(const std::string& date) override;
    // Writes the rest, then the totals.
    void Finish(const std::vector<attendance::PeriodTotals>& totals) override;

  private:
    void Write(const attendance::DayHours& day);
    void WriteTotals(const attendance::PeriodTotals& totals);

    HoursFormat format_;
    StreamedOutput& out_;
    PeopleFilter filter_;
    // Date, a card nobody held, the employee number or that card.
    std::multimap<std::tuple<std::string, bool, std::string>, attendance::DayHours> held_;
};

}  // namespace kelo::cli
