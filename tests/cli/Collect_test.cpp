// `kelo collect` and the commands that read the store, run as programs
// against kelo-sim: a collector killed at every step of a download and run
// again leaves every clocking in the store exactly once; two terminals from a
// configuration file end in the daily report; one failing terminal does not
// stop the others.

#include <stdlib.h>

#include <optional>

#include "ProgramRig.h"
#include "SqliteStore.h"

namespace kelo::cli::test {
namespace {

using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A clocking as "card key yyyy-mm-ddThh:mm:00", from the simulator's state
// and from the store.
std::vector<std::string> Held(const json& state) {
    std::vector<std::string> out;
    const size_t width = state["config"]["IDLength"].get<size_t>();
    for (const json& r : state["records"]) {
        std::string card = r["card"].get<std::string>();
        card = card.size() > width ? card.substr(card.size() - width)
                                   : std::string(width - card.size(), '0') + card;
        out.push_back(card + " " + std::to_string(r["key"].get<int>()) + " " +
                      r["date"].get<std::string>() + "T" + r["time"].get<std::string>() + ":00");
    }
    return out;
}

std::vector<std::string> InStore(const std::string& path, bool possibleRepeats) {
    store::SqliteStore db(path);
    auto all = db.Clockings({});
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return std::tie(x.download, x.row.position) < std::tie(y.download, y.row.position);
    });
    std::vector<std::string> out;
    for (const auto& c : all)
        if (c.row.possibleRepeat == possibleRepeats)
            out.push_back(c.row.record.card + " " + std::to_string(c.row.record.key) + " " +
                          c.row.timestamp);
    return out;
}

#ifdef KELO_SIM_PROGRAM

// Sets a variable of the environment for the programs a test starts.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { unsetenv(name_); }
    const char* name_;
};

TEST(KeloCollect, KilledAtEveryStepAndRunAgainStoresEachClockingOnce) {
    struct Case {
        const char* step;
        bool eraseIntended;                        // the intent is recorded, its outcome is not
        std::optional<bool> erasedByTheKilledRun;  // nothing: either may happen
        std::vector<std::string> faults;
    } cases[] = {
        {"download", false, false, {}},
        {"commit", false, false, {}},
        {"erase", true, false, {}},
        // Killed while the answer is awaited: it comes a second late.
        {"erasing", true, std::nullopt, {"--fault", "delay:letter=D,ms=1000"}},
        {"erased", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TempDir dir;
        std::vector<std::string> simArgs = {"--id", "3", "--records", "40", "--block-size", "8"};
        simArgs.insert(simArgs.end(), c.faults.begin(), c.faults.end());
        Sim sim(dir / "t.json", simArgs);
        const std::vector<std::string> want = Held(sim.Saved());
        ASSERT_EQ(want.size(), 40u);
        const std::vector<std::string> args = {"--device", sim.Path(), "--id",    "3",
                                               "collect",  "--once",   "--store", dir / "a.db"};
        {
            ScopedEnv kill("KELO_TEST_KILL_AT", c.step);
            Outcome killed = Kelo(args);
            EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
        }
        const bool erased = sim.Saved()["records"].empty();
        if (c.erasedByTheKilledRun) {
            EXPECT_EQ(erased, *c.erasedByTheKilledRun);
        }
        Outcome again = Kelo(args);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(InStore(dir / "a.db", false), want);
        // Where the erase's outcome is unknown and the records were still
        // there, they are stored again, flagged for review; never otherwise.
        EXPECT_EQ(InStore(dir / "a.db", true),
                  c.eraseIntended && !erased ? want : std::vector<std::string>{});
        EXPECT_TRUE(sim.Saved()["records"].empty());
        // A third run finds nothing new.
        Outcome third = Kelo(args);
        EXPECT_TRUE(Contains(third.out, "terminal-03: 0 stored of 0")) << third.out;
        EXPECT_EQ(InStore(dir / "a.db", false).size(), 40u);
    }
}

TEST(KeloCollect, TwoTerminalsFromAFileIntoTheDailyReport) {
    TempDir dir;
    Sim a(dir / "a.json", {"--id", "0", "--records", "25", "--seed", "3"});
    Sim b(dir / "b.json", {"--id", "1", "--records", "15", "--seed", "4"});
    std::vector<std::string> want = Held(a.Saved());
    for (const std::string& r : Held(b.Saved())) want.push_back(r);
    WriteFile(dir / "collect.toml",
              "store = \"" + (dir / "s.db") + "\"\n[policy]\nerase = false\n" +
                  "[[line]]\ndevice = \"" + a.Path() +
                  "\"\nterminal = [{ number = 0, name = \"front\" }]\n" + "[[line]]\ndevice = \"" +
                  b.Path() + "\"\nterminal = [{ number = 1, name = \"back\" }]\n");
    Outcome run = Kelo({"collect", "--once", "--config", dir / "collect.toml"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "front: 25 stored of 25, not erased")) << run.out;
    EXPECT_TRUE(Contains(run.out, "back: 15 stored of 15, not erased")) << run.out;
    EXPECT_EQ(a.Saved()["records"].size(), 25u);

    // The daily report, worked out here from the simulators' records.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> days;
    for (const std::string& r : want) {
        const std::string card = r.substr(0, r.find(' '));
        const std::string stamp = r.substr(r.rfind(' ') + 1);
        days[{stamp.substr(0, 10), card}].push_back(stamp.substr(11, 5));
    }
    std::string csv = "date,card,first,last,clockings,span_minutes,to_review\r\n";
    for (auto& [key, times] : days) {
        std::sort(times.begin(), times.end());
        auto minutes = [](const std::string& t) {
            return std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2));
        };
        csv += key.first + "," + key.second + "," + times.front() + "," + times.back() + "," +
               std::to_string(times.size()) + "," +
               std::to_string(minutes(times.back()) - minutes(times.front())) + ",0\r\n";
    }
    Outcome report = Kelo({"report", "daily", "--format", "csv", "--store", dir / "s.db"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out, csv);

    Outcome status = Kelo({"status", "--store", dir / "s.db"});
    EXPECT_TRUE(Contains(status.out, "front")) << status.out;
    EXPECT_TRUE(Contains(status.out, "  25  ")) << status.out;

    Outcome exported = Kelo({"export", "--format", "json", "--terminal", "back", "--store",
                             dir / "s.db", "--out", dir / "back.json"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::istringstream lines(ReadFile(dir / "back.json"));
    size_t n = 0;
    for (std::string line; std::getline(lines, line); ++n)
        EXPECT_EQ(json::parse(line)["terminal"], "back");
    EXPECT_EQ(n, 15u);
}

TEST(KeloCollect, AFailingTerminalDoesNotStopTheOthers) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "12"});
    // Terminal 5 is not on the line; 2 is, after it.
    Outcome run =
        Kelo({"--device", sim.Path(), "--id", "5,2", "collect", "--once", "--store", dir / "s.db"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "terminal-05: nothing stored")) << run.out;
    EXPECT_TRUE(Contains(run.out, "failed: configuration read: result code 1")) << run.out;
    EXPECT_TRUE(Contains(run.out, "terminal-02: 12 stored of 12, erased")) << run.out;
    Outcome status = Kelo({"status", "--store", dir / "s.db"});
    EXPECT_TRUE(Contains(status.out, "configuration read")) << status.out;

    // A line whose device is missing: status 3, and the next line is still
    // collected.
    sim.Stop();
    Sim other(dir / "u.json", {"--id", "4", "--records", "6"});
    WriteFile(dir / "two.toml", "[[line]]\ndevice = \"" + (dir / "no-such-tty") +
                                    "\"\nterminal = [{ number = 1, name = \"gone\" }]\n" +
                                    "[[line]]\ndevice = \"" + other.Path() +
                                    "\"\nterminal = [{ number = 4, name = \"here\" }]\n");
    Outcome lines =
        Kelo({"collect", "--once", "--config", dir / "two.toml", "--store", dir / "s.db"});
    EXPECT_EQ(lines.status, 3) << lines.out << lines.err;
    EXPECT_TRUE(Contains(lines.out, "gone: failed:")) << lines.out;
    EXPECT_TRUE(Contains(lines.out, "here: 6 stored of 6, erased")) << lines.out;
}

#endif

TEST(KeloCollect, UsageAndStoreErrors) {
    TempDir dir;
    WriteFile(dir / "bad.toml", "[[line]]\ndevice = \"/dev/null\"\nbaud = 19200\n");
    WriteFile(dir / "not-a-store.db", "front-door 08:30\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"collect", "--store", dir / "x.db"}, 2, "--once"},
        {{"collect", "--once", "--config", dir / "bad.toml"}, 2, "bad.toml: line 3: baud"},
        {{"collect", "--once", "--config", dir / "missing.toml"}, 2, "missing.toml"},
        {{"export", "--from", "2025-02-30", "--store", dir / "x.db"}, 2, "--from"},
        {{"status", "--store", dir / "not-a-store.db"}, 4, "not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome o = Kelo(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
    }
}

}  // namespace
}  // namespace kelo::cli::test
