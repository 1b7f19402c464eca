#pragma once
// The command line of `kelo`: every option and command, and what a parsed
// command line asks for. Nothing here opens a line or a store; that is left
// to whoever runs the request.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace CLI {
class App;
}

namespace kelo::cli {

class StoreCommands;

enum class Command {
    Test,
    Scan,
    ReadClock,
    SetClock,
    SyncClock,
    ReadConfig,
    SetConfig,
    Version,
    Count,
    Records,
    Raw,
    ReadAlarms,
    WriteAlarms,
    ReadDeparts,
    WriteDeparts,
    ReadShifts,
    WriteShifts,
    SetKey,
    Reset,
    Call,
    ListMembers,  // call --list: needs no line
    Store,        // collect, export, report, status: their options stay in StoreCommands
};

// What to run and with which options. Each field is used by the commands
// named beside it only.
struct CommandRequest {
    Command command = Command::Store;
    LinkOptions link;                      // progress is left to the runner
    int fixedBaud = 0;                     // Scan; 0: every speed
    std::string clockText;                 // SetClock: "yyyy/mm/dd hh:mm:ss" (ISO 8601 turned so)
    bool configJson = false;               // ReadConfig
    std::vector<std::string> assignments;  // SetConfig: Name=Value
    RecordOptions records;                 // Records
    std::string rawOut;                    // Raw
    std::string tableFile;                 // WriteAlarms, WriteDeparts, WriteShifts
    bool allowEmpty = false;               // WriteDeparts
    int keyNumber = 0;                     // SetKey
    std::vector<std::string> callTokens;   // Call; ListMembers: a class name or none
};

class CommandLine {
  public:
    // `version` is the text --version prints.
    explicit CommandLine(const std::string& version);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses the arguments into Request(). Returns the exit status when
    // nothing is left to run: help or the version shown on `out`, or bad
    // usage told on `err`. KELO_DEVICE names the device when neither
    // --device nor --port is given.
    std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

    const CommandRequest& Request() const { return request_; }
    // For Command::Store: the store commands run with the parsed program.
    StoreCommands& Store() { return *store_; }
    const CLI::App& App() const { return *app_; }

  private:
    struct Subcommands;

    void Build(const std::string& version);
    std::optional<int> Finish(std::ostream& err);
    // `kelo help [COMMAND [SUBCOMMAND]]`.
    std::optional<int> ShowHelp(std::ostream& out, std::ostream& err) const;
    // What is wrong with the command words of a line the parser refused, when
    // it is they that are wrong: an unknown command or a missing one.
    std::optional<std::string> CommandMistake(int argc, const char* const* argv) const;

    std::unique_ptr<CLI::App> app_;
    std::unique_ptr<Subcommands> commands_;
    std::unique_ptr<StoreCommands> store_;
    CommandRequest request_;
    std::vector<std::string> idTexts_;
    std::vector<std::string> clockWords_;
    std::vector<std::string> helpWords_;
    std::string format_ = "hst";
    bool callList_ = false;
};

}  // namespace kelo::cli
