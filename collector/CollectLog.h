#pragma once
// Where `kelo collect` tells what it did. Successes go to standard output,
// failures and warnings to standard error, so that cron (whose MAILTO mails
// whatever a job prints) with --quiet, which leaves the successes out, mails
// only the failures. A line on a stream that is the journal (systemd names it
// in JOURNAL_STREAM) begins with its syslog priority, "<3>" for an error,
// which journald takes as the line's priority, so that `journalctl -p err`
// finds the failures. Anywhere else (a terminal, a cron mail, a file) the
// lines stay plain: the prefix would be noise there.

#include <iosfwd>
#include <mutex>
#include <string>

namespace kelo::collector {

// Syslog priorities, the numbers journald reads.
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether the file descriptor `fd` is the stream to the journal that
// JOURNAL_STREAM ("device:inode") names.
bool IsJournalStream(int fd);

class CollectLog {
  public:
    struct Options {
        bool quiet = false;         // leave out what goes to standard output
        bool outIsJournal = false;  // prefix the priority there
        bool errIsJournal = false;
        std::string prefix;  // before every line's text: "kelo collect: "
    };
    CollectLog(std::ostream& out, std::ostream& err, Options options);

    // Writes `text` as one line, on the stream its priority goes to. Safe
    // from several threads.
    void Line(Priority priority, const std::string& text);

  private:
    std::ostream& out_;
    std::ostream& err_;
    Options options_;
    std::mutex mutex_;
};

}  // namespace kelo::collector
