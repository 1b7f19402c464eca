/*
 * Builds and draws the progress line of a download. ProgressText derives the counts, rate and time
 * left from how many items are done and how long has passed since construction. Progress redraws
 * that text over the same line of the error stream, and Finish erases it. The destructor calls
 * Finish, so the line is wiped even when an exception leaves the scope.
 */
#include "line/Progress.h"

#include <cmath>
#include <ostream>

namespace kelo::cli {

std::string ProgressText(const std::string& who, size_t done, size_t total, const std::string& unit,
                         double seconds) {
    std::string text = who + ": " + std::to_string(done);
    if (total > 0) text += " of " + std::to_string(total);
    text += " " + unit;
    // No rate is shown when done is 0, because a zero rate would make the time left a division by
    // zero. For example, 1200 of 3000 records after 29.3 s gives a rate of 40.96, shown as "41/s",
    // and 1800 / 40.96 = 43.9, rounded up to "44 s left".
    if (seconds < 1 || done == 0) return text;
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(static_cast<long long>(std::lround(rate))) + "/s";
    if (total > done)
        text += ", " +
                std::to_string(
                    static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate))) +
                " s left";
    return text;
}

Progress::Progress(std::ostream& err, bool shown, std::string who, std::string unit, size_t total)
    : err_(err), shown_(shown), who_(std::move(who)), unit_(std::move(unit)), total_(total) {}

Progress::~Progress() {
    Finish();
}

void Progress::Update(size_t done) {
    if (!shown_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Show(ProgressText(who_, done, total_, unit_, seconds));
}

void Progress::Show(const std::string& text) {
    if (!shown_) return;
    // \r and "erase to the end of the line": a shorter text leaves no tail.
    err_ << "\r" << text << "\x1b[K" << std::flush;
    drawn_ = true;
}

void Progress::Finish() {
    // Writes nothing unless something was drawn, so an explicit Finish followed by the
    // destructor's call erases the line only once.
    if (!drawn_) return;
    err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
}

}  // namespace kelo::cli
