// kelo-sim: simulated attendance terminals served on a pseudo-terminal or
// as a network serial server, one or several sharing it as they would share
// a serial line.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "common/internal/IdList.h"
#include "link/LineSettings.h"
#include "simulator/Clockings.h"
#include "simulator/NetServer.h"
#include "simulator/PtyServer.h"
#include "simulator/StateFile.h"
#include "simulator/Terminal.h"

namespace {

using namespace kelo::sim;

// Bad usage: an option or value the program does not take.
constexpr int kUsage = 2;

// Self-pipe used for stopping. The signal handler writes its write end, and the server's Run
// watches its read end. Both stay -1 until Serve creates them.
int stopPipe[2] = {-1, -1};

// Only write() is used here, which may be called from a signal handler. A failed write is ignored.
void OnSignal(int) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe[1], &b, 1);
}

// What the command line asks for. The terminal's settings are optional:
// those not given stay as the state file (or the defaults) have them.
struct Options {
    // Each --id value is checked on its own while parsing. main joins them all and parses the
    // whole list once.
    std::vector<std::string> idTexts;  // as given, joined and read after parsing
    std::vector<int> ids;              // none: as the state file has it
    std::optional<int> baud;
    std::optional<kelo::ParityType> parity;
    std::optional<size_t> records;
    // Passed unchanged to every terminal.
    int blockSize = 16;
    std::string statePath, link, listen;
    // Terminal i of an --id list uses seed + i, for both its generated clockings and its faults.
    uint64_t seed = 1;
    bool realtime = false, trace = false;
    std::vector<std::string> faults;
};

// The parity is read into parityName rather than into Options, because the name is turned into a
// ParityType only after parsing succeeds.
void AddOptions(CLI::App& app, Options& o, std::string& parityName) {
    app.add_option("--id", o.idTexts,
                   "terminal number, 0-31 (its address); a list such as 0,3 or 0-3 serves one "
                   "terminal for each on the same line, each answering only when addressed "
                   "(default 0, or as the state file has it)")
        ->delimiter(',')
        ->take_all()
        ->check([](const std::string& part) {
            std::string why;
            return kelo::detail::ParseIdList(part, &why) ? std::string() : why;
        });
    app.add_option("--baud", o.baud, "line speed (default 9600, or as the state file has it)")
        ->check(CLI::IsMember(
            std::vector<int>(kelo::kTerminalSpeeds.begin(), kelo::kTerminalSpeeds.end())));
    app.add_option("--parity", parityName,
                   "line parity: none, even, mark, odd (default odd, or as the state file has it)")
        ->check([](const std::string& name) {
            return kelo::FindParity(name) ? std::string() : "unknown parity " + name;
        });
    app.add_option("--records", o.records,
                   "store N generated clockings in each terminal (replaces those held; "
                   "default: none, or those of the state file)")
        ->check(CLI::Range(size_t{0}, kMaxRecords));
    app.add_option("--block-size", o.blockSize, "records per download block")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--state", o.statePath,
                   "load the terminal from this JSON file, and save it there after every "
                   "change the terminal keeps. One terminal only: a file holds one terminal, "
                   "as a real one keeps its own memory, so a list of IDs is refused with it");
    app.add_option("--link", o.link,
                   "also make a symlink to the device here (removed at exit; default: none)");
    app.add_option("--listen", o.listen,
                   "serve as a network serial server instead of on a pseudo-terminal: "
                   "rfc2217://HOST:PORT (the client's line settings are seen in full) or "
                   "tcp://HOST:PORT (bytes only); port 0 picks a free one, the address is "
                   "printed (default: a pseudo-terminal)")
        ->excludes(app.get_option("--link"));
    app.add_flag("--realtime", o.realtime,
                 "pace bytes at the line speed (one line, whatever the number of terminals)");
    app.add_flag("--trace", o.trace,
                 "every byte each way on stderr, with a timestamp (and, with several "
                 "terminals, which one answered)");
    app.add_option("--seed", o.seed,
                   "seed of the generated clockings and the random faults; each further "
                   "terminal of an --id list takes the next seed")
        ->capture_default_str();
    app.add_option("--fault", o.faults,
                   "a fault rule, kind[:key=value,...]; kinds bcc, drop, split, delay, refuse, "
                   "stray, parity (over rfc2217 only); keys at=N[+N..], p=probability, "
                   "letter=X, ms=N, pieces=N, bytes=hex. Repeatable. Example: --fault "
                   "split:ms=2500,at=1")
        ->check([](const std::string& rule) {
            // The rule is parsed here only to check it. A parse error's text becomes the error
            // message shown by CLI11.
            try {
                FaultRule::Parse(rule);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        });
}

// A terminal as the options and the state file make it, its clock at
// `startMs` of its own time: number `id` (or as the state file has it) with
// clockings and faults drawn from `seed`.
std::shared_ptr<Terminal> MakeTerminal(const Options& o, std::optional<int> id, uint64_t seed,
                                       double startMs) {
    auto terminal = std::make_shared<Terminal>();
    // Reseeded before the rules are added, so each terminal's random faults follow its own seed.
    terminal->Faults().Reseed(seed);
    for (const std::string& f : o.faults) {
        terminal->Faults().Add(FaultRule::Parse(f));
    }
    // The clock is set first, so a state file loaded next can replace it. Options given on the
    // command line are applied after both.
    terminal->Clock().Set(LocalCivilNow(), startMs);
    if (!o.statePath.empty()) LoadStateFile(*terminal, o.statePath, startMs, LocalCivilNow());

    TerminalConfig config = terminal->Config();
    if (id) config.ID = *id;
    if (o.baud) config.BaudRate = *o.baud;
    if (o.parity) config.Parity = *o.parity;
    // SetConfig is called only when a command-line value differs from what the terminal already
    // holds.
    if (!(config == terminal->Config())) terminal->SetConfig(config);
    terminal->SetBlockSize(o.blockSize);
    if (o.records) {
        // Clockings are made with the configured ID length and start from the terminal's clock at
        // startMs. The terminal's stored records and unformatted data are both replaced by them.
        auto made = GenerateClockings(*o.records, config.IDLength,
                                      terminal->Clock().Seconds(startMs), seed);
        terminal->EraseRecords();
        terminal->AddRecords(made);
        std::vector<std::string> raw;
        for (const Clocking& c : made) raw.push_back(RawClocking(c));
        terminal->SetRawData(std::move(raw));
    }
    return terminal;
}

// One terminal per ID on the command line; one as the state file has it
// when none is given.
std::vector<std::shared_ptr<Terminal>> MakeTerminals(const Options& o, double startMs) {
    // With no IDs, one terminal is made and keeps the ID from the state file or the default.
    if (o.ids.empty()) return {MakeTerminal(o, std::nullopt, o.seed, startMs)};
    std::vector<std::shared_ptr<Terminal>> terminals;
    for (size_t i = 0; i < o.ids.size(); ++i)
        terminals.push_back(MakeTerminal(o, o.ids[i], o.seed + i, startMs));
    return terminals;
}

// Serves the terminals until SIGINT or SIGTERM. A state file goes with a
// single terminal.
void Serve(const Options& o, const std::vector<std::shared_ptr<Terminal>>& terminals,
           double startMs) {
    // Only the first terminal is saved to the state file; main refuses a state file with more than
    // one ID.
    const std::shared_ptr<Terminal>& terminal = terminals.front();
    // Must exist before the handlers are installed, so that OnSignal never writes to -1. O_CLOEXEC
    // keeps it from leaking into child processes.
    if (pipe2(stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // sa_flags is zero, so interrupted system calls are not restarted.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Ignoring SIGPIPE turns a write to a closed peer into an error return instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    ServerOptions options;
    options.realtime = o.realtime;
    options.trace = o.trace ? &std::cerr : nullptr;
    options.link = o.link;
    if (!o.statePath.empty()) {
        // A failed save is reported on stderr but does not stop serving.
        options.onChange = [&](double nowMs) {
            try {
                SaveStateFile(*terminal, o.statePath, nowMs, LocalCivilNow());
            } catch (const std::exception& e) {
                std::cerr << "kelo-sim: " << e.what() << '\n';
            }
        };
    }
    // Either server: the same start, the same address line, the same end.
    auto serve = [&](auto& server, const std::string& where) {
        // The models' time starts with the server's.
        for (const auto& t : terminals) t->Clock().Set(t->Clock().Seconds(startMs), server.NowMs());
        // Saved once at the start, so the file matches the terminal being served even before any
        // change.
        if (!o.statePath.empty())
            SaveStateFile(*terminal, o.statePath, server.NowMs(), LocalCivilNow());

        // std::endl flushes the output, so a process reading stdout gets the address at once.
        std::cout << where << std::endl;
        if (o.trace)
            for (const auto& t : terminals)
                std::cerr << "kelo-sim: terminal " << t->Config().ID << " at " << t->Line().ToText()
                          << ", " << t->Records().size() << " records\n";
        // Returns once the stop pipe becomes readable after SIGINT or SIGTERM.
        server.Run(stopPipe[0]);
        // A last save keeps the clock and records as they were at the end.
        if (!o.statePath.empty())
            SaveStateFile(*terminal, o.statePath, server.NowMs(), LocalCivilNow());
    };
    if (!o.listen.empty()) {
        NetServer server(terminals, o.listen, options);
        serve(server, server.Address());
    } else {
        PtyServer server(terminals, options);
        serve(server, server.DevicePath());
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "kelo-sim: a simulated attendance terminal on a pseudo-terminal.\n"
        "Prints the device path; point the serial port at it (or use --link).\n"
        "With a list of IDs (--id 0,3 or --id 0-3) several terminals share the\n"
        "line, each answering only when addressed; the other options apply to\n"
        "each of them.\n"
        "With --listen it is a network serial server instead and prints its address.\n\n"
        "Line settings: the terminal answers only when the program's speed and\n"
        "parity match its own. A pseudo-terminal carries no parity bits: only the\n"
        "speed and the odd and mark (and space) parities can be seen, so a\n"
        "terminal set to none or even parity answers a program set to either of\n"
        "the two. Over RFC 2217 (--listen rfc2217://...) every parity is seen.",
        "kelo-sim"};
    app.footer(
        "Exit status: 0 stopped by SIGINT or SIGTERM; 1 the terminal could not be served (no\n"
        "pseudo-terminal, an address in use, a state file that cannot be read); 2 bad usage.");
    Options options;
    std::string parityName;
    AddOptions(app, options, parityName);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help
        // A help request ends with CLI11's own exit status.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Prints CLI11's error message but always exits with kUsage.
        app.exit(e);
        return kUsage;
    }
    // The validator already accepted this name, so FindParity finds it.
    if (!parityName.empty()) options.parity = kelo::FindParity(parityName)->type;
    if (!options.idTexts.empty()) {
        std::string joined;
        for (const std::string& t : options.idTexts) joined += (joined.empty() ? "" : ",") + t;
        // If the joined list does not parse, ids stays empty and a single terminal is made, as
        // with no --id.
        options.ids = kelo::detail::ParseIdList(joined).value_or(std::vector<int>{});
    }
    if (options.ids.size() > 1 && !options.statePath.empty()) {
        app.exit(CLI::ValidationError(
            "--state", "a state file holds one terminal: give one --id with it, not a list"));
        return kUsage;
    }
    for (const std::string& f : options.faults)
        if (FaultRule::Parse(f).kind == FaultKind::ParityError &&
            options.listen.rfind("rfc2217://", 0) != 0) {
            std::cerr << "kelo-sim: --fault " << f
                      << ": parity errors can only be reported over rfc2217 (--listen "
                         "rfc2217://...)\n";
            return kUsage;
        }

    try {
        // Models start at time 0; Serve moves their clocks onto the server's time.
        const double startMs = 0;
        Serve(options, MakeTerminals(options, startMs), startMs);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelo-sim: " << e.what() << '\n';
        return 1;
    }
}
