#include "StoreCommands.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "Call.h"
#include "CollectConfig.h"
#include "CollectLog.h"
#include "CollectMetrics.h"
#include "CollectRound.h"
#include "CollectService.h"
#include "Collector.h"
#include "LocalTime.h"
#include "OpenStore.h"
#include "OutputFile.h"
#include "ServerMessageLog.h"
#include "ServiceNotify.h"
#include "StopSignals.h"
#include "StoreLocation.h"
#include "StorePath.h"
#include "StoreReports.h"
#include "TraceSerialPort.h"
#include "YearInference.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo::cli {

namespace {

// For tests only: the collector kills itself (SIGKILL) when it reaches the
// step of this name (download, commit, erase, erased), as a crash or a power
// loss at that point would stop it; "erasing" kills it 300 ms after the
// erase was sent, while it waits for the terminal's answer. "term:STEP"
// sends it SIGTERM there instead, as a stop asked for at that moment.
constexpr const char* kKillAtVariable = "KELO_TEST_KILL_AT";

std::string DeviceOf(const LinkOptions& link) {
    return link.device.empty() ? "COM" + std::to_string(link.port) : link.device;
}

void KillAtNamedStep(store::CollectStep step) {
    const char* at = std::getenv(kKillAtVariable);
    if (!at) return;
    if (std::string(at) == store::CollectStepName(step)) std::raise(SIGKILL);
    // Once (a second would end the program at once), to the process, not
    // this thread (a line's thread blocks the signal).
    static std::atomic<bool> sent{false};
    if (std::string(at) == std::string("term:") + store::CollectStepName(step) &&
        !sent.exchange(true))
        kill(getpid(), SIGTERM);
    if (std::string(at) == "erasing" && step == store::CollectStep::EraseIntended)
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::raise(SIGKILL);
        }).detach();
}

// What the service's signals asked for; set by the handlers only.
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gReload = 0;

extern "C" void OnStopSignal(int) {
    gStop = 1;
}
extern "C" void OnReloadSignal(int) {
    gReload = 1;
}

void HandleServiceSignals() {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction reload = stop;
    reload.sa_handler = OnReloadSignal;
    sigaction(SIGHUP, &reload, nullptr);
}

// Waits up to `ms`, or until one of the service's signals arrives. The
// signals are held back while the flags are looked at and let in only by
// the wait itself, so one that comes just before the wait still ends it.
void WaitForServiceSignal(int64_t ms) {
    sigset_t signals, before;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    if (!gStop && !gReload) {
        const timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        ppoll(nullptr, 0, &wait, &before);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The computer's clocks, with waits between rounds that a service signal
// ends and that the watchdog hears from in time.
class ServiceWaits : public SystemClock {
  public:
    void Sleep(int64_t ms) override {
        service::Alive();
        const double alive = service::AliveIntervalSeconds();
        const int64_t most =
            alive > 0 ? std::clamp<int64_t>(static_cast<int64_t>(alive * 1000), 1000, 60000)
                      : 60000;
        WaitForServiceSignal(std::min(ms, most));
    }
};

std::string DurationText(int64_t seconds) {
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
    return std::to_string(seconds) + "s";
}

std::string ScheduleText(const CollectSchedule& schedule) {
    if (schedule.timesOfDay.empty()) return "every " + DurationText(schedule.everySeconds);
    std::string text = "at";
    for (int t : schedule.timesOfDay) {
        char hhmm[16];
        std::snprintf(hhmm, sizeof hhmm, " %02d:%02d", t / 3600, t / 60 % 60);
        text += hhmm;
    }
    return text;
}

// "" and "-" are standard output, as for `kelo records --out`.
void Write(const std::string& outPath, const std::string& content, std::ostream& out) {
    if (outPath.empty() || outPath == "-") {
        out << content << std::flush;
        if (!out) throw FileError("standard output: write failed");
        return;
    }
    OutputFile(outPath, false).Commit(content);
}

// A day given as "yyyy-mm-dd" (or "yyyy/mm/dd"), as "yyyy-mm-dd".
std::string CheckedDay(const std::string& text, const char* option) {
    if (text.empty()) return text;
    std::string slashed = text;
    std::replace(slashed.begin(), slashed.end(), '-', '/');
    auto day = store::ResolveDate(slashed, {});
    if (slashed.size() != 10 || !day)
        throw UsageError(std::string(option) + ": \"" + text + "\" is not a date yyyy-mm-dd");
    return store::CivilText(store::CivilSeconds(day->date, 0, 0, 0)).substr(0, 10);
}

class Commands : public StoreCommands {
  public:
    explicit Commands(CLI::App& app) {
        collect_ = app.add_subcommand(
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
        collect_->add_option("--config", config_, "TOML file with the lines, terminals, policy")
            ->option_text("FILE");
        collect_->add_flag("--once", once_, "Run every terminal once and exit (for cron, timers)");
        collect_->add_flag("--no-erase", noErase_, "Leave the records on the terminals");
        AddStore(collect_);

        export_ = app.add_subcommand(
            "export",
            "Print clockings from the store: CSV with a header, or JSON (one per line). A CSV "
            "cell that begins with =, +, -, @, a tab or a carriage return gets a leading ' so "
            "that a spreadsheet shows it as text; JSON keeps every byte.");
        AddFilter(export_);
        export_->add_option("--format", format_, "csv or json (default csv)")
            ->transform(CLI::IsMember({"csv", "json"}, CLI::ignore_case));

        report_ = app.add_subcommand("report", "Reports from the store");
        daily_ = report_->add_subcommand(
            "daily", "Per card and day: first and last clocking, how many, and the span between");
        AddFilter(daily_);
        daily_->add_option("--format", dailyFormat_, "table or csv (default table)")
            ->transform(CLI::IsMember({"table", "csv"}, CLI::ignore_case));
        report_->require_subcommand(1);

        status_ = app.add_subcommand(
            "status",
            "Per terminal: last successful download, clockings stored, last failure, last drift");
        AddReaderStore(status_);
        AddShowNode(status_);
    }

    std::optional<int> Run(const CLI::App& app, const LinkOptions& link, std::ostream& out,
                           std::ostream& err) override {
        // A reader's: the collector sends them to its own log.
        store::SetServerMessageLog([&err](store::ServerMessageLevel, const std::string& line) {
            err << "kelo: " << line << '\n' << std::flush;
        });
        struct Unlog {
            ~Unlog() { store::SetServerMessageLog(nullptr); }
        } unlog;
        try {
            if (collect_->parsed()) return Collect(app, link, out, err);
            if (export_->parsed()) return Export(out, err);
            if (daily_->parsed()) return Daily(out, err);
            if (status_->parsed()) {
                Write("", StatusTable(OpenForReading(err)->Status()), out);
                return kOk;
            }
        } catch (const store::StoreNameError& e) {
            err << "kelo: " << e.what() << '\n';
            return kUsage;
        } catch (const store::StoreError& e) {
            err << "kelo: store: " << e.what() << '\n';
            return kStoreFailed;
        } catch (const UsageError&) {
            throw;
        } catch (const FileError&) {
            throw;
        } catch (const std::exception& e) {
            // Whatever else went wrong while the store was read or written.
            err << "kelo: store: " << e.what() << '\n';
            return kStoreFailed;
        }
        return std::nullopt;
    }

  private:
    void AddStore(CLI::App* cmd) {
        cmd->add_option("--store", storePath_,
                        "The store: an SQLite file (default " + store::DefaultStorePath() +
                            ") or a PostgreSQL database, postgresql://USER@HOST/DB (PG* "
                            "variables fill in what it leaves out)")
            ->option_text("PATH|URI");
    }
    // A reader finds the store as the collector does: --store, else the
    // configuration file's `store`, else the default file.
    void AddReaderStore(CLI::App* cmd) {
        AddStore(cmd);
        cmd->add_option("--config", config_,
                        "The collector's configuration file (kelo collect --config): the store "
                        "is the one it names; --store wins over it")
            ->option_text("FILE");
    }
    void AddShowNode(CLI::App* cmd) {
        cmd->add_flag("--show-node", showNode_,
                      "Say on standard error what was read: the file, or the database server "
                      "and whether it is the primary or a standby (and how far it has replayed)");
    }
    void AddFilter(CLI::App* cmd) {
        AddReaderStore(cmd);
        AddShowNode(cmd);
        cmd->add_option("--from", filter_.from, "First day, yyyy-mm-dd")->option_text("DATE");
        cmd->add_option("--to", filter_.to, "Last day, yyyy-mm-dd")->option_text("DATE");
        cmd->add_option("--terminal", filter_.terminal, "Only this terminal (its name)")
            ->option_text("NAME");
        cmd->add_option("--card", filter_.card, "Only this card")->option_text("ID");
        cmd->add_option("--out", out_,
                        "Write to this file instead of standard output (- is standard output)")
            ->option_text("FILE");
    }

    static std::unique_ptr<store::StoreBackend> OpenForCollecting(const CollectConfig& config) {
        return store::OpenStore(config.store, store::StoreAccess::ReadWrite,
                                {config.storeReplicated});
    }

    // Read-only: a reader never creates, migrates or changes a store.
    std::unique_ptr<store::StoreBackend> OpenForReading(std::ostream& err) const {
        std::string where = storePath_;
        if (where.empty() && !config_.empty()) where = ReadCollectConfig(config_).store;
        auto store = store::OpenStore(where, store::StoreAccess::ReadOnly);
        // What it reads, when --show-node asks.
        if (showNode_) {
            const std::string node = store->Node();
            err << "kelo: read from "
                << (node.empty() ? "the file " + (where.empty() ? store::DefaultStorePath() : where)
                                 : node)
                << '\n';
        }
        return store;
    }

    store::ClockingFilter Filter() const {
        store::ClockingFilter f = filter_;
        f.from = CheckedDay(f.from, "--from");
        f.to = CheckedDay(f.to, "--to");
        if (!f.from.empty() && !f.to.empty() && f.from > f.to)
            throw UsageError("--from " + f.from + " is after --to " + f.to);
        return f;
    }

    // The clockings the filter asks for, from a store that knows the
    // terminal asked for.
    std::vector<store::StoredClocking> Clockings(std::ostream& err) const {
        const store::ClockingFilter filter = Filter();
        auto store = OpenForReading(err);
        if (!filter.terminal.empty()) {
            const auto names = store->TerminalNames();
            if (std::find(names.begin(), names.end(), filter.terminal) == names.end())
                throw UsageError("--terminal: the store knows no terminal \"" + filter.terminal +
                                 "\" (kelo status lists those it knows)");
        }
        return store->Clockings(filter);
    }

    int Export(std::ostream& out, std::ostream& err) {
        auto rows = Clockings(err);
        Write(out_, FormatExport(format_ == "json" ? ExportFormat::Json : ExportFormat::Csv, rows),
              out);
        return kOk;
    }

    int Daily(std::ostream& out, std::ostream& err) {
        auto rows = DailyRows(Clockings(err));
        Write(out_, dailyFormat_ == "csv" ? DailyCsv(rows) : DailyTable(rows), out);
        return kOk;
    }

    // A configuration file without a [[line]], such as the one the package
    // installs, leaves the service up and waiting for a reload.
    std::string NoTerminalText() const {
        return "no terminal configured: " + config_ +
               " has no [[line]]; add one and reload (systemctl reload kelo-collect)";
    }

    CollectConfig LoadConfig(const CLI::App& app, const LinkOptions& link) const {
        CollectConfig config;
        if (!config_.empty()) {
            // Taking some of them and leaving the others would collect
            // something other than either says.
            for (const char* option : {"--device", "--port", "--baud", "--parity", "--id"})
                if (app.count(option))
                    throw UsageError(std::string(option) +
                                     " cannot be given with --config: the lines, their "
                                     "settings and terminals come from the file");
            config = ReadCollectConfig(config_);
        } else {
            CollectLine line{DeviceOf(link), link.baud, link.parity, {}};
            for (int id : link.ids) line.terminals.push_back({id, DefaultTerminalName(id)});
            config.lines.push_back(line);
            config.policy.retries = link.retries;
        }
        if (app.count("--retries")) config.policy.retries = link.retries;
        if (noErase_) config.policy.erase = false;
        if (config.policy.timeZone.empty()) config.policy.timeZone = store::LocalTimeZoneName();
        if (!storePath_.empty()) config.store = storePath_;
        return config;
    }

    // The figures of the configured terminals into the metrics file, when
    // one is configured; the status of that step. The file is left as it
    // was when the store cannot be read: figures that stop changing are what
    // the alerts look for, and a file without them would silence those.
    static int WriteMetrics(const CollectConfig& config, CollectLog& log,
                            const std::map<std::string, std::string>& withheld) {
        if (config.metricsFile.empty()) return kOk;
        std::set<std::string> names;
        for (const CollectLine& line : config.lines)
            for (const CollectTerminalEntry& t : line.terminals) names.insert(t.name);
        try {
            WriteMetricsFile(config.metricsFile,
                             MetricsText(OpenForCollecting(config)->Status(), names,
                                         static_cast<int64_t>(std::time(nullptr)), withheld));
            return kOk;
        } catch (const store::StoreError& e) {
            log.Line(Priority::Error, std::string("metrics not written: store: ") + e.what());
            return kStoreFailed;
        } catch (const FileError& e) {
            log.Line(Priority::Error, std::string("metrics not written: ") + e.what());
            return kLocalFile;
        }
    }

    static Priority PriorityOf(const TerminalResult& r) {
        if (r.outcome.broken) return Priority::Warning;
        if (r.status != kOk) return Priority::Error;
        if (r.outcome.skipped || !r.outcome.notErased.empty()) return Priority::Notice;
        return Priority::Info;
    }

    // What a stop left of a round.
    struct Left {
        std::vector<std::string> notBegun;  // the terminals not begun
        bool brokenOff = false;             // a download was broken off
        bool Any() const { return brokenOff || !notBegun.empty(); }
    };

    // One round; its worst status, that of the metrics step included.
    static int Round(const CollectConfig& config, RoundSettings settings, CollectLog& log,
                     Left& left) {
        settings.store = config.store;
        settings.replicatedStore = config.storeReplicated;
        settings.onTerminal = [&](const TerminalResult& r) { log.Line(PriorityOf(r), r.text); };
        int worst = kOk;
        std::map<std::string, std::string> withheld;
        for (const TerminalResult& r : CollectRound(config, settings)) {
            worst = std::max(worst, r.status);
            if (r.outcome.eraseWithheld) withheld[r.name] = r.outcome.notErased;
            if (r.notBegun) left.notBegun.push_back(r.name);
            left.brokenOff = left.brokenOff || r.outcome.broken;
        }
        return std::max(worst, WriteMetrics(config, log, withheld));
    }

    static std::string Joined(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    int Collect(const CLI::App& app, const LinkOptions& link, std::ostream& out,
                std::ostream& err) {
        CollectLog::Options options;
        options.quiet = link.quiet;
        options.outIsJournal = IsJournalStream(STDOUT_FILENO);
        options.errIsJournal = IsJournalStream(STDERR_FILENO);
        if (!once_) options.prefix = "kelo collect: ";
        CollectLog log(out, err, options);
        // The database server's notices and warnings, one line each.
        store::SetServerMessageLog(
            [&log](store::ServerMessageLevel level, const std::string& line) {
                log.Line(level == store::ServerMessageLevel::Warning ? Priority::Warning
                                                                     : Priority::Notice,
                         line);
            });
        CollectConfig config;
        try {
            config = LoadConfig(app, link);
            // Opened once here so that a store that cannot be opened is told
            // at once, and the schema is migrated before the lines start.
            OpenForCollecting(config);
        } catch (const UsageError& e) {
            log.Line(Priority::Error, std::string(once_ ? "kelo: " : "") + e.what());
            return kUsage;
        } catch (const store::StoreNameError& e) {
            log.Line(Priority::Error, std::string(once_ ? "kelo: " : "") + e.what());
            return kUsage;
        } catch (const store::StoreError& e) {
            log.Line(Priority::Error, std::string(once_ ? "kelo: " : "") + "store: " + e.what());
            return kStoreFailed;
        }

        RoundSettings settings;
        if (config_.empty() && link.device.empty()) settings.port = link.port;
        settings.trace = link.trace;
        settings.traceTo = &err;
        settings.waitSeconds = link.waitSeconds;
        settings.hooks.onStep = [](store::CollectStep step) {
            service::Alive();  // every block is a step: a long download is no hang
            KillAtNamedStep(step);
        };
        if (once_) {
            if (config.lines.empty()) {
                log.Line(Priority::Error, "kelo: " + NoTerminalText());
                return kUsage;
            }
            return Once(config, settings, log);
        }
        return Serve(app, link, std::move(config), settings, log);
    }

    // One round for cron or a timer. SIGTERM, SIGINT or SIGHUP stop it as
    // they stop a download to a file: between two blocks (nothing of that
    // terminal stored or erased) or between two terminals; a commit and the
    // erase decision after it are finished first. What was left is said,
    // and the status is that of the signal.
    static int Once(const CollectConfig& config, RoundSettings settings, CollectLog& log) {
        CatchStopSignals();
        settings.stopRequested = [] { return StopRequested() != 0; };
        settings.hooks.onBlock = [](int) { return StopRequested() == 0; };
        Left left;
        const int worst = Round(config, settings, log, left);
        // A stop that came after the last safe point left nothing undone.
        const int signal = StopRequested();
        if (!signal || !left.Any()) return worst;
        log.Line(Priority::Warning,
                 "kelo: stopped by signal " + std::to_string(signal) +
                     (left.notBegun.empty() ? std::string()
                                            : "; not collected: " + Joined(left.notBegun) +
                                                  " (their records left on the terminals)"));
        return StoppedBySignal(signal);
    }

    // Rounds on the schedule until SIGTERM (or SIGINT). A stop asked for
    // during a round is honoured between two terminals, never between a
    // commit and the erase decision.
    int Serve(const CLI::App& app, const LinkOptions& link, CollectConfig config,
              RoundSettings settings, CollectLog& log) {
        gStop = 0;
        gReload = 0;
        HandleServiceSignals();
        settings.stopRequested = [] { return gStop != 0; };
        size_t terminals = 0;
        for (const CollectLine& line : config.lines) terminals += line.terminals.size();
        log.Line(Priority::Info, "started: " + std::to_string(config.lines.size()) + " line(s), " +
                                     std::to_string(terminals) + " terminal(s), " +
                                     ScheduleText(config.schedule));
        auto ready = [&] {
            if (config.lines.empty()) log.Line(Priority::Warning, NoTerminalText());
            service::Ready(ScheduleText(config.schedule));
        };
        ready();
        ServiceSteps steps;
        steps.stopRequested = [] { return gStop != 0; };
        steps.round = [&] {
            Left left;
            Round(config, settings, log, left);
            if (!left.notBegun.empty())
                log.Line(Priority::Warning,
                         "stopping; not collected this round: " + Joined(left.notBegun));
        };
        steps.reload = [&] {
            if (!gReload) return false;
            gReload = 0;
            service::Reloading();
            bool reloaded = false;
            try {
                CollectConfig reread = LoadConfig(app, link);
                store::LocateStore(reread.store);  // a store that names no store stays out
                config = std::move(reread);
                log.Line(Priority::Info,
                         "configuration reloaded, " + ScheduleText(config.schedule));
                reloaded = true;
            } catch (const UsageError& e) {
                log.Line(Priority::Error, std::string("configuration not reloaded: ") + e.what());
            } catch (const store::StoreNameError& e) {
                log.Line(Priority::Error, std::string("configuration not reloaded: ") + e.what());
            }
            ready();
            return reloaded;
        };
        ServiceWaits clock;
        RunOnSchedule(clock, config.schedule, steps);
        service::Stopping();
        log.Line(Priority::Info, "stopped");
        return kOk;
    }

    CLI::App* collect_ = nullptr;
    CLI::App* export_ = nullptr;
    CLI::App* report_ = nullptr;
    CLI::App* daily_ = nullptr;
    CLI::App* status_ = nullptr;
    std::string config_;
    bool once_ = false;
    bool noErase_ = false;
    bool showNode_ = false;
    std::string storePath_;
    store::ClockingFilter filter_;
    std::string out_;
    std::string format_ = "csv";
    std::string dailyFormat_ = "table";
};

}  // namespace

std::unique_ptr<StoreCommands> AddStoreCommands(CLI::App& app) {
    return std::make_unique<Commands>(app);
}

}  // namespace kelo::cli
