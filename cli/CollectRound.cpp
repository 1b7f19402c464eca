#include "CollectRound.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "Commands.h"
#include "LineControl.h"
#include "OpenStore.h"
#include "StoreCommands.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo::cli {

namespace {

bool IsLinePortError(int32_t number) {
    return (number >= 8000 && number < 8100) || number == err::InvalidPropertyValue;
}

std::string Why(const KeloError& e) {
    return e.Description().empty() ? std::string(e.what()) : e.Description();
}

class LineWorker {
  public:
    LineWorker(const CollectConfig& config, const CollectLine& line, const RoundSettings& settings,
               std::mutex& report)
        : config_(config), line_(line), settings_(settings), report_(report) {}

    void Run() {
        std::shared_ptr<KeloControl> control;
        std::string lineFailure;
        try {
            LinkOptions link;
            link.device = settings_.port > 0 ? std::string() : line_.device;
            link.port = settings_.port;
            link.baud = line_.baud;
            link.parity = line_.parity;
            link.trace = settings_.trace && settings_.traceTo;
            link.waitSeconds = settings_.waitSeconds;
            control = OpenLineControl(link, nullptr, nullptr,
                                      settings_.traceTo ? *settings_.traceTo : std::cerr)
                          .control;
        } catch (const KeloError& e) {
            lineFailure = Why(e);
        }
        bool stopped = false;
        for (const CollectTerminalEntry& t : line_.terminals) {
            stopped = stopped || (settings_.stopRequested && settings_.stopRequested());
            TerminalResult r;
            if (stopped) {
                r = TerminalResult{t.name, line_.device, {}, kOk, {}, true};
            } else if (!control) {
                r = Failed(t, lineFailure, kPortFailed);
            } else if (!busy_.empty()) {
                r = Busy(t);
            } else {
                r = Collect(*control, t);
            }
            std::lock_guard<std::mutex> lock(report_);
            if (settings_.onTerminal && !r.notBegun) settings_.onTerminal(r);
            results.push_back(std::move(r));
        }
        // The connection goes with the line: the next line of this thread
        // opens its own, and the lines at once never hold more than their
        // number of connections.
        store_.reset();
    }

    std::vector<TerminalResult> results;

  private:
    TerminalResult Failed(const CollectTerminalEntry& t, const std::string& why, int status) {
        TerminalResult r{t.name, line_.device, {}, status, t.name + ": failed: " + why, false};
        r.outcome.failure = why;
        return r;
    }

    std::unique_ptr<store::StoreBackend> OpenStore() const {
        return store::OpenStore(settings_.store, store::StoreAccess::ReadWrite,
                                {settings_.replicatedStore});
    }

    // A terminal behind one that found the line busy: not tried, but
    // recorded as failed like it.
    TerminalResult Busy(const CollectTerminalEntry& t) {
        TerminalResult r = Failed(t, busy_ + " (not waited for again this round)", kPortFailed);
        try {
            if (!store_) store_ = OpenStore();
            store::RecordFailure(*store_, {t.name, line_.device, t.number}, config_.policy,
                                 r.outcome.failure, settings_.hooks);
        } catch (const store::StoreError& e) {
            store_.reset();
            r = Failed(t, std::string("store: ") + e.what(), kStoreFailed);
        }
        return r;
    }

    TerminalResult Collect(KeloControl& control, const CollectTerminalEntry& t) {
        TerminalResult r{t.name, line_.device, {}, kOk, {}, false};
        const store::TerminalKey key{t.name, line_.device, t.number};
        try {
            // A store lost on the way (a server restarted) is opened again
            // for the next terminal.
            if (!store_) store_ = OpenStore();
            r.outcome =
                store::CollectTerminal(control, *store_, key, config_.policy, settings_.hooks);
            r.text = r.outcome.broken
                         ? t.name +
                               ": stopped during the download: nothing stored, the terminal's "
                               "records left as they were"
                         : store::SummaryLine(t.name, r.outcome);
            if (r.outcome.eraseWithheld) {
                r.status = kStoreFailed;
            } else if (!r.outcome.ok && !r.outcome.skipped && !r.outcome.broken) {
                r.status = kTerminalFailed;
            }
        } catch (const KeloError& e) {
            r = Failed(t, Why(e), IsLinePortError(e.Number()) ? kPortFailed : kTerminalFailed);
            // Held by another program all through the wait: the wait is not
            // spent again on each terminal behind it.
            if (e.Number() == err::PortAlreadyOpen) busy_ = Why(e);
        } catch (const store::StoreError& e) {
            store_.reset();
            r = Failed(t, std::string("store: ") + e.what(), kStoreFailed);
        } catch (const std::exception& e) {
            r = Failed(t, e.what(), kTerminalFailed);
        }
        return r;
    }

    const CollectConfig& config_;
    const CollectLine& line_;
    const RoundSettings& settings_;
    std::mutex& report_;
    std::unique_ptr<store::StoreBackend> store_;
    std::string busy_;  // why the line was found busy this round
};

}  // namespace

std::vector<TerminalResult> CollectRound(const CollectConfig& config,
                                         const RoundSettings& settings) {
    std::mutex report;
    std::vector<std::unique_ptr<LineWorker>> workers;
    for (const CollectLine& line : config.lines)
        workers.push_back(std::make_unique<LineWorker>(config, line, settings, report));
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

}  // namespace kelo::cli
