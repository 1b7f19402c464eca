// `kelo collect` and the line: the global line options, --wait, a line
// another program holds (waited for once a round), a refused erase that must
// not leave the port taken behind the line's back, a stop mid-collect, and
// no more lines at once than max_parallel_lines.

#include <chrono>
#include <future>
#include <thread>

#include "CollectRig.h"
#include "link/LineLock.h"

namespace kelo::cli::test {
namespace {

// A [[line]] of the configuration with its terminals, named after their
// numbers (terminal-00 ...).
std::string LineToml(const std::string& device, const std::vector<int>& numbers) {
    std::string terminals;
    for (int n : numbers)
        terminals +=
            (terminals.empty() ? "" : ", ") + std::string("{ number = ") + std::to_string(n) + " }";
    return "[[line]]\ndevice = \"" + device + "\"\nterminal = [" + terminals + "]\n";
}

TEST(KeloCollectLines, GlobalLineOptionsAreRefusedWithAConfiguration) {
    TempDir dir;
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\n" + LineToml(dir / "tty", {0}));
    const std::vector<std::vector<std::string>> options = {
        {"--device", "/dev/ttyUSB0"}, {"--port", "2"}, {"--baud", "4800"},
        {"--parity", "even"},         {"--id", "3"},
    };
    for (const auto& given : options) {
        SCOPED_TRACE(given[0]);
        std::vector<std::string> args = given;
        args.insert(args.end(), {"collect", "--once", "--config", dir / "c.toml"});
        Outcome o = Kelo(args);
        EXPECT_EQ(o.status, 2) << o.out << o.err;
        EXPECT_TRUE(Contains(o.err, given[0] + " cannot be given with --config")) << o.err;
    }
}

#ifdef KELO_SIM_PROGRAM

TEST(KeloCollectLines, WaitZeroDoesNotWaitForTheLine) {
    TempDir dir;
    ScopedEnv locks("KELO_LOCK_DIR", dir.path);
    Sim sim(dir / "t.json", {"--id", "0", "--records", "5"});
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\n" + LineToml(sim.Path(), {0}));
    // Another program holds the line until the collector has ended, or for
    // 15 s: a collector that waits (30 s by default) then gets it.
    auto held = LineLock::Take(sim.Path(), 0);
    std::promise<void> ended;
    std::thread holder([&held, done = ended.get_future()] {
        done.wait_for(std::chrono::seconds(15));
        held.reset();
    });
    Outcome o = Kelo({"--wait", "0", "collect", "--once", "--config", dir / "c.toml"});
    ended.set_value();
    holder.join();
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_TRUE(
        Contains(o.err, "terminal-00: failed: Cannot use " + sim.Path() + ": busy: in use by "))
        << o.err;
    EXPECT_EQ(sim.Saved()["records"].size(), 5u);
}

TEST(KeloCollectLines, ALineHeldByAnotherProgramIsWaitedForOnceARound) {
    TempDir dir;
    ScopedEnv locks("KELO_LOCK_DIR", dir.path);
    kelo::test::ServingProgram sim(KELO_SIM_PROGRAM, {"--id", "0,1", "--records", "5"});
    ASSERT_FALSE(sim.FirstLine().empty());
    WriteFile(dir / "c.toml",
              "store = \"" + (dir / "s.db") + "\"\n" + LineToml(sim.FirstLine(), {0, 1}));
    auto held = LineLock::Take(sim.FirstLine(), 0);
    Service collect({"--wait", "2", "collect", "--once", "--config", dir / "c.toml"},
                    dir / "err.log", dir / "out.log");
    // The first terminal has waited its 2 s in vain; the line is free from
    // then on, but the second terminal does not wait again to find that out.
    ASSERT_TRUE(collect.LogShows([](const std::string& log) {
        return Contains(log, "terminal-00: failed: ");
    })) << collect.Log();
    held.reset();
    EXPECT_EQ(collect.Exit(), 3) << collect.Log();
    const std::string log = collect.Log();
    EXPECT_TRUE(
        Contains(log, "terminal-00: failed: Cannot use " + sim.FirstLine() + ": busy: in use by "))
        << log;
    EXPECT_TRUE(
        Contains(log, "terminal-01: failed: Cannot use " + sim.FirstLine() + ": busy: in use by "))
        << log;
    EXPECT_TRUE(Contains(log, "(not waited for again this round)")) << log;
    EXPECT_EQ(ReadFile(dir / "out.log"), "");
    // Both are failed collections in the store's status.
    Outcome status = Kelo({"status", "--store", dir / "s.db"});
    EXPECT_EQ(Count(status.out, "busy: in use by"), 2u) << status.out;
}

TEST(KeloCollectLines, ARefusedEraseLetsTheLineGoWithThePort) {
    TempDir dir;
    ScopedEnv locks("KELO_LOCK_DIR", dir.path);
    // Each block comes 300 ms late, so another program comes while the
    // collector holds the line; the erase is refused.
    Sim sim(dir / "t.json", {"--id", "0", "--records", "40", "--block-size", "8", "--fault",
                             "delay:letter=I,ms=300", "--fault", "refuse:letter=D"});
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\n[schedule]\nevery = \"1h\"\n" +
                                  LineToml(sim.Path(), {0}));
    Service service({"collect", "--config", dir / "c.toml"}, dir / "service.log");
    auto count = [&](const std::string& wait) {
        return Kelo({"--device", sim.Path(), "--wait", wait, "count"});
    };
    Outcome busy;
    for (int tries = 0; tries < 200 && busy.status != 3; ++tries) busy = count("0");
    ASSERT_EQ(busy.status, 3) << busy.err;
    // One that waits gets the line after the collector, whenever it gets in.
    Outcome waited = count("30");
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.out, "40\n");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "terminal-00: 40 stored of 40, not erased (erase: result code 4");
    })) << service.Log();
    // Between its rounds the collector holds neither the line nor its port.
    Outcome after = count("5");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "40\n");
}

TEST(KeloCollectLines, StoppedMidCollectItFinishesOnlyWhatCannotWait) {
    struct Case {
        const char* at;       // where the collector is sent SIGTERM
        bool firstCollected;  // the first terminal stored and erased
    } cases[] = {
        {"term:download", false},
        {"term:commit", true},
        {"term:erase", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        TempDir dir;
        Sim a(dir / "a.json", {"--id", "3", "--records", "40", "--block-size", "8"});
        Sim b(dir / "b.json", {"--id", "5", "--records", "10"});
        // One line at a time: the second is not begun when the stop comes.
        WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\nmax_parallel_lines = 1\n" +
                                      LineToml(a.Path(), {3}) + LineToml(b.Path(), {5}));
        ScopedEnv term("KELO_TEST_KILL_AT", c.at);
        Outcome o = Kelo({"collect", "--once", "--config", dir / "c.toml"});
        EXPECT_EQ(o.status, 143) << o.out << o.err;
        EXPECT_TRUE(Contains(o.err, "kelo: stopped by signal 15; not collected: terminal-05"))
            << o.err;
        if (c.firstCollected) {
            EXPECT_TRUE(Contains(o.out, "terminal-03: 40 stored of 40, erased")) << o.out;
            EXPECT_TRUE(a.Saved()["records"].empty());
        } else {
            EXPECT_TRUE(Contains(o.err,
                                 "terminal-03: stopped during the download: nothing stored, the "
                                 "terminal's records left as they were"))
                << o.err;
            EXPECT_EQ(a.Saved()["records"].size(), 40u);
        }
        EXPECT_EQ(InStore(dir / "s.db", false).size(), c.firstCollected ? 40u : 0u);
        EXPECT_TRUE(InStore(dir / "s.db", true).empty());
        EXPECT_EQ(b.Saved()["records"].size(), 10u);
    }
}

TEST(KeloCollectLines, LinesBeyondMaxParallelLinesWaitTheirTurn) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    // A role that may hold 4 connections at once, owning the test's schema.
    const std::string where = cluster->NewStore();
    const std::string schema = where.substr(where.rfind("%3D") + 3);
    const std::string role = "lines_" + std::to_string(getpid());
    cluster->Admin("CREATE ROLE " + role + " LOGIN CONNECTION LIMIT 4");
    cluster->Admin("ALTER SCHEMA " + schema + " OWNER TO " + role);
    const std::string limited = "postgresql://" + role + where.substr(where.find('@'));
    TempDir dir;
    std::vector<std::unique_ptr<Sim>> sims;
    std::string lines;
    for (int i = 0; i < 6; ++i) {
        sims.push_back(
            std::make_unique<Sim>(dir / ("t" + std::to_string(i) + ".json"),
                                  std::vector<std::string>{"--id", std::to_string(i), "--records",
                                                           "3", "--seed", std::to_string(i + 1)}));
        lines += LineToml(sims.back()->Path(), {i});
    }
    WriteFile(dir / "c.toml", "store = \"" + limited +
                                  "\"\nmax_parallel_lines = 2\n[policy]\nerase = false\n" + lines);
    Outcome o = Kelo({"collect", "--once", "--config", dir / "c.toml"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(Count(o.out, ": 3 stored of 3, not erased"), 6u) << o.out << o.err;
    EXPECT_EQ(InStore(limited, false).size(), 18u);
}

#endif

}  // namespace
}  // namespace kelo::cli::test
