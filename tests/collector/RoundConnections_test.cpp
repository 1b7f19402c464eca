// A round's store connections: its lines take them from one pool and give
// them back, and its figures take the last one, so a round that runs one
// line at a time opens the store once, however many terminals and lines it
// has. A connection that failed is not given back: the next terminal opens
// a fresh one.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "collector/ServiceLoop.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"
#include "store/SqliteStore.h"

namespace kelo::collector {
namespace {

const int64_t kNow = sim::TerminalClock::CivilSeconds(2025, 1, 3, 9, 0, 0);

// Lines of simulated terminals, found by their device names, and the files
// the round writes.
class SimulatedSite : public CollectHost {
  public:
    void AddLine(const std::string& device, const std::vector<int>& numbers) {
        auto line = std::make_unique<sim::SimulatedLine>();
        CollectLine entry{device, 9600, "odd", {}};
        for (int number : numbers) {
            sim::TerminalConfig settings;
            settings.ID = number;
            auto terminal = std::make_shared<sim::Terminal>(settings);
            terminal->Clock().Set(kNow, 0);
            terminal->AddRecords(
                sim::GenerateClockings(5, 10, kNow - 3600, static_cast<uint64_t>(number) + 1));
            line->Attach(terminal);
            entry.terminals.push_back({number, device + "-" + std::to_string(number)});
        }
        auto control = KeloControl::Create(nullptr, std::move(line));
        MemoryPropertyBag bag;  // 9600 baud, odd parity: as the terminals run
        control->ReadProperties(bag);
        controls_[device] = control;
        config.lines.push_back(entry);
    }

    std::shared_ptr<KeloControl> OpenLine(const CollectLine& line) override {
        return controls_.at(line.device);
    }
    CollectConfig LoadConfig() override { return config; }
    void ReplaceFile(const std::string& path, const std::string& text) override {
        files[path] = text;
    }
    int StopSignal() override { return 0; }
    bool TakeReload() override { return false; }
    void WaitForSignal(int64_t) override {}

    CollectConfig config;
    std::map<std::string, std::string> files;

  private:
    std::map<std::string, std::shared_ptr<KeloControl>> controls_;
};

// A store whose connections fail after `failAfter` downloads.
class FailingStore : public store::SqliteStore {
  public:
    explicit FailingStore(int failAfter) : SqliteStore(":memory:"), left_(failAfter) {}
    int64_t CommitDownload(const store::NewDownload& download) override {
        if (left_-- <= 0) throw store::StoreError("the server went away");
        return SqliteStore::CommitDownload(download);
    }

  private:
    int left_;
};

TEST(RoundConnections, ARoundOneLineAtATimeOpensTheStoreOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> lines;
    } cases[] = {
        {"one line of three terminals", {{0, 1, 2}}},
        {"three lines, one at a time", {{0}, {1, 2}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedSite site;
        for (size_t i = 0; i < c.lines.size(); ++i)
            site.AddLine("line" + std::to_string(i), c.lines[i]);
        site.config.maxParallelLines = 1;
        site.config.metricsFile = "kelo.prom";
        int opened = 0;
        StoreConnections connections([&opened] {
            ++opened;
            return std::make_unique<store::SqliteStore>(":memory:");
        });
        std::ostringstream out, err;
        CollectLog log(out, err, {});
        CollectHooks hooks;
        hooks.civilNow = [] { return kNow; };
        const OnceEnd end = CollectOnce(site.config, connections, site, log, hooks);
        EXPECT_EQ(end.worst, Fault::None) << err.str();
        EXPECT_EQ(opened, 1);
        // The figures come from the connection the terminals were stored on.
        for (const CollectLine& line : site.config.lines)
            for (const CollectTerminalEntry& t : line.terminals)
                EXPECT_NE(site.files["kelo.prom"].find("terminal=\"" + t.name + "\""),
                          std::string::npos)
                    << site.files["kelo.prom"];
        EXPECT_NE(out.str().find("5 stored"), std::string::npos) << out.str();
    }
}

TEST(RoundConnections, AFailedConnectionIsReplacedForTheNextTerminal) {
    SimulatedSite site;
    site.AddLine("line0", {0, 1, 2});
    int opened = 0;
    StoreConnections connections([&opened]() -> std::unique_ptr<store::StoreBackend> {
        // The first connection fails at its second commit; the next holds.
        return std::make_unique<FailingStore>(opened++ == 0 ? 1 : 100);
    });
    std::ostringstream out, err;
    CollectLog log(out, err, {});
    CollectHooks hooks;
    hooks.civilNow = [] { return kNow; };
    const OnceEnd end = CollectOnce(site.config, connections, site, log, hooks);
    EXPECT_EQ(end.worst, Fault::Store);
    EXPECT_EQ(opened, 2);
    EXPECT_NE(err.str().find("line0-1: failed: store: the server went away"), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("line0-2: 5 stored"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace kelo::collector
