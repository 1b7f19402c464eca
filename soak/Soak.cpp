#include "Soak.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "SoakReceiver.h"
#include "collector/Collector.h"
#include "collector/Pusher.h"
#include "common/KeloError.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/SeededRandom.h"
#include "store/LocalTime.h"
#include "store/OpenStore.h"

namespace kelo::soak {

namespace {

namespace fs = std::filesystem;

// Thrown at a kill point: the collector stops there as if the process died.
struct Killed {
    collector::CollectStep step;
};

// A store file of its own in a temporary folder (in memory where the system
// has one: the soak checks the collector's logic, not the disk).
class ScratchStore {
  public:
    ScratchStore() {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "kelo-soak-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw store::StoreError("cannot make " + pattern);
        folder_ = pattern;
    }
    ~ScratchStore() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string Path() const { return (folder_ / "attendance.db").string(); }

  private:
    fs::path folder_;
};

// The collector's whole state in one process: its store and a control per
// line. A kill throws it away; a new one starts from the store alone.
struct Collector {
    Collector(sim::Site& site, const std::string& url) : store(store::OpenStore(url)) {
        for (int l = 0; l < site.Lines(); ++l) {
            auto control = KeloControl::Create(nullptr, site.OpenPort(l));
            MemoryPropertyBag bag;  // 9600 baud, odd parity: as the terminals run
            control->ReadProperties(bag);
            controls.push_back(std::move(control));
        }
    }
    std::unique_ptr<store::StoreBackend> store;
    std::vector<std::shared_ptr<KeloControl>> controls;
};

// A clerk's weekly review: every flagged clocking not yet decided, kept or
// dropped by the site's truth of its terminal (AreRepeats).
void ReviewFlagged(store::StoreBackend& store, const sim::Site& site, const std::string& now,
                   SoakReport& report) {
    std::map<std::string, std::pair<int, int>> where;  // a terminal's line and place
    for (int l = 0; l < site.Lines(); ++l)
        for (int i = 0; i < site.TerminalsPerLine(); ++i) where[site.TerminalName(l, i)] = {l, i};
    std::map<std::string, std::vector<store::StoredClocking>> byTerminal;
    for (const store::FlaggedClocking& f : store.Flagged())
        if (!f.latest) byTerminal[f.clocking.terminal].push_back(f.clocking);
    std::vector<store::Review> reviews;
    for (const auto& [name, flagged] : byTerminal) {
        std::vector<StoredCopy> plain, copies;
        std::set<std::string> days;
        for (const store::StoredClocking& c : flagged) {
            copies.push_back(CopyOf(c));
            if (!c.row.timestamp.empty()) days.insert(c.row.timestamp.substr(0, 10));
        }
        for (const std::string& day : days)
            for (const store::StoredClocking& c : store.Clockings({day, day, name, ""}))
                if (!c.row.possibleRepeat) plain.push_back(CopyOf(c));
        const auto [line, index] = where.at(name);
        const std::vector<bool> repeats = AreRepeats(site.Truth(line, index), plain, copies);
        for (size_t i = 0; i < flagged.size(); ++i) {
            const auto decision =
                repeats[i] ? store::ReviewDecision::Drop : store::ReviewDecision::Keep;
            ++(repeats[i] ? report.dropped : report.kept);
            reviews.push_back(
                {*store::ParseClockingId(flagged[i].id), decision, "soak clerk", "soak", now});
        }
    }
    if (!store.AddReviews(reviews).empty()) throw store::StoreError("a review was refused");
}

// Where a kill strikes within a collection, chosen before it begins.
struct KillPoint {
    collector::CollectStep step;
    int block;  // for a kill mid-download: after this many blocks
};

}  // namespace

int64_t DefaultStart(uint64_t seed, int days) {
    using sim::TerminalClock;
    const int64_t middle = seed % 2 ? TerminalClock::CivilSeconds(2028, 1, 1, 0, 0, 0)
                                    : TerminalClock::CivilSeconds(2028, 3, 1, 0, 0, 0);
    const int64_t half = static_cast<int64_t>(days) * 86400 / 2;
    return (middle - half) / 3600 * 3600 - static_cast<int64_t>(seed % 5) * 3600;
}

SoakReport RunSoak(const SoakOptions& options) {
    const auto began = std::chrono::steady_clock::now();
    const std::clock_t cpuBegan = std::clock();
    std::optional<ScratchStore> scratch;
    if (options.store.empty()) scratch.emplace();
    const std::string url = scratch ? scratch->Path() : options.store;

    sim::SiteConfig config;
    config.seed = options.seed;
    config.lines = options.lines;
    config.terminalsPerLine = options.terminalsPerLine;
    config.days = options.days;
    config.cardsPerTerminal = options.cardsPerTerminal;
    config.startCivil = options.startCivil.value_or(DefaultStart(options.seed, options.days));
    sim::Site site(config);

    collector::CollectPolicy policy{true, 60, 3, "Europe/Berlin"};
    SoakReport report;
    report.seed = options.seed;
    report.startCivil = config.startCivil;
    report.days = options.days;
    report.lines = options.lines;
    report.terminalsPerLine = options.terminalsPerLine;
    report.everyMinutes = options.everyMinutes;
    // The policy's limit, a minute the records drop, and what a clock may
    // drift while its line is out for hours.
    report.toleranceSeconds = policy.maxDriftSeconds + 120;

    sim::SeededRandom rng(options.seed * 0x9E3779B97F4A7C15ull + 5);
    auto collector = std::make_unique<Collector>(site, url);
    // Pushed after each round, as the service does.
    SoakReceiver receiver(options.seed, site.EndMs(), options.days);
    delivery::WebhookSettings receiverSettings;
    receiverSettings.name = "receiver";
    const collector::PushTarget target{receiverSettings};
    const collector::ClockingPeople people;
    auto civilText = [&site](double ms) { return store::CivilText(site.CivilAt(ms)); };
    auto push = [&](double ms) {
        receiver.At(ms);
        const collector::PushContext context{
            *collector->store, receiver, target, people, [&] { return civilText(ms); }, {}};
        ++report.pushes;
        if (!collector::PushPending(context).error.empty()) ++report.pushesFailed;
    };
    constexpr double kWeekMs = 7 * 86400e3;
    double nextReview = kWeekMs;
    const double every = options.everyMinutes * 60e3;
    // A day more of rounds after the last clocking, so that a line out at
    // the end is collected once it is back.
    const double last = site.EndMs() + 86400e3;
    int progressDay = 0;
    for (double ms = every; ms <= last; ms += every) {
        ++report.rounds;
        for (int l = 0; l < site.Lines(); ++l) {
            sim::SimulatedLine& line = site.Line(l);
            site.RunLineTo(l, ms);
            for (int i = 0; i < site.TerminalsPerLine(); ++i) {
                ++report.collections;
                std::optional<KillPoint> kill;
                if (ms <= site.EndMs() && rng.Chance(options.killChance))
                    kill = KillPoint{static_cast<collector::CollectStep>(rng.Between(0, 3)),
                                     rng.Between(1, 3)};
                int blocks = 0;
                collector::CollectHooks hooks;
                hooks.civilNow = [&] { return site.CivilAt(line.NowMs()); };
                hooks.onStep = [&](collector::CollectStep step) {
                    // Cards are shown while the download runs. Not between the
                    // count check and the erase: the terminal has no erase that
                    // checks the count itself, so a card shown in those few
                    // milliseconds would be erased unstored whatever the
                    // collector did; the soak leaves that window closed and
                    // shows such a card right after the erase instead.
                    if (step != collector::CollectStep::EraseIntended)
                        site.RunLineTo(l, line.NowMs());
                    if (step == collector::CollectStep::BlockReceived) ++blocks;
                    if (kill && step == kill->step &&
                        (step != collector::CollectStep::BlockReceived || blocks == kill->block))
                        throw Killed{step};
                };
                const store::TerminalKey key{site.TerminalName(l, i),
                                             "line" + std::to_string(l + 1),
                                             site.TerminalNumber(l, i)};
                try {
                    auto outcome =
                        collector::CollectTerminal(*collector->controls[static_cast<size_t>(l)],
                                                   *collector->store, key, policy, hooks);
                    if (!outcome.Ok()) ++report.failed;
                } catch (const Killed& k) {
                    ++report.kills;
                    ++report.killsAt[collector::CollectStepName(k.step)];
                    collector.reset();
                    collector = std::make_unique<Collector>(site, url);
                } catch (const KeloError&) {
                    ++report.failed;  // recorded in the store; the next terminal goes on
                }
                line.ClearTraffic();
            }
        }
        if (ms >= nextReview) {
            ReviewFlagged(*collector->store, site, civilText(ms), report);
            nextReview += kWeekMs;
        }
        push(ms);
        const int day = static_cast<int>(ms / 86400e3);
        if (options.progress && day >= progressDay + 30) {
            progressDay = day;
            options.progress("day " + std::to_string(day) + ", " +
                             std::to_string(site.Counts().clockingsMade) + " clockings made");
        }
    }

    // The last review, and the push after it.
    ReviewFlagged(*collector->store, site, civilText(last), report);
    push(last + every);

    // The whole store in one read (a filtered one scans it all the same),
    // kept as compact copies by terminal, and its ids against the receiver's.
    std::map<std::string, std::vector<StoredCopy>> stored;
    std::map<std::string, int> received = receiver.Taken();
    for (const auto& c : collector->store->Clockings({})) {
        stored[c.terminal].push_back(CopyOf(c));
        auto found = received.find(c.id);
        if (found == received.end()) {
            ++report.notReceived;
            continue;
        }
        ++report.receivedIds;
        report.receivedAgain += found->second - 1;
        received.erase(found);
    }
    report.notInStore = static_cast<int64_t>(received.size());
    report.outages = static_cast<int>(receiver.Outages().size());
    for (const auto& [from, to] : receiver.Outages()) report.outageHours += (to - from) / 3600e3;
    report.lostAnswers = receiver.LostAnswers();
    for (int l = 0; l < site.Lines(); ++l)
        for (int i = 0; i < site.TerminalsPerLine(); ++i) {
            const std::string name = site.TerminalName(l, i);
            report.result += Reconcile(site.Truth(l, i), stored[name], report.toleranceSeconds,
                                       &report.examples, name + ": ");
        }
    if (options.inspect) options.inspect(*collector->store);
    report.site = site.Counts();
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report.cpuSeconds = static_cast<double>(std::clock() - cpuBegan) / CLOCKS_PER_SEC;
    return report;
}

std::string SoakReport::Text() const {
    std::ostringstream out;
    const Reconciliation& r = result;
    out << "kelo-soak: seed " << seed << ", " << store::CivilText(startCivil) << " for " << days
        << " days, " << lines << " lines x " << terminalsPerLine << " terminals, a round every "
        << everyMinutes << " min\n";
    out << "rounds " << rounds << ", collections " << collections << " (" << failed
        << " failed), kills " << kills;
    const char* sep = " (";
    for (const auto& [step, n] : killsAt) {
        out << sep << "at " << step << " " << n;
        sep = ", ";
    }
    out << (killsAt.empty() ? "" : ")") << "\n";
    out << "clockings made " << r.made << ", stored " << r.stored
        << "; not made: " << site.darkTerminal << " at a terminal without power, "
        << site.memoryFull << " into a full memory\n";
    out << "faults injected:";
    sep = " ";
    for (const auto& [kind, n] : site.faults) {
        out << sep << kind << " " << n;
        sep = ", ";
    }
    out << "\n";
    out << "wrong year " << r.wrongYear << ", clock off by more than " << toleranceSeconds << " s "
        << r.clockOff << " (and " << r.clockOffJumped
        << " while a clock was off after a power cut)\n";
    out << "possible repeats reviewed: " << kept << " kept, " << dropped
        << " dropped; left flagged: " << r.flagged << " doubles, " << r.flaggedGenuine
        << " real clockings\n";
    out.precision(0);
    out << std::fixed << "receiver: " << receivedIds << " clockings by id, " << receivedAgain
        << " came again (" << lostAnswers << " answers lost), " << outages << " outages of "
        << outageHours << " h in all, " << pushes << " pushes (" << pushesFailed
        << " failed); the store's clockings not received " << notReceived
        << ", received not in the store " << notInStore << "\n";
    for (const auto& e : examples.lines) out << "  " << e << "\n";
    out << "wall time " << std::fixed;
    out.precision(1);
    out << wallSeconds << " s (processor time " << cpuSeconds << " s)\n";
    out << "missing " << r.missing << ", doubled " << r.doubled << ", flagged " << r.flagged
        << "\n";
    return out.str();
}

}  // namespace kelo::soak
