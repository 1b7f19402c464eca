#include "collector/CollectLog.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string_view>

namespace kelo::collector {

bool IsJournalStream(int fd) {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    const std::string_view text(named);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return text.substr(0, colon) == std::to_string(st.st_dev) &&
           text.substr(colon + 1) == std::to_string(st.st_ino);
}

CollectLog::CollectLog(std::ostream& out, std::ostream& err, Options options)
    : out_(out), err_(err), options_(std::move(options)) {}

void CollectLog::Line(Priority priority, const std::string& text) {
    const bool failure = priority == Priority::Error || priority == Priority::Warning;
    if (!failure && options_.quiet) return;
    std::ostream& stream = failure ? err_ : out_;
    std::string line;
    if (failure ? options_.errIsJournal : options_.outIsJournal)
        line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    // One line whatever the text holds: a journal or a mail reader must not
    // take a part of it for a line of its own.
    for (char c : options_.prefix + text) line += c == '\n' || c == '\r' ? ' ' : c;
    std::lock_guard<std::mutex> lock(mutex_);
    stream << line << '\n' << std::flush;
}

}  // namespace kelo::collector
