// kelo-sim: a simulated attendance terminal served on a pseudo-terminal.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "simulator/Clockings.h"
#include "simulator/NetServer.h"
#include "simulator/PtyServer.h"
#include "simulator/StateFile.h"
#include "simulator/Terminal.h"

namespace {

int stopPipe[2] = {-1, -1};

void OnSignal(int) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe[1], &b, 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelo::sim;
    CLI::App app{
        "kelo-sim: a simulated attendance terminal on a pseudo-terminal.\n"
        "Prints the device path; point the serial port at it (or use --link).\n"
        "With --listen it is a network serial server instead and prints its address.\n\n"
        "Line settings: the terminal answers only when the program's speed and\n"
        "parity match its own. A pseudo-terminal carries no parity bits: only the\n"
        "speed and the odd and mark (and space) parities can be seen, so a\n"
        "terminal set to none or even parity answers a program set to either of\n"
        "the two. Over RFC 2217 (--listen rfc2217://...) every parity is seen."};
    int id = 0, baud = 9600, blockSize = 16;
    std::string parity = "odd", statePath, link, listen;
    size_t records = 0;
    uint64_t seed = 1;
    bool realtime = false, trace = false;
    std::vector<std::string> faults;
    app.add_option("--id", id, "terminal number, 0-31 (its address)")->check(CLI::Range(0, 31));
    app.add_option("--baud", baud, "line speed")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600}));
    app.add_option("--parity", parity, "line parity")
        ->check(CLI::IsMember({"none", "even", "mark", "odd"}, CLI::ignore_case));
    app.add_option("--records", records, "store N generated clockings (replaces those held)")
        ->check(CLI::Range(size_t{0}, kMaxRecords));
    app.add_option("--block-size", blockSize, "records per download block")
        ->check(CLI::Range(1, 1000));
    app.add_option("--state", statePath,
                   "load the terminal from this JSON file, and save it there after every "
                   "change the terminal keeps");
    app.add_option("--link", link, "also make a symlink to the device here (removed at exit)");
    app.add_option("--listen", listen,
                   "serve as a network serial server instead of on a pseudo-terminal: "
                   "rfc2217://HOST:PORT (the client's line settings are seen in full) or "
                   "tcp://HOST:PORT (bytes only); port 0 picks a free one, the address is printed")
        ->excludes(app.get_option("--link"));
    app.add_flag("--realtime", realtime, "pace bytes at the line speed");
    app.add_flag("--trace", trace, "every byte each way on stderr, with a timestamp");
    app.add_option("--seed", seed, "seed of the generated clockings and the random faults");
    app.add_option("--fault", faults,
                   "a fault rule, kind[:key=value,...]; kinds bcc, drop, split, delay, refuse, "
                   "stray; keys at=N[+N..], p=probability, letter=X, ms=N, pieces=N, "
                   "bytes=hex. Repeatable. Example: --fault split:ms=2500,at=1");
    CLI11_PARSE(app, argc, argv);

    try {
        auto terminal = std::make_shared<Terminal>();
        terminal->Faults().Reseed(seed);
        for (const std::string& f : faults) {
            FaultRule rule = FaultRule::Parse(f);
            if (rule.kind == FaultKind::ParityError && listen.rfind("rfc2217://", 0) != 0)
                throw std::invalid_argument(
                    "parity errors can only be reported over rfc2217 (--listen rfc2217://...)");
            terminal->Faults().Add(rule);
        }
        const double startMs = 0;
        terminal->Clock().Set(LocalCivilNow(), startMs);
        if (!statePath.empty()) LoadStateFile(*terminal, statePath, startMs, LocalCivilNow());

        TerminalConfig config = terminal->Config();
        if (app.count("--id")) config.ID = id;
        if (app.count("--baud")) config.BaudRate = baud;
        if (app.count("--parity")) {
            static const std::map<std::string, kelo::ParityType> names = {
                {"none", kelo::ParityType::None},
                {"even", kelo::ParityType::Even},
                {"mark", kelo::ParityType::Mark},
                {"odd", kelo::ParityType::Odd}};
            std::string p = parity;
            for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            config.Parity = names.at(p);
        }
        if (!(config == terminal->Config())) terminal->SetConfig(config);
        terminal->SetBlockSize(blockSize);
        if (app.count("--records")) {
            auto made = GenerateClockings(records, config.IDLength,
                                          terminal->Clock().Seconds(startMs), seed);
            terminal->EraseRecords();
            terminal->AddRecords(made);
            std::vector<std::string> raw;
            for (const Clocking& c : made) raw.push_back(RawClocking(c));
            terminal->SetRawData(std::move(raw));
        }

        if (pipe2(stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);

        ServerOptions options;
        options.realtime = realtime;
        options.trace = trace ? &std::cerr : nullptr;
        options.link = link;
        if (!statePath.empty()) {
            options.onChange = [&](double nowMs) {
                try {
                    SaveStateFile(*terminal, statePath, nowMs, LocalCivilNow());
                } catch (const std::exception& e) {
                    std::cerr << "kelo-sim: " << e.what() << '\n';
                }
            };
        }
        // Either server: the same start, the same address line, the same end.
        auto serve = [&](auto& server, const std::string& where) {
            // The model's time starts with the server's.
            terminal->Clock().Set(terminal->Clock().Seconds(startMs), server.NowMs());
            if (!statePath.empty())
                SaveStateFile(*terminal, statePath, server.NowMs(), LocalCivilNow());

            std::cout << where << std::endl;
            if (trace)
                std::cerr << "kelo-sim: terminal " << terminal->Config().ID << " at "
                          << terminal->Line().ToText() << ", " << terminal->Records().size()
                          << " records\n";
            server.Run(stopPipe[0]);
            if (!statePath.empty())
                SaveStateFile(*terminal, statePath, server.NowMs(), LocalCivilNow());
        };
        if (!listen.empty()) {
            NetServer server(terminal, listen, options);
            serve(server, server.Address());
        } else {
            PtyServer server(terminal, options);
            serve(server, server.DevicePath());
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kelo-sim: " << e.what() << '\n';
        return 1;
    }
}
