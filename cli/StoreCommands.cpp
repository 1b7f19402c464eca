#include "StoreCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "Call.h"
#include "CollectConfig.h"
#include "Collector.h"
#include "LocalTime.h"
#include "OutputFile.h"
#include "SqliteStore.h"
#include "StorePath.h"
#include "StoreReports.h"
#include "TraceSerialPort.h"
#include "YearInference.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"
#include "link/NamedSerialPort.h"
#include "link/PropertyBag.h"

namespace kelo::cli {

namespace {

// For tests only: the collector kills itself (SIGKILL) when it reaches the
// step of this name (download, commit, erase, erased), as a crash or a power
// loss at that point would stop it; "erasing" kills it 300 ms after the
// erase was sent, while it waits for the terminal's answer.
constexpr const char* kKillAtVariable = "KELO_TEST_KILL_AT";

ParityType ParityNamed(const std::string& name) {
    static const std::map<std::string, ParityType> kNames{{"none", ParityType::None},
                                                          {"even", ParityType::Even},
                                                          {"mark", ParityType::Mark},
                                                          {"odd", ParityType::Odd}};
    return kNames.at(name);
}

std::string DeviceOf(const LinkOptions& link) {
    return link.device.empty() ? "COM" + std::to_string(link.port) : link.device;
}

std::shared_ptr<KeloControl> LineControl(const CollectLine& line, int port, bool trace,
                                         std::ostream& err) {
    auto named = std::make_unique<NamedSerialPort>();
    NamedSerialPort* raw = named.get();
    std::unique_ptr<SerialPort> comm = std::move(named);
    if (trace)
        comm = std::make_unique<TraceSerialPort>(std::move(comm), err,
                                                 [raw] { return raw->DevicePath(); });
    auto control = KeloControl::Create(nullptr, std::move(comm));
    MemoryPropertyBag bag;
    control->ReadProperties(bag);
    if (port > 0) {
        control->SetCommPort(static_cast<int16_t>(port));
    } else {
        raw->SetDevicePath(line.device);
    }
    control->SetBaudRate(static_cast<int16_t>(line.baud));
    control->SetParityMode(ParityNamed(line.parity));
    return control;
}

bool IsLinePortError(int32_t number) {
    return (number >= 8000 && number < 8100) || number == err::InvalidPropertyValue;
}

void KillAtNamedStep(store::CollectStep step) {
    const char* at = std::getenv(kKillAtVariable);
    if (!at) return;
    if (std::string(at) == store::CollectStepName(step)) std::raise(SIGKILL);
    if (std::string(at) == "erasing" && step == store::CollectStep::EraseIntended)
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::raise(SIGKILL);
        }).detach();
}

std::unique_ptr<store::SqliteStore> OpenStore(std::string path) {
    if (path.empty()) path = store::DefaultStorePath();
    store::MakeStoreFolder(path);
    return std::make_unique<store::SqliteStore>(path);
}

void Write(const std::string& outPath, const std::string& content, std::ostream& out) {
    if (outPath.empty()) {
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
            "commit, erase. Prints one line per terminal. Without --config the terminals of "
            "the global options (--device, --id, --baud, --parity) are collected. Exit status 4: "
            "the store could not be opened or written.");
        collect_->add_option("--config", config_, "TOML file with the lines, terminals, policy")
            ->option_text("FILE");
        collect_->add_flag("--once", once_, "Run every terminal once and exit (for cron, timers)");
        collect_->add_flag("--no-erase", noErase_, "Leave the records on the terminals");
        AddStore(collect_);

        export_ = app.add_subcommand(
            "export", "Print clockings from the store: CSV with a header, or JSON (one per line)");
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
        AddStore(status_);
    }

    std::optional<int> Run(const CLI::App& app, const LinkOptions& link, std::ostream& out,
                           std::ostream& err) override {
        try {
            if (collect_->parsed()) return Collect(app, link, out, err);
            if (export_->parsed()) return Export(out);
            if (daily_->parsed()) return Daily(out);
            if (status_->parsed()) {
                Write("", StatusTable(OpenStore(storePath_)->Status()), out);
                return kOk;
            }
        } catch (const store::StoreError& e) {
            err << "kelo: store: " << e.what() << '\n';
            return kStoreFailed;
        }
        return std::nullopt;
    }

  private:
    void AddStore(CLI::App* cmd) {
        cmd->add_option("--store", storePath_,
                        "The store's file (default " + store::DefaultStorePath() + ")")
            ->option_text("PATH");
    }
    void AddFilter(CLI::App* cmd) {
        AddStore(cmd);
        cmd->add_option("--from", filter_.from, "First day, yyyy-mm-dd")->option_text("DATE");
        cmd->add_option("--to", filter_.to, "Last day, yyyy-mm-dd")->option_text("DATE");
        cmd->add_option("--terminal", filter_.terminal, "Only this terminal (its name)")
            ->option_text("NAME");
        cmd->add_option("--card", filter_.card, "Only this card")->option_text("ID");
        cmd->add_option("--out", out_, "Write to this file instead of standard output")
            ->option_text("FILE");
    }

    store::ClockingFilter Filter() const {
        store::ClockingFilter f = filter_;
        f.from = CheckedDay(f.from, "--from");
        f.to = CheckedDay(f.to, "--to");
        return f;
    }

    int Export(std::ostream& out) {
        auto filter = Filter();
        auto rows = OpenStore(storePath_)->Clockings(filter);
        Write(out_, FormatExport(format_ == "json" ? ExportFormat::Json : ExportFormat::Csv, rows),
              out);
        return kOk;
    }

    int Daily(std::ostream& out) {
        auto filter = Filter();
        auto rows = DailyRows(OpenStore(storePath_)->Clockings(filter));
        Write(out_, dailyFormat_ == "csv" ? DailyCsv(rows) : DailyTable(rows), out);
        return kOk;
    }

    int Collect(const CLI::App& app, const LinkOptions& link, std::ostream& out,
                std::ostream& err) {
        if (!once_)
            throw UsageError(
                "collect runs every terminal once per call: give --once, and schedule it with "
                "cron or a systemd timer");
        CollectConfig config;
        int port = 0;
        if (!config_.empty()) {
            config = ReadCollectConfig(config_);
        } else {
            CollectLine line{DeviceOf(link), link.baud, link.parity, {}};
            if (link.device.empty()) port = link.port;
            for (int id : link.ids) line.terminals.push_back({id, DefaultTerminalName(id)});
            config.lines.push_back(line);
            config.policy.retries = link.retries;
        }
        if (app.count("--retries")) config.policy.retries = link.retries;
        if (noErase_) config.policy.erase = false;
        if (config.policy.timeZone.empty()) config.policy.timeZone = store::LocalTimeZoneName();
        auto db = OpenStore(storePath_.empty() ? config.store : storePath_);

        store::CollectHooks hooks;
        hooks.onStep = KillAtNamedStep;
        int worst = kOk;
        for (const CollectLine& line : config.lines) {
            auto control = LineControl(line, port, link.trace, err);
            for (const CollectTerminalEntry& t : line.terminals) {
                const store::TerminalKey key{t.name, line.device, t.number};
                int status = kOk;
                try {
                    auto outcome = store::CollectTerminal(*control, *db, key, config.policy, hooks);
                    out << store::SummaryLine(t.name, outcome) << '\n' << std::flush;
                    if (!outcome.ok) status = kTerminalFailed;
                } catch (const KeloError& e) {
                    const std::string why =
                        e.Description().empty() ? std::string(e.what()) : e.Description();
                    out << t.name << ": failed: " << why << '\n' << std::flush;
                    status = IsLinePortError(e.Number()) ? kPortFailed : kTerminalFailed;
                }
                worst = std::max(worst, status);
            }
        }
        return worst;
    }

    CLI::App* collect_ = nullptr;
    CLI::App* export_ = nullptr;
    CLI::App* report_ = nullptr;
    CLI::App* daily_ = nullptr;
    CLI::App* status_ = nullptr;
    std::string config_;
    bool once_ = false;
    bool noErase_ = false;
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
