#include "collector/ServiceLoop.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "collector/CollectMetrics.h"
#include "collector/CollectService.h"
#include "collector/PushAfterRound.h"
#include "collector/PushReports.h"
#include "collector/ServiceNotify.h"
#include "store/StoreLocation.h"

namespace kelo::collector {

namespace {

// The computer's clocks, with waits between rounds that a signal ends and
// that the watchdog hears from in time.
class ServiceWaits : public SystemClock {
  public:
    explicit ServiceWaits(CollectHost& host) : host_(host) {}
    void Sleep(int64_t ms) override {
        service::Alive();
        const double alive = service::AliveIntervalSeconds();
        const int64_t most =
            alive > 0 ? std::clamp<int64_t>(static_cast<int64_t>(alive * 1000), 1000, 60000)
                      : 60000;
        host_.WaitForSignal(std::min(ms, most));
    }

  private:
    CollectHost& host_;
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

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

Priority PriorityOf(const TerminalResult& r) {
    const CollectEnd end = r.outcome.end;
    if (end == CollectEnd::BrokenOff) return Priority::Warning;
    if (r.fault != Fault::None) return Priority::Error;
    if (end == CollectEnd::Skipped || r.outcome.NotErasedWhenDue()) return Priority::Notice;
    return Priority::Info;
}

// What a stop left of a round.
struct Left {
    std::vector<std::string> notBegun;  // the terminals not begun
    bool brokenOff = false;             // a download was broken off
    bool Any() const { return brokenOff || !notBegun.empty(); }
};

// The figures of the configured terminals into the metrics file, when one
// is configured; the fault of that step. The file is left as it was when
// the store cannot be read: figures that stop changing are what the alerts
// look for, and a file without them would silence those.
Fault WriteMetrics(const CollectConfig& config, StoreConnections& store, CollectHost& host,
                   CollectLog& log, const std::map<std::string, std::string>& withheld) {
    if (config.metricsFile.empty()) return Fault::None;
    std::set<std::string> names;
    for (const CollectLine& line : config.lines)
        for (const CollectTerminalEntry& t : line.terminals) names.insert(t.name);
    std::string text;
    try {
        auto connection = store.Take();
        const auto now = static_cast<int64_t>(std::time(nullptr));
        text = MetricsText(connection->Status(), names, now, withheld) +
               PushMetricsText(PushStatuses(*connection, config.push), now);
        store.Give(std::move(connection));
    } catch (const store::StoreError& e) {
        log.Line(Priority::Error, std::string("metrics not written: store: ") + e.what());
        return Fault::Store;
    }
    try {
        host.ReplaceFile(config.metricsFile, text);
    } catch (const std::exception& e) {
        log.Line(Priority::Error, std::string("metrics not written: ") + e.what());
        return Fault::LocalFile;
    }
    return Fault::None;
}

// The service's pushes: the waits of the destinations that failed, on the
// service's even clock.
struct ServicePush {
    ServiceClock& clock;
    PushBackoff backoff;
};

// One round; its worst fault, that of the metrics step included. The
// service pushes to the destinations after the collection, before the
// metrics (`push` null: collect --once, which leaves it to kelo push).
Fault Round(const CollectConfig& config, StoreConnections& store, CollectHost& host,
            CollectLog& log, RoundSettings settings, Left& left, ServicePush* push = nullptr) {
    settings.openLine = [&host](const CollectLine& line) { return host.OpenLine(line); };
    settings.onTerminal = [&log](const TerminalResult& r) { log.Line(PriorityOf(r), r.text); };
    Fault worst = Fault::None;
    std::map<std::string, std::string> withheld;
    for (const TerminalResult& r : CollectRound(config, settings, store)) {
        worst = std::max(worst, r.fault);
        if (r.outcome.end == CollectEnd::EraseWithheld) withheld[r.name] = r.outcome.why;
        if (r.notBegun) left.notBegun.push_back(r.name);
        left.brokenOff = left.brokenOff || r.outcome.end == CollectEnd::BrokenOff;
    }
    if (push) PushAfterRound(config, store, log, push->backoff, push->clock.MonotonicMs());
    return std::max(worst, WriteMetrics(config, store, host, log, withheld));
}

std::unique_ptr<StoreConnections> ConnectionsOf(const CollectConfig& config) {
    return std::make_unique<StoreConnections>(config.store,
                                              store::StoreOptions{config.storeReplicated});
}

}  // namespace

std::unique_ptr<StoreConnections> OpenStoreOf(const CollectConfig& config) {
    auto connections = ConnectionsOf(config);
    connections->Give(connections->Take());
    return connections;
}

std::string NoTerminalText(const CollectConfig& config) {
    return "no terminal configured: " + config.file +
           " has no [[line]]; add one and reload (systemctl reload kelo-collect)";
}

OnceEnd CollectOnce(const CollectConfig& config, StoreConnections& store, CollectHost& host,
                    CollectLog& log, const CollectHooks& hooks) {
    RoundSettings settings;
    settings.hooks = hooks;
    settings.stopRequested = [&host] { return host.StopSignal() != 0; };
    settings.hooks.onBlock = [&host](int) { return host.StopSignal() == 0; };
    Left left;
    OnceEnd end{Round(config, store, host, log, settings, left)};
    // A stop that came after the last safe point left nothing undone.
    const int signal = host.StopSignal();
    if (!signal || !left.Any()) return end;
    log.Line(Priority::Warning,
             "kelo: stopped by signal " + std::to_string(signal) +
                 (left.notBegun.empty() ? std::string()
                                        : "; not collected: " + Joined(left.notBegun) +
                                              " (their records left on the terminals)"));
    end.stoppedBy = signal;
    return end;
}

void Serve(CollectConfig config, std::unique_ptr<StoreConnections> store, CollectHost& host,
           CollectLog& log, const CollectHooks& hooks) {
    RoundSettings settings;
    settings.hooks = hooks;
    settings.stopRequested = [&host] { return host.StopSignal() != 0; };
    size_t terminals = 0;
    for (const CollectLine& line : config.lines) terminals += line.terminals.size();
    log.Line(Priority::Info, "started: " + std::to_string(config.lines.size()) + " line(s), " +
                                 std::to_string(terminals) + " terminal(s), " +
                                 ScheduleText(config.schedule));
    auto ready = [&] {
        if (config.lines.empty()) log.Line(Priority::Warning, NoTerminalText(config));
        service::Ready(ScheduleText(config.schedule));
    };
    ready();
    ServiceSteps steps;
    steps.stopRequested = settings.stopRequested;
    ServiceWaits clock(host);
    ServicePush push{clock, {}};
    steps.round = [&] {
        // Connections for this round only: one kept open between rounds
        // could be to a server that has since gone.
        if (!store) store = ConnectionsOf(config);
        Left left;
        Round(config, *store, host, log, settings, left, &push);
        store.reset();
        if (!left.notBegun.empty())
            log.Line(Priority::Warning,
                     "stopping; not collected this round: " + Joined(left.notBegun));
    };
    steps.reload = [&] {
        if (!host.TakeReload()) return false;
        service::Reloading();
        bool reloaded = false;
        try {
            CollectConfig reread = host.LoadConfig();
            store::LocateStore(reread.store);  // a store that names no store stays out
            config = std::move(reread);
            log.Line(Priority::Info, "configuration reloaded, " + ScheduleText(config.schedule));
            reloaded = true;
        } catch (const ConfigError& e) {
            log.Line(Priority::Error, std::string("configuration not reloaded: ") + e.what());
        } catch (const store::StoreNameError& e) {
            log.Line(Priority::Error, std::string("configuration not reloaded: ") + e.what());
        }
        ready();
        return reloaded;
    };
    RunOnSchedule(clock, config.schedule, steps);
    service::Stopping();
    log.Line(Priority::Info, "stopped");
}

}  // namespace kelo::collector
