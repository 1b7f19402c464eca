#pragma once
// What the line commands do to the terminals the global options name: one
// member per command, each run for every terminal in turn, returning the
// exit status (ExitStatus.h). A Session does it on the line; the command
// line's tests give a stand-in that records the call.

#include <string>
#include <vector>

#include "shared/Formats.h"

namespace kelo::cli {

struct RecordOptions {
    std::string out;  // "" for stdout; "{id}" stands for the terminal number
    bool append = false;
    bool newOnly = false;
    bool clear = false;
    bool force = false;  // with --clear: replace a file that holds records
    RecordFormat format = RecordFormat::Hst;
};

class TerminalCommands {
  public:
    virtual ~TerminalCommands() = default;

    virtual int Test() = 0;
    virtual int Scan(int fixedBaud) = 0;  // 0: every speed
    virtual int ReadClock() = 0;
    virtual int SetClock(const std::string& text) = 0;  // "yyyy/mm/dd hh:mm:ss"
    virtual int SyncClock() = 0;
    virtual int ReadConfig(bool json) = 0;
    virtual int SetConfig(const std::vector<std::string>& assignments) = 0;  // Name=Value
    virtual int Version() = 0;
    virtual int Count() = 0;
    virtual int Records(const RecordOptions& options) = 0;
    virtual int Raw(const std::string& out) = 0;
    virtual int ReadAlarms() = 0;
    virtual int WriteAlarms(const std::string& file) = 0;
    virtual int ReadDeparts() = 0;
    virtual int WriteDeparts(const std::string& file, bool allowEmpty) = 0;
    virtual int ReadShifts() = 0;
    virtual int WriteShifts(const std::string& file) = 0;
    virtual int SetKey(int key) = 0;
    virtual int Reset() = 0;
    virtual int Call(const std::vector<std::string>& tokens) = 0;
};

}  // namespace kelo::cli
