// A round's store connections: its lines take them from one pool and give
// them back, and its figures take the last one, so a round that runs one
// line at a time opens the store once, however many terminals and lines it
// has. A connection that failed is not given back: the next terminal opens
// a fresh one. The service's push after a round uses the round's
// connection too.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "TempDir.h"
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
    // With stopAfterRound, a stop comes once a round has written its figures.
    int StopSignal() override { return stopAfterRound && files.count(config.metricsFile) ? 15 : 0; }
    bool TakeReload() override { return false; }
    void WaitForSignal(int64_t) override {}

    CollectConfig config;
    std::map<std::string, std::string> files;
    bool stopAfterRound = false;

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

// Fresh in-memory stores, counted as they are opened.
StoreConnections::Open MemoryStores(int& opened) {
    return [&opened] {
        ++opened;
        return std::make_unique<store::SqliteStore>(":memory:");
    };
}

CollectHooks AtNow() {
    CollectHooks hooks;
    hooks.civilNow = [] { return kNow; };
    return hooks;
}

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
        StoreConnections connections(MemoryStores(opened));
        std::ostringstream out, err;
        CollectLog log(out, err, {});
        const CollectHooks hooks = AtNow();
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
    const CollectHooks hooks = AtNow();
    const OnceEnd end = CollectOnce(site.config, connections, site, log, hooks);
    EXPECT_EQ(end.worst, Fault::Store);
    EXPECT_EQ(opened, 2);
    EXPECT_NE(err.str().find("line0-1: failed: store: the server went away"), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("line0-2: 5 stored"), std::string::npos) << out.str();
}

// An in-memory store is seen only through the connection that made it: the
// pushed clockings show that the push used the round's connection.
TEST(RoundConnections, TheServicePushesAfterARoundOnTheRoundsConnection) {
    test::TempDir dir;
    auto filesIn = [](const std::string& folder) {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            n += entry.is_regular_file();
        return n;
    };
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "the service" : "collect --once");
        const std::string folder = dir / (service ? "service" : "once");
        std::filesystem::create_directory(folder);
        SimulatedSite site;
        site.AddLine("line0", {0, 1, 2});
        site.config.metricsFile = "kelo.prom";
        site.stopAfterRound = true;
        delivery::FolderSettings payroll;
        payroll.name = "payroll";
        payroll.folder = folder;
        site.config.push.push_back({payroll});
        int opened = 0;
        auto connections = std::make_unique<StoreConnections>(MemoryStores(opened));
        std::ostringstream out, err;
        CollectLog log(out, err, {});
        const CollectHooks hooks = AtNow();
        if (service) {
            Serve(site.config, std::move(connections), site, log, hooks);
        } else {
            EXPECT_EQ(CollectOnce(site.config, *connections, site, log, hooks).worst, Fault::None);
        }
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(err.str(), "");
        const std::string& metrics = site.files["kelo.prom"];
        if (service) {
            // One batch of the 15 clockings, as one file.
            EXPECT_NE(out.str().find("push payroll: 15 delivered, 0 parked, 0 pending"),
                      std::string::npos)
                << out.str();
            EXPECT_EQ(filesIn(folder), 1u);
            EXPECT_NE(metrics.find("kelo_push_pending{destination=\"payroll\"} 0"),
                      std::string::npos)
                << metrics;
        } else {
            // Left to kelo push; the figures say what waits.
            EXPECT_EQ(out.str().find("push payroll"), std::string::npos) << out.str();
            EXPECT_EQ(filesIn(folder), 0u);
            EXPECT_NE(metrics.find("kelo_push_pending{destination=\"payroll\"} 15"),
                      std::string::npos)
                << metrics;
        }
    }
}

}  // namespace
}  // namespace kelo::collector
