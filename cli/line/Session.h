#pragma once
// The line commands run on the terminals of one line: a control on the line
// of the global options, each command run for every terminal they name.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/TerminalCommands.h"
#include "records/DownloadOutcome.h"
#include "shared/ExitStatus.h"
#include "shared/LinkOptions.h"

namespace kelo {
class KeloControl;
class SerialPort;
}  // namespace kelo

namespace kelo::cli {

class CountingSerialPort;
class OutputFile;
class Progress;

// One run of the program against one serial line.
class Session : public TerminalCommands {
  public:
    Session(const LinkOptions& options, std::ostream& out, std::ostream& err);
    // The same on a serial component of the caller's (a simulated line); the
    // device and port options are not used.
    Session(const LinkOptions& options, std::unique_ptr<SerialPort> comm, std::ostream& out,
            std::ostream& err);
    ~Session() override;

    int Test() override;
    int Scan(int fixedBaud) override;
    int ReadClock() override;
    int SetClock(const std::string& text) override;
    int SyncClock() override;
    int ReadConfig(bool json) override;
    int SetConfig(const std::vector<std::string>& assignments) override;
    int Version() override;
    int Count() override;
    int Records(const RecordOptions& options) override;
    int Raw(const std::string& out) override;
    int ReadAlarms() override;
    int WriteAlarms(const std::string& file) override;
    int ReadDeparts() override;
    int WriteDeparts(const std::string& file, bool allowEmpty) override;
    int ReadShifts() override;
    int WriteShifts(const std::string& file) override;
    int SetKey(int key) override;
    int Reset() override;
    int Call(const std::vector<std::string>& tokens) override;

  private:
    struct Terminal;
    class Host;

    // Runs `body` for each terminal in turn; a failure of one does not stop
    // the others. Returns the worst status.
    int ForEach(const std::function<int(Terminal&)>& body);
    int Failed(Terminal& t, const std::string& what);
    // Reports a stop asked for by a signal; returns its exit status.
    int Stopped(Terminal& t, const OutputFile* file);
    BlockCallback Watching(Progress& progress);
    // Reports a download that failed or was stopped; returns its exit status.
    int Unfinished(Terminal& t, const DownloadOutcome& end, const OutputFile* file);
    void Line(Terminal& t, const std::string& text);
    // Writes a download's `content` to `file`, or to standard output when
    // there is none. Raises FileError.
    void Save(OutputFile* file, const std::string& content);
    // A table's lines, or nothing when it could not be read.
    using TableLines = std::optional<std::vector<std::string>>;
    // Shows the lines `read` gives for each terminal; `what` names a failed
    // read.
    int ReadTable(const std::string& what, const std::function<TableLines()>& read);
    // Runs `replace` (empty a table, fill it, commit it) for each terminal;
    // `what` names a failed commit.
    int ReplaceTable(const std::string& what, const std::function<bool()>& replace);

    LinkOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    std::shared_ptr<Host> host_;
    std::shared_ptr<KeloControl> control_;
    CountingSerialPort* line_ = nullptr;  // owned by the control
    bool csvHeaderWritten_ = false;
};

// The text of a table file, or of standard input for "-". Raises FileError.
std::string ReadInput(const std::string& file);

}  // namespace kelo::cli
