#pragma once
// The command line of `kelo`: the global options, the help, and the command
// chosen. The commands join it in groups: each group's registration
// function adds its subcommands and their options to App(), and gives each
// a CLI11 callback that, when the subcommand is parsed, chooses what runs
// (Choose). Nothing here opens a line or a store; that is the chosen
// action's.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/LinkOptions.h"

namespace CLI {
class App;
}

namespace kelo::cli {

// What a command is run with.
struct Invocation {
    const LinkOptions& link;  // the global options
    const CLI::App& app;      // which options were given
    std::ostream& out;
    std::ostream& err;
};

// What a command does; its exit status (ExitStatus.h).
using Action = std::function<int(const Invocation&)>;

class CommandLine {
  public:
    // `version` is the text --version prints.
    explicit CommandLine(const std::string& version);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // For the groups: the program to add subcommands to, and, from a
    // subcommand's callback, what it runs, or why the command line cannot be
    // used (said as "kelo: WHY", status 2).
    CLI::App& App() { return *app_; }
    void Choose(const CLI::App& command, Action action);
    void Refuse(std::string why);

    // Parses the arguments. Returns the exit status when nothing is left to
    // run: help or the version shown on `out`, or bad usage told on `err`.
    // KELO_DEVICE names the device when neither --device nor --port is given.
    std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);
    // Runs the command chosen: its exit status. Every error ends with a
    // message on `err` and a status, never an abort.
    int Run(std::ostream& out, std::ostream& err);

    const LinkOptions& Link() const { return link_; }
    // The chosen command as the help names it: "clock set", "report hours".
    const std::string& Chosen() const { return chosen_; }

  private:
    void AddGlobalOptions(const std::string& version);
    void AddFooters();
    std::optional<int> Finish(std::ostream& err);
    // `kelo help [COMMAND [SUBCOMMAND]]`.
    std::optional<int> ShowHelp(std::ostream& out, std::ostream& err) const;
    // What is wrong with the command words of a line the parser refused, when
    // it is they that are wrong: an unknown command or a missing one.
    std::optional<std::string> CommandMistake(int argc, const char* const* argv) const;

    std::unique_ptr<CLI::App> app_;
    CLI::App* help_ = nullptr;
    LinkOptions link_;
    std::vector<std::string> idTexts_;
    std::vector<std::string> helpWords_;
    std::string chosen_;
    Action action_;
    std::string refused_;
};

}  // namespace kelo::cli
