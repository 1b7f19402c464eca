#include "collect/CollectCommand.h"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "collect/CollectConfigFile.h"
#include "collector/ServiceLoop.h"
#include "collector/ServiceNotify.h"
#include "link/SerialPort.h"
#include "shared/ExitStatus.h"
#include "shared/LineControl.h"
#include "shared/OutputFile.h"
#include "shared/Signals.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"
#include "store/ServerMessageLog.h"
#include "store/StoreLocation.h"
#include "store/StorePath.h"

namespace kelo::cli {

namespace {

using namespace kelo::collector;

// For tests only: the collector kills itself (SIGKILL) when it reaches the
// step of this name (download, commit, erase, erased), as a crash or a power
// loss at that point would stop it; "erasing" kills it 300 ms after the
// erase was sent, while it waits for the terminal's answer. "term:STEP"
// sends it SIGTERM there instead, as a stop asked for at that moment.
constexpr const char* kKillAtVariable = "KELO_TEST_KILL_AT";

void KillAtNamedStep(CollectStep step) {
    const char* at = std::getenv(kKillAtVariable);
    if (!at) return;
    if (std::string(at) == CollectStepName(step)) std::raise(SIGKILL);
    // Once (a second would end the program at once), to this thread with
    // the signal let through for that moment (a line's thread blocks it):
    // the handler has run when pthread_kill returns, so the stop is asked
    // at this step. Sent to the process, it reached a waiting thread only
    // when that thread next ran, on a busy machine after the next line had
    // begun.
    static std::atomic<bool> sent{false};
    if (std::string(at) == std::string("term:") + CollectStepName(step) && !sent.exchange(true)) {
        sigset_t term, before;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &term, &before);
        pthread_kill(pthread_self(), SIGTERM);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (std::string(at) == "erasing" && step == CollectStep::EraseIntended)
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::raise(SIGKILL);
        }).detach();
}

struct CollectOptions {
    std::string config;
    std::string store;
    bool once = false;
    bool noErase = false;
};

// The collector's configuration: the file, or one line of the global
// options; then the options that apply to every line.
CollectConfig LoadConfig(const CollectOptions& o, const Invocation& in) {
    CollectConfig config;
    if (!o.config.empty()) {
        // Taking some of them and leaving the others would collect
        // something other than either says.
        for (const char* option : {"--device", "--port", "--baud", "--parity", "--id"})
            if (in.app.count(option))
                throw UsageError(std::string(option) +
                                 " cannot be given with --config: the lines, their "
                                 "settings and terminals come from the file");
        config = ReadCollectConfig(o.config);
    } else {
        const LinkOptions& link = in.link;
        CollectLine line{link.device.empty() ? "COM" + std::to_string(link.port) : link.device,
                         link.baud,
                         link.parity,
                         {}};
        for (int id : link.ids) line.terminals.push_back({id, DefaultTerminalName(id)});
        config.lines.push_back(line);
        config.policy.retries = in.link.retries;
    }
    if (in.app.count("--retries")) config.policy.retries = in.link.retries;
    if (o.noErase) config.policy.erase = false;
    if (config.policy.timeZone.empty()) config.policy.timeZone = store::LocalTimeZoneName();
    if (!o.store.empty()) config.store = o.store;
    return config;
}

// The process around the collector: the lines as the global options open
// them, the configuration, the metrics file, the signals.
class ProgramHost : public CollectHost {
  public:
    ProgramHost(const CollectOptions& options, const Invocation& in) : options_(options), in_(in) {}

    std::shared_ptr<KeloControl> OpenLine(const CollectLine& line) override {
        LinkOptions link;
        // Without a file, a COM port number stands for the line's device.
        const bool byPort = options_.config.empty() && in_.link.device.empty();
        link.device = byPort ? std::string() : line.device;
        link.port = byPort ? in_.link.port : 0;
        link.baud = line.baud;
        link.parity = line.parity;
        link.trace = in_.link.trace;
        link.waitSeconds = in_.link.waitSeconds;
        return OpenLineControl(link, nullptr, nullptr, in_.err).control;
    }
    CollectConfig LoadConfig() override { return cli::LoadConfig(options_, in_); }
    void ReplaceFile(const std::string& path, const std::string& text) override {
        OutputFile(path, false).Commit(text);
    }
    int StopSignal() override { return StopRequested(); }
    bool TakeReload() override { return cli::TakeReload(); }
    void WaitForSignal(int64_t ms) override { cli::WaitForSignal(ms); }

  private:
    const CollectOptions& options_;
    const Invocation& in_;
};

CollectLog::Options LogOptions(const CollectOptions& o, const Invocation& in) {
    CollectLog::Options options;
    options.quiet = in.link.quiet;
    options.outIsJournal = IsJournalStream(STDOUT_FILENO);
    options.errIsJournal = IsJournalStream(STDERR_FILENO);
    if (!o.once) options.prefix = "kelo collect: ";
    return options;
}

int StatusOf(Fault fault) {
    switch (fault) {
        case Fault::None:
            return kOk;
        case Fault::Terminal:
            return kTerminalFailed;
        case Fault::Line:
            return kPortFailed;
        case Fault::Store:
            return kStoreFailed;
        case Fault::LocalFile:
            return kLocalFile;
    }
    return kTerminalFailed;
}

int Collect(const CollectOptions& o, const Invocation& in) {
    CollectLog log(in.out, in.err, LogOptions(o, in));
    // The database server's notices and warnings, one line each.
    store::SetServerMessageLog([&log](store::ServerMessageLevel level, const std::string& line) {
        log.Line(level == store::ServerMessageLevel::Warning ? Priority::Warning : Priority::Notice,
                 line);
    });
    const std::string kelo = o.once ? "kelo: " : "";
    CollectConfig config;
    std::unique_ptr<StoreConnections> connections;
    try {
        config = LoadConfig(o, in);
        connections = OpenStoreOf(config);
    } catch (const UsageError& e) {
        log.Line(Priority::Error, kelo + e.what());
        return kUsage;
    } catch (const ConfigError& e) {
        log.Line(Priority::Error, kelo + e.what());
        return kUsage;
    } catch (const store::StoreNameError& e) {
        log.Line(Priority::Error, kelo + e.what());
        return kUsage;
    } catch (const store::StoreError& e) {
        log.Line(Priority::Error, kelo + "store: " + e.what());
        return kStoreFailed;
    }
    CollectHooks hooks;
    hooks.onStep = [](CollectStep step) {
        service::Alive();  // every block is a step: a long download is no hang
        KillAtNamedStep(step);
    };
    ProgramHost host(o, in);
    if (!o.once) {
        CatchSignals(SignalMode::Service);
        Serve(std::move(config), std::move(connections), host, log, hooks);
        return kOk;
    }
    if (config.lines.empty()) {
        log.Line(Priority::Error, "kelo: " + NoTerminalText(config));
        return kUsage;
    }
    CatchSignals(SignalMode::StopAtSafePoint);
    const OnceEnd end = CollectOnce(config, *connections, host, log, hooks);
    return end.stoppedBy ? StoppedBySignal(end.stoppedBy) : StatusOf(end.worst);
}

}  // namespace

void AddCollectCommand(CommandLine& commandLine) {
    CLI::App* collect = commandLine.App().add_subcommand(
        "collect",
        "Collect every terminal into the attendance store: check its clock, download, "
        "commit, erase. The lines in parallel (max_parallel_lines at once), the terminals of "
        "a line one after another. One line per terminal: successes on standard output "
        "(--quiet leaves them out), failures on standard error (with their syslog priority "
        "when it is the journal). With --once: one round, the worst status; a signal stops "
        "it between two blocks or two terminals. Without: a service that runs rounds on the "
        "configuration's [schedule] (default every 15m), reloads the configuration on "
        "SIGHUP and stops on SIGTERM between two terminals. Without --config the terminals "
        "of the global options (--device, --id, --baud, --parity) are collected; with it "
        "those options are refused. Exit status 4: the store or the metrics file could not "
        "be opened or written, or a replicated store did not let a terminal be erased (its "
        "commit not confirmed by a synchronous standby).");
    auto o = std::make_shared<CollectOptions>();
    collect->add_option("--config", o->config, "TOML file with the lines, terminals, policy")
        ->option_text("FILE");
    collect->add_flag("--once", o->once, "Run every terminal once and exit (for cron, timers)");
    collect->add_flag("--no-erase", o->noErase, "Leave the records on the terminals");
    collect
        ->add_option("--store", o->store,
                     "The store: an SQLite file (default " + store::DefaultStorePath() +
                         ") or a PostgreSQL database, postgresql://USER@HOST/DB (PG* "
                         "variables fill in what it leaves out)")
        ->option_text("PATH|URI");
    collect->callback([&commandLine, collect, o] {
        commandLine.Choose(*collect,
                           OnTheStore([o](const Invocation& in) { return Collect(*o, in); }));
    });
}

}  // namespace kelo::cli
