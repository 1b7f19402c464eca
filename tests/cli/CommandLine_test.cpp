// The command line parsed into what to run: the member of the terminals each
// line command reaches and the values it gets (on terminals that only note
// what they are asked), the checks that span options, and where the device
// comes from when none is named.

#include "shared/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "KeloCommands.h"

namespace kelo::cli {
namespace {

// What a line command asked of the terminals: the member and its values.
struct Called {
    std::string member;  // "" when no terminal was asked anything
    std::string text;
    std::vector<std::string> words;
    RecordOptions records;
    int number = 0;
    bool flag = false;
};

// The terminals of a test: each member notes that it was called, and with what.
class Recorder : public TerminalCommands {
  public:
    explicit Recorder(Called& called) : c_(called) {}
    int Test() override { return Note("Test"); }
    int Scan(int fixedBaud) override { return Note("Scan", fixedBaud); }
    int ReadClock() override { return Note("ReadClock"); }
    int SetClock(const std::string& text) override { return Note("SetClock", 0, text); }
    int SyncClock() override { return Note("SyncClock"); }
    int ReadConfig(bool json) override { return Note("ReadConfig", 0, "", {}, json); }
    int SetConfig(const std::vector<std::string>& assignments) override {
        return Note("SetConfig", 0, "", assignments);
    }
    int Version() override { return Note("Version"); }
    int Count() override { return Note("Count"); }
    int Records(const RecordOptions& options) override {
        c_.records = options;
        return Note("Records");
    }
    int Raw(const std::string& out) override { return Note("Raw", 0, out); }
    int ReadAlarms() override { return Note("ReadAlarms"); }
    int WriteAlarms(const std::string& file) override { return Note("WriteAlarms", 0, file); }
    int ReadDeparts() override { return Note("ReadDeparts"); }
    int WriteDeparts(const std::string& file, bool allowEmpty) override {
        return Note("WriteDeparts", 0, file, {}, allowEmpty);
    }
    int ReadShifts() override { return Note("ReadShifts"); }
    int WriteShifts(const std::string& file) override { return Note("WriteShifts", 0, file); }
    int SetKey(int key) override { return Note("SetKey", key); }
    int Reset() override { return Note("Reset"); }
    int Call(const std::vector<std::string>& tokens) override {
        return Note("Call", 0, "", tokens);
    }

  private:
    int Note(const char* member, int number = 0, const std::string& text = "",
             const std::vector<std::string>& words = {}, bool flag = false) {
        c_ = {member, text, words, c_.records, number, flag};
        return 0;
    }
    Called& c_;
};

struct Parsed {
    std::optional<int> status;  // set when nothing is left to run
    std::string chosen;
    LinkOptions link;
    Called called;
    std::string out, err;
};

// Parses the arguments and, when `run` says so, runs the command chosen on
// terminals that only note what they are asked.
Parsed ParseArgs(const std::vector<std::string>& args, bool run = false) {
    // argv[0] is "kelo", so Parse meets the test's words from argv[1] on; the pointers point into
    // `args`, which outlives the call to Parse.
    std::vector<const char*> argv{"kelo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed parsed;
    CommandLine line("kelo test");
    // The factory ignores the link options and streams it is given; every Recorder it makes writes
    // into this one `parsed.called`, which lives until ParseArgs returns, so it outlives any Run
    // below.
    AddKeloCommands(line, [&parsed](const LinkOptions&, std::ostream&, std::ostream&) {
        return std::make_unique<Recorder>(parsed.called);
    });
    std::ostringstream out, err;
    // An empty status means Parse chose a command and left it to Run; a value means Parse finished
    // by itself (help, a listing or a usage error).
    parsed.status = line.Parse(static_cast<int>(argv.size()), argv.data(), out, err);
    parsed.chosen = line.Chosen();
    parsed.link = line.Link();
    // A command runs only when Parse left one to run and the case asked for it; Recorder returns 0
    // from every member, so any other status from Run comes from the command line itself.
    if (!parsed.status && run) {
        EXPECT_EQ(line.Run(out, err), 0) << err.str();
    }
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

// Joins with single spaces, e.g. {"clock", "set"} gives "clock set" and an empty list gives "". It
// names each case in SCOPED_TRACE and builds the expected Usage line.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Whatever runs the tests may name a device of its own.
class CommandLineTest : public ::testing::Test {
  protected:
    // KELO_DEVICE is saved and removed before each test so that the parsed defaults see no device
    // from the environment; TearDown puts back the saved value, or removes the variable again if
    // there was none.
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
    // Empty when KELO_DEVICE was not set, so TearDown removes the variable instead of setting it
    // to an empty value.
    std::optional<std::string> saved_;
};

// Each line command reaches its member of the terminals with the values
// given; `call --list` asks them nothing, and the store's commands are only
// parsed (they would open a store).
TEST_F(CommandLineTest, TheCommandAndTheValuesItGets) {
    // `member` is the name the Recorder notes; nullptr means the case is parsed but never run.
    // `check`, when given, looks at the values the member received.
    struct Case {
        std::vector<std::string> args;
        const char* chosen;
        const char* member;  // nullptr: only parsed
        std::function<void(const Parsed&)> check;
    } cases[] = {
        {{"test"},
         "test",
         "Test",
         [](const Parsed& p) {
             // With no options at all: no device, port 1, 9600 baud, odd parity, terminal 0, 3
             // retries, 30 seconds of waiting, and tracing, quiet and progress all off.
             EXPECT_EQ(p.link.device, "");
             EXPECT_EQ(p.link.port, 1);
             EXPECT_EQ(p.link.baud, 9600);
             EXPECT_EQ(p.link.parity, "odd");
             EXPECT_EQ(p.link.ids, std::vector<int>{0});
             EXPECT_EQ(p.link.retries, 3);
             EXPECT_EQ(p.link.waitSeconds, 30);
             EXPECT_FALSE(p.link.trace || p.link.quiet || p.link.progress);
         }},
        {{"scan"}, "scan", "Scan", [](const Parsed& p) { EXPECT_EQ(p.called.number, 0); }},
        {{"scan", "--fixed-baud", "4800"},
         "scan",
         "Scan",
         [](const Parsed& p) { EXPECT_EQ(p.called.number, 4800); }},
        {{"--id", "7,1-2", "--id", "30", "--parity", "EVEN", "count"},
         "count",
         "Count",
         [](const Parsed& p) {
             // `--id` may be repeated and each value may mix numbers and ranges; the results are
             // appended in order: "7,1-2" gives 7, 1, 2, then "30" adds 30. The parity is lowered,
             // so "EVEN" becomes "even".
             EXPECT_EQ(p.link.ids, (std::vector<int>{7, 1, 2, 30}));
             EXPECT_EQ(p.link.parity, "even");
         }},
        {{"clock"}, "clock", "ReadClock", nullptr},
        {{"clock", "set", "2026/12/25", "08:30:00"},
         "clock set",
         "SetClock",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026/12/25 08:30:00"},
         "clock set",
         "SetClock",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026-12-25T08:30:00"},
         "clock set",
         "SetClock",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "2026/12/25 08:30:00"); }},
        {{"clock", "set", "2026-12-25", "08:30"},
         "clock set",
         "SetClock",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "2026/12/25 08:30:00"); }},
        // A time with its zone is not the terminal's local time: left for the
        // check that refuses it.
        {{"clock", "set", "2026-12-25T08:30:00Z"},
         "clock set",
         "SetClock",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "2026-12-25T08:30:00Z"); }},
        {{"clock", "sync"}, "clock sync", "SyncClock", nullptr},
        {{"config"}, "config", "ReadConfig", [](const Parsed& p) { EXPECT_FALSE(p.called.flag); }},
        {{"config", "--json"},
         "config",
         "ReadConfig",
         [](const Parsed& p) { EXPECT_TRUE(p.called.flag); }},
        {{"config", "set", "IDLength=8", "Parity=even"},
         "config set",
         "SetConfig",
         [](const Parsed& p) {
             // The assignments reach SetConfig as given, one word each, in command-line order.
             EXPECT_EQ(p.called.words, (std::vector<std::string>{"IDLength=8", "Parity=even"}));
         }},
        {{"version"}, "version", "Version", nullptr},
        {{"records"},
         "records",
         "Records",
         [](const Parsed& p) {
             // With no options, records are written in the hst format with an empty `out`.
             EXPECT_EQ(p.called.records.format, RecordFormat::Hst);
             EXPECT_EQ(p.called.records.out, "");
         }},
        {{"records", "--format", "CSV", "--out", "t{id}.csv", "--append", "--new-only"},
         "records",
         "Records",
         [](const Parsed& p) {
             // `--format` takes its value in any case: "CSV" selects Csv; the `{id}` pattern in
             // `--out` is passed on unexpanded.
             EXPECT_EQ(p.called.records.format, RecordFormat::Csv);
             EXPECT_EQ(p.called.records.out, "t{id}.csv");
             EXPECT_TRUE(p.called.records.append && p.called.records.newOnly);
         }},
        {{"records", "--format", "json", "--clear", "--force"},
         "records",
         "Records",
         [](const Parsed& p) {
             EXPECT_EQ(p.called.records.format, RecordFormat::Json);
             EXPECT_TRUE(p.called.records.clear && p.called.records.force);
         }},
        {{"raw", "--out", "r{id}.txt"},
         "raw",
         "Raw",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "r{id}.txt"); }},
        {{"alarms"}, "alarms", "ReadAlarms", nullptr},
        {{"alarms", "set", "a.txt"},
         "alarms set",
         "WriteAlarms",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "a.txt"); }},
        {{"departs"}, "departs", "ReadDeparts", nullptr},
        {{"departs", "set", "--allow-empty", "-"},
         "departs set",
         "WriteDeparts",
         [](const Parsed& p) {
             // "-" is passed on as the file name, as given, and `--allow-empty` arrives as the
             // flag.
             EXPECT_EQ(p.called.text, "-");
             EXPECT_TRUE(p.called.flag);
         }},
        {{"shifts"}, "shifts", "ReadShifts", nullptr},
        {{"shifts", "set", "s.txt"},
         "shifts set",
         "WriteShifts",
         [](const Parsed& p) { EXPECT_EQ(p.called.text, "s.txt"); }},
        {{"key", "3"}, "key", "SetKey", [](const Parsed& p) { EXPECT_EQ(p.called.number, 3); }},
        {{"reset"}, "reset", "Reset", nullptr},
        {{"call", "Config.Refresh", "then", "Config.ID"},
         "call",
         "Call",
         [](const Parsed& p) {
             // The `then` words stay in the tokens; Call receives the whole statement list.
             EXPECT_EQ(p.called.words,
                       (std::vector<std::string>{"Config.Refresh", "then", "Config.ID"}));
         }},
        {{"call", "--list", "clsConfig"},
         "call",
         "",
         [](const Parsed& p) {
             // rfind with position 0 tests that the output starts with "clsConfig - ": the named
             // class is listed alone, so the AlarmTable line must be absent.
             EXPECT_EQ(p.out.rfind("clsConfig - ", 0), 0u) << p.out;
             EXPECT_EQ(p.out.find("AlarmTable - "), std::string::npos) << p.out;
         }},
        {{"call", "--list"},
         "call",
         "",
         [](const Parsed& p) { EXPECT_NE(p.out.find("AlarmTable - "), std::string::npos); }},
        {{"collect", "--once"}, "collect", nullptr, nullptr},
        {{"export", "--format", "json"}, "export", nullptr, nullptr},
        {{"report", "hours"}, "report hours", nullptr, nullptr},
        {{"report", "daily"}, "report hours", nullptr, nullptr},  // its old name
        {{"people", "import", "staff.csv"}, "people import", nullptr, nullptr},
        {{"people", "list"}, "people list", nullptr, nullptr},
        {{"status"}, "status", nullptr, nullptr},
    };
    // `call --list` has member "" rather than nullptr: it is run, yet it asks the terminals
    // nothing, so the noted member stays "".
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        Parsed p = ParseArgs(c.args, c.member != nullptr);
        ASSERT_FALSE(p.status) << p.err;
        EXPECT_EQ(p.chosen, c.chosen);
        // A case that is only parsed expects no member at all, because Run never happened.
        EXPECT_EQ(p.called.member, c.member ? c.member : "");
        if (c.check) c.check(p);
    }
}

// Each case is refused with status 2 and a reason in err; a case with reason "" checks only the
// status, since find("") always matches.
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
        {{"report", "hourz"}, "kelo report: unknown command \"hourz\"; did you mean \"hours\"?"},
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
    // The empty entry stands for the program itself: `kelo help` against `kelo --help`.
    const std::vector<std::string> commands[] = {
        {}, {"records"}, {"report", "hours"}, {"clock", "set"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(Joined(command));
        // From {"report", "hours"} it builds `help report hours` and `report hours --help`; both
        // must print the same text.
        std::vector<std::string> help{"help"}, flag = command;
        help.insert(help.end(), command.begin(), command.end());
        flag.push_back("--help");
        Parsed byCommand = ParseArgs(help), byFlag = ParseArgs(flag);
        EXPECT_EQ(byCommand.status, 0) << byCommand.err;
        EXPECT_EQ(byCommand.out, byFlag.out);
        // The Usage line names the command path, e.g. "Usage: kelo clock set".
        EXPECT_NE(
            byCommand.out.find("Usage: kelo" + (command.empty() ? "" : " " + Joined(command))),
            std::string::npos)
            << byCommand.out;
    }
}

// KELO_DEVICE fills in the device only when neither --device nor --port is given: --device wins,
// and --port alone leaves the device empty.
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
        EXPECT_EQ(p.link.device, c.device);
    }
    // A variable set to an empty value leaves the device empty, as when no variable is set.
    setenv("KELO_DEVICE", "", 1);
    EXPECT_EQ(ParseArgs({"test"}).link.device, "");
}

}  // namespace
}  // namespace kelo::cli
