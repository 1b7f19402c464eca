#pragma once
// A progress line on standard error while a long download runs, for a person
// watching: redrawn in place after every block, wiped when the download
// ends. Scripts and cron jobs (standard error not a terminal) and --quiet
// get none.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace kelo::cli {

// "terminal 0: 1200 of 3000 records, 41/s, 44 s left"; without a total
// (0) the count and the rate only; no rate before a second has passed.
std::string ProgressText(const std::string& who, size_t done, size_t total, const std::string& unit,
                         double seconds);

class Progress {
  public:
    // `shown` false makes every call do nothing.
    Progress(std::ostream& err, bool shown, std::string who, std::string unit, size_t total = 0);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(size_t done);
    // Draws `text` as the line instead (a scan's setting being tried).
    void Show(const std::string& text);
    // Wipes the line, so that messages that follow start on a clean one.
    void Finish();

  private:
    std::ostream& err_;
    bool shown_;
    bool drawn_ = false;
    std::string who_, unit_;
    size_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace kelo::cli
