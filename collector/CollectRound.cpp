#include "collector/CollectRound.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo::collector {

namespace {

// A withheld erase is the store's failure; a terminal skipped or a
// download broken off is no failure at all.
Fault FaultOf(const CollectOutcome& outcome) {
    switch (outcome.end) {
        case CollectEnd::EraseWithheld:
            return Fault::Store;
        case CollectEnd::Skipped:
        case CollectEnd::BrokenOff:
            return Fault::None;
        default:
            return outcome.Ok() ? Fault::None : Fault::Terminal;
    }
}

class LineWorker {
  public:
    LineWorker(const CollectConfig& config, const CollectLine& line, const RoundSettings& settings,
               StoreConnections& connections, std::mutex& report)
        : config_(config),
          line_(line),
          settings_(settings),
          connections_(connections),
          report_(report) {}

    void Run() {
        std::shared_ptr<KeloControl> control;
        std::string lineFailure;
        try {
            control = settings_.openLine(line_);
        } catch (const KeloError& e) {
            lineFailure = e.Why();
        }
        bool stopped = false;
        for (const CollectTerminalEntry& t : line_.terminals) {
            stopped = stopped || (settings_.stopRequested && settings_.stopRequested());
            TerminalResult r;
            if (stopped) {
                r = TerminalResult{t.name, line_.device, {}, Fault::None, {}, true};
            } else if (!control) {
                r = Failed(t, lineFailure, Fault::Line);
            } else if (!busy_.empty()) {
                r = Busy(t);
            } else {
                r = Collect(*control, t);
            }
            std::lock_guard<std::mutex> lock(report_);
            if (settings_.onTerminal && !r.notBegun) settings_.onTerminal(r);
            results.push_back(std::move(r));
        }
        // The connection goes back for the next line: the lines at once
        // never hold more than their number of connections.
        connections_.Give(std::move(store_));
    }

    std::vector<TerminalResult> results;

  private:
    TerminalResult Failed(const CollectTerminalEntry& t, const std::string& why, Fault fault) {
        TerminalResult r{t.name, line_.device, {}, fault, t.name + ": failed: " + why, false};
        r.outcome.why = why;
        return r;
    }

    // A terminal behind one that found the line busy: not tried, but
    // recorded as failed like it.
    TerminalResult Busy(const CollectTerminalEntry& t) {
        TerminalResult r = Failed(t, busy_ + " (not waited for again this round)", Fault::Line);
        try {
            if (!store_) store_ = connections_.Take();
            RecordFailure(*store_, {t.name, line_.device, t.number}, config_.policy, r.outcome.why,
                          settings_.hooks);
        } catch (const store::StoreError& e) {
            store_.reset();
            r = Failed(t, std::string("store: ") + e.what(), Fault::Store);
        }
        return r;
    }

    TerminalResult Collect(KeloControl& control, const CollectTerminalEntry& t) {
        TerminalResult r{t.name, line_.device, {}, Fault::None, {}, false};
        const store::TerminalKey key{t.name, line_.device, t.number};
        try {
            // A store lost on the way (a server restarted) is opened again
            // for the next terminal.
            if (!store_) store_ = connections_.Take();
            r.outcome = CollectTerminal(control, *store_, key, config_.policy, settings_.hooks);
            r.text = r.outcome.end == CollectEnd::BrokenOff
                         ? t.name +
                               ": stopped during the download: nothing stored, the terminal's "
                               "records left as they were"
                         : SummaryLine(t.name, r.outcome);
            r.fault = FaultOf(r.outcome);
        } catch (const KeloError& e) {
            r = Failed(t, e.Why(), err::IsLineError(e.Number()) ? Fault::Line : Fault::Terminal);
            // Held by another program all through the wait: the wait is not
            // spent again on each terminal behind it.
            if (e.Number() == err::PortAlreadyOpen) busy_ = e.Why();
        } catch (const store::StoreError& e) {
            store_.reset();
            r = Failed(t, std::string("store: ") + e.what(), Fault::Store);
        } catch (const std::exception& e) {
            r = Failed(t, e.what(), Fault::Terminal);
        }
        return r;
    }

    const CollectConfig& config_;
    const CollectLine& line_;
    const RoundSettings& settings_;
    StoreConnections& connections_;
    std::mutex& report_;
    std::unique_ptr<store::StoreBackend> store_;
    std::string busy_;  // why the line was found busy this round
};

}  // namespace

std::vector<TerminalResult> CollectRound(const CollectConfig& config, const RoundSettings& settings,
                                         StoreConnections& store) {
    std::mutex report;
    std::vector<std::unique_ptr<LineWorker>> workers;
    for (const CollectLine& line : config.lines)
        workers.push_back(std::make_unique<LineWorker>(config, line, settings, store, report));
    // Each thread takes the next line not yet begun, in the order given.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < workers.size(); i = next++) workers[i]->Run();
    };
    const size_t threadCount =
        std::min(workers.size(), static_cast<size_t>(std::max(config.maxParallelLines, 1)));
    // The service's signals go to this thread only: a line's thread must not
    // have a wait on its port cut short.
    sigset_t service, before;
    sigemptyset(&service);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&service, s);
    pthread_sigmask(SIG_BLOCK, &service, &before);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < threadCount; ++i) threads.emplace_back(work);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::thread& t : threads) t.join();
    std::vector<TerminalResult> all;
    for (auto& w : workers)
        for (TerminalResult& r : w->results) all.push_back(std::move(r));
    return all;
}

}  // namespace kelo::collector
