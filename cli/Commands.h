#pragma once
// The commands of `kelo`, each run for every terminal the command line
// names. A command returns its exit status (ExitStatus.h).

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "Formats.h"
#include "records/DownloadOutcome.h"

namespace kelo {
class KeloControl;
class SerialPort;
}  // namespace kelo

namespace kelo::cli {

class CountingSerialPort;
class OutputFile;
class Progress;

struct LinkOptions {
    std::string device;  // a device path or network server, or empty: the port number
    int port = 1;        // COM number, mapped as the serial component maps it
    int baud = 9600;
    std::string parity = "odd";  // none, even, mark, odd
    std::vector<int> ids{0};
    bool trace = false;
    int retries = 3;
    double waitSeconds = 30;  // for another program to let go of the line; 0: not at all
    bool progress = false;    // a progress line on standard error during downloads and scans
    bool quiet = false;       // not even the settings a scan tries
};

struct RecordOptions {
    std::string out;  // "" for stdout; "{id}" stands for the terminal number
    bool append = false;
    bool newOnly = false;
    bool clear = false;
    bool force = false;  // with --clear: replace a file that holds records
    RecordFormat format = RecordFormat::Hst;
};

// One run of the program against one serial line.
class Session {
  public:
    Session(const LinkOptions& options, std::ostream& out, std::ostream& err);
    // The same on a serial component of the caller's (a simulated line); the
    // device and port options are not used.
    Session(const LinkOptions& options, std::unique_ptr<SerialPort> comm, std::ostream& out,
            std::ostream& err);
    ~Session();

    int Test();
    int Scan(int fixedBaud);
    int ReadClock();
    int SetClock(const std::string& text);
    int SyncClock();
    int ReadConfig(bool json);
    int SetConfig(const std::vector<std::string>& assignments);
    int Version();
    int Count();
    int Records(const RecordOptions& options);
    int Raw(const std::string& out);
    int ReadAlarms();
    int WriteAlarms(const std::string& file);
    int ReadDeparts();
    int WriteDeparts(const std::string& file, bool allowEmpty);
    int ReadShifts();
    int WriteShifts(const std::string& file);
    int SetKey(int key);
    int Reset();
    int Call(const std::vector<std::string>& tokens);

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
