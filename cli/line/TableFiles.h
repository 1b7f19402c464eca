#pragma once
// The text files of the terminal's tables, one entry a line:
//   alarms   "hh:mm delay"                       (delay in seconds, 1-3599)
//   departs  "0012 Company" / "0345 Depart"      (codes 0-9999)
//   shifts   "hh:mm lockkey autolock delay"      (lock key 0-9, 0/1, delay 0-99)
// Blank lines and lines starting with "#" are skipped. The parsers check
// everything the terminal can hold, so that a table that reaches it is whole.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::cli {

// A table file that cannot be used: the 1-based line and what is wrong.
class TableFileError : public std::runtime_error {
  public:
    TableFileError(int line, const std::string& what);
    int Line() const { return line_; }

  private:
    int line_;
};

struct AlarmLine {
    std::string time;  // "hh:mm"
    int delay = 30;
};

struct DepartLine {
    int code = 0;
    bool company = false;
};

struct ShiftLine {
    std::string time;  // "hh:mm"
    int lockKey = 0;
    bool autoLock = true;
    int delay = 5;
};

// Each raises TableFileError.
std::vector<AlarmLine> ParseAlarms(std::string_view text);
std::vector<DepartLine> ParseDeparts(std::string_view text);
std::vector<ShiftLine> ParseShifts(std::string_view text);

// The line of one entry, without its line ending.
std::string AlarmText(const std::string& time, int delay);
std::string DepartText(int code, bool company);
std::string ShiftText(const std::string& time, int lockKey, bool autoLock, int delay);

}  // namespace kelo::cli
