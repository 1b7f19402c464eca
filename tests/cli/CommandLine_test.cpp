// The command line parsed into what to run, without running it: the values
// the commands get, the checks that span options, and where the device comes
// from when none is named.

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

namespace kelo::cli {
namespace {

struct Parsed {
    std::optional<int> status;  // set when nothing is left to run
    CommandRequest request;
    std::string out, err;
};

Parsed ParseArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"kelo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    CommandLine line("kelo test");
    std::ostringstream out, err;
    Parsed parsed;
    parsed.status = line.Parse(static_cast<int>(argv.size()), argv.data(), out, err);
    parsed.request = line.Request();
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Whatever runs the tests may name a device of its own.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* d = std::getenv("KELO_DEVICE")) saved_ = d;
        unsetenv("KELO_DEVICE");
    }
    void TearDown() override {
        if (saved_)
            setenv("KELO_DEVICE", saved_->c_str(), 1);
        else
            unsetenv("KELO_DEVICE");
    }

  private:
    std::optional<std::string> saved_;
};

TEST_F(CommandLineTest, TheCommandAndTheValuesItGets) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        std::function<void(const CommandRequest&)> check;
    } cases[] = {
        {{"test"},
         Command::Test,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.link.device, "");
             EXPECT_EQ(r.link.port, 1);
             EXPECT_EQ(r.link.baud, 9600);
             EXPECT_EQ(r.link.parity, "odd");
             EXPECT_EQ(r.link.ids, std::vector<int>{0});
             EXPECT_EQ(r.link.retries, 3);
             EXPECT_EQ(r.link.waitSeconds, 30);
             EXPECT_FALSE(r.link.trace || r.link.quiet || r.link.progress);
         }},
        {{"--id", "7,1-2", "--id", "30", "--parity", "EVEN", "count"},
         Command::Count,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.link.ids, (std::vector<int>{7, 1, 2, 30}));
             EXPECT_EQ(r.link.parity, "even");
         }},
        {{"clock"}, Command::ReadClock, nullptr},
        {{"clock", "set", "2026/12/25", "08:30:00"},
         Command::SetClock,
         [](const CommandRequest& r) { EXPECT_EQ(r.clockText, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026/12/25 08:30:00"},
         Command::SetClock,
         [](const CommandRequest& r) { EXPECT_EQ(r.clockText, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026-12-25T08:30:00"},
         Command::SetClock,
         [](const CommandRequest& r) { EXPECT_EQ(r.clockText, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026-12-25", "08:30"},
         Command::SetClock,
         [](const CommandRequest& r) { EXPECT_EQ(r.clockText, "2026/12/25 08:30:00"); }},
        // A time with its zone is not the terminal's local time: left for the
        // check that refuses it.
        {{"clock", "set", "2026-12-25T08:30:00Z"},
         Command::SetClock,
         [](const CommandRequest& r) { EXPECT_EQ(r.clockText, "2026-12-25T08:30:00Z"); }},
        {{"clock", "sync"}, Command::SyncClock, nullptr},
        {{"config", "--json"},
         Command::ReadConfig,
         [](const CommandRequest& r) { EXPECT_TRUE(r.configJson); }},
        {{"config", "set", "IDLength=8", "Parity=even"},
         Command::SetConfig,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.assignments, (std::vector<std::string>{"IDLength=8", "Parity=even"}));
         }},
        {{"records"},
         Command::Records,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.records.format, RecordFormat::Hst);
             EXPECT_EQ(r.records.out, "");
         }},
        {{"records", "--format", "CSV", "--out", "t{id}.csv", "--append", "--new-only"},
         Command::Records,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.records.format, RecordFormat::Csv);
             EXPECT_EQ(r.records.out, "t{id}.csv");
             EXPECT_TRUE(r.records.append && r.records.newOnly);
         }},
        {{"records", "--format", "json", "--clear", "--force"},
         Command::Records,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.records.format, RecordFormat::Json);
             EXPECT_TRUE(r.records.clear && r.records.force);
         }},
        {{"alarms"}, Command::ReadAlarms, nullptr},
        {{"alarms", "set", "a.txt"},
         Command::WriteAlarms,
         [](const CommandRequest& r) { EXPECT_EQ(r.tableFile, "a.txt"); }},
        {{"departs", "set", "--allow-empty", "-"},
         Command::WriteDeparts,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.tableFile, "-");
             EXPECT_TRUE(r.allowEmpty);
         }},
        {{"shifts", "set", "s.txt"},
         Command::WriteShifts,
         [](const CommandRequest& r) { EXPECT_EQ(r.tableFile, "s.txt"); }},
        {{"call", "Config.Refresh", "then", "Config.ID"},
         Command::Call,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.callTokens,
                       (std::vector<std::string>{"Config.Refresh", "then", "Config.ID"}));
         }},
        {{"call", "--list", "Config"},
         Command::ListMembers,
         [](const CommandRequest& r) {
             EXPECT_EQ(r.callTokens, std::vector<std::string>{"Config"});
         }},
        {{"call", "--list"}, Command::ListMembers, nullptr},
        {{"report", "daily"}, Command::Store, nullptr},
        {{"status"}, Command::Store, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = ParseArgs(c.args);
        ASSERT_FALSE(p.status) << p.err;
        EXPECT_EQ(p.request.command, c.command);
        if (c.check) c.check(p.request);
    }
}

TEST_F(CommandLineTest, BadUsageIsStatusTwoWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--device", "/dev/ttyUSB0", "--port", "2", "test"}, "excludes"},
        {{"--id", "3", "--id", "3-1", "test"}, "kelo: --id: "},
        {{"clock", "set", "2026/12/25", "08:30:00", "x"}, ""},
        {{"records", "--new-only"}, "requires --append"},
        {{"call"}, "kelo: call: a statement is needed"},
        {{"call", "--list", "Config", "Alarm"}, "kelo: call --list takes at most one class name"},
        {{"report"}, "kelo report: a command is needed (kelo help report lists them)"},
        {{}, "kelo: a command is needed (kelo help lists them)"},
        {{"tset"}, "kelo: unknown command \"tset\"; did you mean \"test\"?"},
        {{"--device", "/dev/ttyUSB0", "--id", "3", "--trace", "recods"},
         "did you mean \"records\"?"},
        {{"report", "dayly"}, "kelo report: unknown command \"dayly\"; did you mean \"daily\"?"},
        {{"clock", "sett", "x"}, "kelo clock: unknown command \"sett\"; did you mean \"set\"?"},
        {{"xyzzy"}, "the commands are test, scan, clock"},
        {{"help", "tset"}, "did you mean \"test\"?"},
        {{"help", "report", "weekly"}, "kelo report: unknown command \"weekly\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = ParseArgs(c.args);
        EXPECT_EQ(p.status, 2);
        EXPECT_NE(p.err.find(c.reason), std::string::npos) << p.err;
    }
}

// `kelo help [COMMAND]` shows what `--help` shows, for the program or the
// command named.
TEST_F(CommandLineTest, HelpForTheProgramOrACommand) {
    const std::vector<std::string> commands[] = {
        {}, {"records"}, {"report", "daily"}, {"clock", "set"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(Joined(command));
        std::vector<std::string> help{"help"}, flag = command;
        help.insert(help.end(), command.begin(), command.end());
        flag.push_back("--help");
        Parsed byCommand = ParseArgs(help), byFlag = ParseArgs(flag);
        EXPECT_EQ(byCommand.status, 0) << byCommand.err;
        EXPECT_EQ(byCommand.out, byFlag.out);
        EXPECT_NE(
            byCommand.out.find("Usage: kelo" + (command.empty() ? "" : " " + Joined(command))),
            std::string::npos)
            << byCommand.out;
    }
}

TEST_F(CommandLineTest, KeloDeviceOnlyWhenNeitherDeviceNorPortIsGiven) {
    setenv("KELO_DEVICE", "tcp://10.0.0.5:2001", 1);
    struct Case {
        std::vector<std::string> args;
        const char* device;
    } cases[] = {
        {{"test"}, "tcp://10.0.0.5:2001"},
        {{"--device", "/dev/ttyUSB1", "test"}, "/dev/ttyUSB1"},
        {{"--port", "2", "test"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = ParseArgs(c.args);
        ASSERT_FALSE(p.status) << p.err;
        EXPECT_EQ(p.request.link.device, c.device);
    }
    setenv("KELO_DEVICE", "", 1);
    EXPECT_EQ(ParseArgs({"test"}).request.link.device, "");
}

}  // namespace
}  // namespace kelo::cli
