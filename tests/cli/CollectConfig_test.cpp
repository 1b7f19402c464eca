// The collect configuration file: what a site writes, and every mistake
// named with its line.

#include "collect/CollectConfigFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"

namespace kelo::cli {
namespace {

// The TOML below accepts terminals both as an inline array and as [[line.terminal]] tables. The
// name "site.toml" is passed only so that messages can cite it.
TEST(CollectConfig, ReadsLinesTerminalsAndPolicy) {
    CollectConfig c = ParseCollectConfig(R"(
time_zone = "Europe/Vienna"
store = "postgresql://kelo@db.example/attendance"
metrics_file = "/var/lib/node-exporter/kelo.prom"
[schedule]
at = ["18:00", "06:30"]
[policy]
erase = false
max_drift = 120
retries = 5
[[line]]
device = "rfc2217://10.0.0.5:2001"
baud = 4800
parity = "even"
terminal = [ { number = 0, name = "gate" }, { number = 7 } ]
[[line]]
device = "/dev/ttyUSB1"
[[line.terminal]]
number = 3
name = "yard"
)",
                                         "site.toml");
    EXPECT_EQ(c.store, "postgresql://kelo@db.example/attendance");
    EXPECT_EQ(c.metricsFile, "/var/lib/node-exporter/kelo.prom");
    // Times of day become seconds since midnight and are sorted. "18:00", "06:30" gives 23400
    // (6·3600 + 30·60), then 64800.
    EXPECT_EQ(c.schedule.timesOfDay, (std::vector<int>{6 * 3600 + 30 * 60, 18 * 3600}));
    // The top-level time_zone is kept under policy, not beside store.
    EXPECT_EQ(c.policy.timeZone, "Europe/Vienna");
    EXPECT_FALSE(c.policy.erase);
    EXPECT_EQ(c.policy.maxDriftSeconds, 120);
    EXPECT_EQ(c.policy.retries, 5);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].baud, 4800);
    EXPECT_EQ(c.lines[0].parity, "even");
    ASSERT_EQ(c.lines[0].terminals.size(), 2u);
    // A terminal without a name gets "terminal-" and its number in two digits, so 7 gives
    // terminal-07.
    EXPECT_EQ(c.lines[0].terminals[1].name, "terminal-07");
    // The second line gives neither baud nor parity, so it takes the defaults 9600 and odd.
    EXPECT_EQ(c.lines[1].baud, 9600);
    EXPECT_EQ(c.lines[1].parity, "odd");
    EXPECT_EQ(c.lines[1].terminals[0].name, "yard");

    EXPECT_EQ(ParseCollectConfig("time_zone = \"UTC\"\n[[line]]\ndevice = \"/dev/ttyS0\"\n"
                                 "terminal = [{number = 1}]\n",
                                 "x")
                  .policy.timeZone,
              "UTC");
    // With nothing but a line, the defaults apply: erase on, 60 s drift, 3 retries, every 15
    // minutes and no fixed times.
    CollectConfig defaults =
        ParseCollectConfig("[[line]]\ndevice = \"/dev/ttyS0\"\nterminal = [{number = 1}]\n", "x");
    EXPECT_FALSE(defaults.storeReplicated);
    EXPECT_TRUE(defaults.policy.erase);
    EXPECT_EQ(defaults.policy.maxDriftSeconds, 60);
    EXPECT_EQ(defaults.policy.retries, 3);
    EXPECT_EQ(defaults.schedule.everySeconds, 15 * 60);
    EXPECT_TRUE(defaults.schedule.timesOfDay.empty());
    // Units add up: "1h30m" is 3600 + 1800 = 5400 seconds.
    EXPECT_EQ(ParseCollectConfig("[schedule]\nevery = \"1h30m\"\n" + std::string("[[line]]\n") +
                                     "device = \"/dev/ttyS0\"\nterminal = [{number = 1}]\n",
                                 "x")
                  .schedule.everySeconds,
              5400);
}

// The file the package installs: valid, the service's store, and no terminal
// yet (the service waits for one).
TEST(CollectConfig, TheInstalledFileNamesTheStoreAndNoTerminal) {
    // Reads the packaged file from the path the build defines. A file with no [[line]] at all is
    // accepted.
    CollectConfig c = ReadCollectConfig(KELO_INSTALLED_CONFIG);
    EXPECT_EQ(c.store, "/var/lib/kelo/attendance.db");
    EXPECT_EQ(c.schedule.everySeconds, 15 * 60);
    EXPECT_TRUE(c.lines.empty());
}

TEST(CollectConfig, AStoreWithStandbysIsATable) {
    CollectConfig c = ParseCollectConfig(R"(
[store]
location = "postgresql://kelo@/attendance?host=/run/pg1,/run/pg2"
replicated = true
[[line]]
device = "/dev/ttyS0"
terminal = [{number = 1}]
)",
                                         "site.toml");
    // The commas of a multi-host location are kept as part of the one string.
    EXPECT_EQ(c.store, "postgresql://kelo@/attendance?host=/run/pg1,/run/pg2");
    EXPECT_TRUE(c.storeReplicated);
    // The same in one line, among the other settings at the top.
    CollectConfig inline_ = ParseCollectConfig(
        "store = { location = \"postgresql://kelo@db1,db2/a\", replicated = true }\n"
        "time_zone = \"UTC\"\n[[line]]\ndevice = \"/dev/ttyS0\"\nterminal = [{number = 1}]\n",
        "site.toml");
    EXPECT_EQ(inline_.store, "postgresql://kelo@db1,db2/a");
    EXPECT_TRUE(inline_.storeReplicated);
}

// The file takes a parity in any case, as --parity does, and keeps the
// name the line is opened with.
TEST(CollectConfig, AParityInAnyCaseIsThatParity) {
    struct Case {
        const char* given;
        const char* parity;
    } cases[] = {{"EVEN", "even"}, {"Mark", "mark"}, {"none", "none"}, {"oDd", "odd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const CollectConfig config =
            ParseCollectConfig(std::string("[[line]]\ndevice = \"/dev/ttyS0\"\nparity = \"") +
                                   c.given + "\"\nterminal = [{number = 1}]\n",
                               "site.toml");
        ASSERT_EQ(config.lines.size(), 1u);
        // Any mix of cases is lowered, so "oDd" gives "odd".
        EXPECT_EQ(config.lines[0].parity, c.parity);
    }
}

TEST(CollectConfig, MistakesAreNamedWithTheirLine) {
    const std::string line = "[[line]]\ndevice = \"/dev/ttyS0\"\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"line = 3\n", "line 1: line must be given as [[line]] tables"},
        {"[[line]]\nterminal = [{number = 1}]\n", "line 1: a line needs its device"},
        {line, "needs at least one terminal"},
        {line + "terminal = [{number = 32}]\n", "line 3: number must be 0 to 31"},
        {line + "terminal = [{name = \"x\"}]\n", "needs its number"},
        {line + "terminal = [{number = 1, name = \"a\"}, {number = 2, name = \"a\"}]\n",
         "\"a\" is given twice"},
        {line + "terminal = [{number = 1}, {number = 1, name = \"b\"}]\n",
         "terminal 1 is given twice"},
        {line + "parity = \"space\"\nterminal = [{number = 1}]\n", "line 3: parity must be"},
        {line + "baud = \"fast\"\nterminal = [{number = 1}]\n", "line 3: baud: wrong type"},
        {line + "baud = 1000\nterminal = [{number = 1}]\n",
         "line 3: baud must be 300, 600, 1200, 2400, 4800 or 9600"},
        {line + "speed = 9600\nterminal = [{number = 1}]\n", "unknown setting \"speed\""},
        {"[policy]\nerase_after = true\n" + line, "line 2: unknown setting \"erase_after\""},
        {"[policy]\nerase = \"yes\"\n" + line, "erase: wrong type"},
        {"[policy]\nretries = -1\n" + line, "retries must be 0 to 100"},
        {line + "terminal = [{number = 1}\n", "line 3:"},  // not TOML
        {"[schedule]\nevery = \"15 minutes\"\n" + line, "line 2: every: \"15 minutes\" is not"},
        {"[schedule]\nevery = \"0m\"\n" + line, "is not a duration"},
        {"[schedule]\nat = [\"24:00\"]\n" + line, "at: each time must be \"hh:mm\""},
        {"[schedule]\nat = []\n" + line, "at must be a list"},
        {"[schedule]\nevery = \"1h\"\nat = [\"06:00\"]\n" + line, "either every or at"},
        {"[schedule]\ncron = \"*/5\"\n" + line, "unknown setting \"cron\""},
        {"[schedule]\nevery = \"200d200d\"\n" + line, "from 1s to 366d"},
        // Names the system's zone database does not hold, or that lead out of it.
        {"time_zone = \"Mars/Olympus\"\n" + line, "line 1: time_zone: \"Mars/Olympus\" is not"},
        {"time_zone = \"../../etc/passwd\"\n" + line, "time_zone: \"../../etc/passwd\" is not"},
        {"time_zone = \"/usr/share/zoneinfo/UTC\"\n" + line, "time_zone"},
        {"time_zone = \"Europe\"\n" + line, "time_zone"},
        {"time_zone = \"Europe/\"\n" + line, "time_zone"},
        {"time_zone = \"\"\n" + line, "time_zone"},
        {"time_zone = \"zone.tab\"\n" + line, "time_zone"},
        {"[store]\nuri = \"postgresql://\"\n" + line, "line 2: unknown setting \"uri\""},
        {"[store]\nreplicated = \"yes\"\n" + line, "line 2: replicated: wrong type"},
    };
    // Each text must be refused with a ConfigError. Its message must name the file and contain the
    // case's expected fragment. A text that parses is a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseCollectConfig(c.text, "site.toml");
            ADD_FAILURE() << "accepted";
        } catch (const collector::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find("site.toml"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CollectConfig, OneTerminalUnderTwoNamesOfItsLineIsGivenTwice) {
    kelo::test::TempDir dir;
    const std::string sim = dir / "sim";
    // The file must exist before a symlink to it is made and resolved, so one byte is written.
    std::ofstream(sim).put('x');
    std::filesystem::create_symlink(sim, dir / "by-id");
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {sim, dir.path + "/./sim", true},
        {sim, dir / "by-id", true},
        {"rfc2217://gate.example:4001", "tcp://Gate.Example:4001", true},
        {"tcp://gate.example:4001", "tcp://gate.example:4002", false},
        {sim, dir / "other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " " + c.b);
        const std::string text = "[[line]]\ndevice = \"" + c.a +
                                 "\"\nterminal = [{number = 1, name = \"a\"}]\n[[line]]\n"
                                 "device = \"" +
                                 c.b + "\"\nterminal = [{number = 1, name = \"b\"}]\n";
        try {
            ParseCollectConfig(text, "site.toml");
            EXPECT_FALSE(c.same) << "accepted";
        } catch (const collector::ConfigError& e) {
            EXPECT_TRUE(c.same) << e.what();
            // The message names the later device and the earlier one it clashes with.
            EXPECT_NE(std::string(e.what()).find("line 6: terminal 1 is given twice on " + c.b +
                                                 " (the line of " + c.a + ")"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace kelo::cli
