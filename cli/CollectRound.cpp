#include "CollectRound.h"

#include <pthread.h>

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Commands.h"
#include "OpenStore.h"
#include "StoreCommands.h"
#include "TraceSerialPort.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"
#include "link/NamedSerialPort.h"
#include "link/PropertyBag.h"

namespace kelo::cli {

namespace {

ParityType ParityNamed(const std::string& name) {
    static const std::map<std::string, ParityType> kNames{{"none", ParityType::None},
                                                          {"even", ParityType::Even},
                                                          {"mark", ParityType::Mark},
                                                          {"odd", ParityType::Odd}};
    return kNames.at(name);
}

std::shared_ptr<KeloControl> LineControl(const CollectLine& line, const RoundSettings& settings) {
    auto named = std::make_unique<NamedSerialPort>();
    NamedSerialPort* raw = named.get();
    std::unique_ptr<SerialPort> comm = std::move(named);
    if (settings.trace && settings.traceTo)
        comm = std::make_unique<TraceSerialPort>(std::move(comm), *settings.traceTo,
                                                 [raw] { return raw->DevicePath(); });
    auto control = KeloControl::Create(nullptr, std::move(comm));
    MemoryPropertyBag bag;
    control->ReadProperties(bag);
    if (settings.port > 0) {
        control->SetCommPort(static_cast<int16_t>(settings.port));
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

class LineWorker {
  public:
    LineWorker(const CollectConfig& config, const CollectLine& line, const RoundSettings& settings,
               std::mutex& report)
        : config_(config), line_(line), settings_(settings), report_(report) {}

    void Run() {
        std::shared_ptr<KeloControl> control;
        std::string lineFailure;
        try {
            control = LineControl(line_, settings_);
        } catch (const KeloError& e) {
            lineFailure = e.Description().empty() ? std::string(e.what()) : e.Description();
        }
        for (const CollectTerminalEntry& t : line_.terminals) {
            if (settings_.stopRequested && settings_.stopRequested()) return;
            TerminalResult r = control ? Collect(*control, t)
                                       : TerminalResult{t.name,
                                                        line_.device,
                                                        {},
                                                        kPortFailed,
                                                        t.name + ": failed: " + lineFailure};
            std::lock_guard<std::mutex> lock(report_);
            if (settings_.onTerminal) settings_.onTerminal(r);
            results.push_back(std::move(r));
        }
    }

    std::vector<TerminalResult> results;

  private:
    TerminalResult Collect(KeloControl& control, const CollectTerminalEntry& t) {
        TerminalResult r{t.name, line_.device, {}, kOk, {}};
        const store::TerminalKey key{t.name, line_.device, t.number};
        try {
            // A store lost on the way (a server restarted) is opened again
            // for the next terminal.
            if (!store_) store_ = store::OpenStore(settings_.store);
            r.outcome =
                store::CollectTerminal(control, *store_, key, config_.policy, settings_.hooks);
            r.text = store::SummaryLine(t.name, r.outcome);
            if (!r.outcome.ok && !r.outcome.skipped) r.status = kTerminalFailed;
        } catch (const KeloError& e) {
            const std::string why =
                e.Description().empty() ? std::string(e.what()) : e.Description();
            r.outcome.failure = why;
            r.text = t.name + ": failed: " + why;
            r.status = IsLinePortError(e.Number()) ? kPortFailed : kTerminalFailed;
        } catch (const store::StoreError& e) {
            store_.reset();
            r.outcome.failure = std::string("store: ") + e.what();
            r.text = t.name + ": failed: " + r.outcome.failure;
            r.status = kStoreFailed;
        } catch (const std::exception& e) {
            r.outcome.failure = e.what();
            r.text = t.name + ": failed: " + r.outcome.failure;
            r.status = kTerminalFailed;
        }
        return r;
    }

    const CollectConfig& config_;
    const CollectLine& line_;
    const RoundSettings& settings_;
    std::mutex& report_;
    std::unique_ptr<store::StoreBackend> store_;
};

}  // namespace

std::vector<TerminalResult> CollectRound(const CollectConfig& config,
                                         const RoundSettings& settings) {
    std::mutex report;
    std::vector<std::unique_ptr<LineWorker>> workers;
    for (const CollectLine& line : config.lines)
        workers.push_back(std::make_unique<LineWorker>(config, line, settings, report));
    // The service's signals go to this thread only: a line's thread must not
    // have a wait on its port cut short.
    sigset_t service, before;
    sigemptyset(&service);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&service, s);
    pthread_sigmask(SIG_BLOCK, &service, &before);
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::thread& t : threads) t.join();
    std::vector<TerminalResult> all;
    for (auto& w : workers)
        for (TerminalResult& r : w->results) all.push_back(std::move(r));
    return all;
}

}  // namespace kelo::cli
