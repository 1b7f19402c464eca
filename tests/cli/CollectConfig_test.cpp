// The collect configuration file: what a site writes, and every mistake
// named with its line.

#include "CollectConfig.h"

#include <gtest/gtest.h>

#include "Call.h"

namespace kelo::cli {
namespace {

TEST(CollectConfig, ReadsLinesTerminalsAndPolicy) {
    CollectConfig c = ParseCollectConfig(R"(
time_zone = "Europe/Vienna"
store = "/var/lib/kelo/a.db"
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
    EXPECT_EQ(c.store, "/var/lib/kelo/a.db");
    EXPECT_EQ(c.policy.timeZone, "Europe/Vienna");
    EXPECT_FALSE(c.policy.erase);
    EXPECT_EQ(c.policy.maxDriftSeconds, 120);
    EXPECT_EQ(c.policy.retries, 5);
    ASSERT_EQ(c.lines.size(), 2u);
    EXPECT_EQ(c.lines[0].baud, 4800);
    EXPECT_EQ(c.lines[0].parity, "even");
    ASSERT_EQ(c.lines[0].terminals.size(), 2u);
    EXPECT_EQ(c.lines[0].terminals[1].name, "terminal-07");
    EXPECT_EQ(c.lines[1].baud, 9600);
    EXPECT_EQ(c.lines[1].parity, "odd");
    EXPECT_EQ(c.lines[1].terminals[0].name, "yard");

    CollectConfig defaults =
        ParseCollectConfig("[[line]]\ndevice = \"/dev/ttyS0\"\nterminal = [{number = 1}]\n", "x");
    EXPECT_TRUE(defaults.policy.erase);
    EXPECT_EQ(defaults.policy.maxDriftSeconds, 60);
    EXPECT_EQ(defaults.policy.retries, 3);
}

TEST(CollectConfig, MistakesAreNamedWithTheirLine) {
    const std::string line = "[[line]]\ndevice = \"/dev/ttyS0\"\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "no [[line]]"},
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
        {line + "speed = 9600\nterminal = [{number = 1}]\n", "unknown setting \"speed\""},
        {"[policy]\nerase_after = true\n" + line, "line 2: unknown setting \"erase_after\""},
        {"[policy]\nerase = \"yes\"\n" + line, "erase: wrong type"},
        {"[policy]\nretries = -1\n" + line, "retries must be 0 to 100"},
        {line + "terminal = [{number = 1}\n", "line 3:"},  // not TOML
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseCollectConfig(c.text, "site.toml");
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("site.toml"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelo::cli
