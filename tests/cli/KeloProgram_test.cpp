// The kelo program as a script or a cron job runs it: every command against
// a simulated terminal on a pseudo-terminal, judged by its output, its exit
// status and what the terminal holds afterwards; and the failures a field
// installation meets (no device, a silent line, a bad file, a download that
// keeps failing).

#include <pty.h>
#include <stdlib.h>

#include "ProgramRig.h"

namespace kelo::cli::test {
namespace {

using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- Without a terminal ------------------------------------------------------

TEST(KeloProgram, HelpForTheProgramAndEveryCommand) {
    Outcome help = Kelo({"--help"});
    EXPECT_EQ(help.status, 0);
    const char* commands[] = {"test",    "scan", "clock",   "config",  "version", "count",
                              "records", "raw",  "alarms",  "departs", "shifts",  "key",
                              "reset",   "call", "collect", "export",  "report",  "status"};
    for (const char* c : commands) {
        EXPECT_TRUE(Contains(help.out, std::string("  ") + c + " ")) << c;
        Outcome sub = Kelo({c, "--help"});
        EXPECT_EQ(sub.status, 0) << c;
        EXPECT_TRUE(Contains(sub.out, std::string("Usage: kelo ") + c)) << c;
    }
    EXPECT_TRUE(Contains(help.out, "Exit status"));
    Outcome version = Kelo({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kelo ", 0), 0u);
}

TEST(KeloProgram, UsageErrorsAreStatusTwoAndTouchNoLine) {
    TempDir dir;
    WriteFile(dir / "alarms.txt", "08:30 30\n# ok so far\n25:00 10\n");
    // The device does not exist: had any of these reached the line, the
    // status would be 3.
    const std::vector<std::string> dev = {"--device", dir / "no-such-tty"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"fly"}, ""},
        {{"key", "8"}, ""},
        {{"--id", "40", "test"}, "terminal numbers are 0 to 31"},
        {{"--baud", "19200", "test"}, ""},
        {{"--parity", "space", "test"}, ""},
        {{"alarms", "set", dir / "alarms.txt"}, "alarms.txt: line 3: \"25:00\""},
        {{"alarms", "set", dir / "missing.txt"}, "missing.txt"},
        {{"shifts", "set", "-"}, "no shifts given"},
        {{"clock", "set", "1999/02/30 12:00:00"}, "is not a date and time"},
        {{"records", "--clear"}, "--clear needs --out"},
        {{"records", "--new-only", "--out", dir / "x"}, ""},
        {{"--id", "1,2", "records", "--out", dir / "one.hst"}, "{id}"},
        {{"config", "set", "Colour=red"}, "not a configuration property"},
        {{"call", "then"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = dev;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Kelo(args);
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST(KeloProgram, ADeviceThatIsNotThereIsStatusThree) {
    TempDir dir;
    Outcome o = Kelo({"--device", dir / "ttyUSB9", "test"});
    EXPECT_EQ(o.status, 3);
    EXPECT_TRUE(Contains(o.err, dir / "ttyUSB9")) << o.err;
    // Several terminals on the missing line: each fails the same way.
    EXPECT_EQ(Kelo({"--device", dir / "ttyUSB9", "--id", "0,1", "clock"}).status, 3);
}

TEST(KeloProgram, ASilentLineTimesOut) {
    int master, slave;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Outcome o = Kelo({"--device", name, "test"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Contains(o.err, "connection test failed: result code 1 (time-out)")) << o.err;
    EXPECT_EQ(o.out, "");
    close(slave);
    close(master);
}

#ifdef KELO_SIM_PROGRAM

// --- Against the simulated terminal ---------------------------------------------

class KeloAgainstSim : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--seed", "7"});
        sim = std::make_unique<Sim>(dir / "state.json", args);
    }
    Outcome Run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--device", sim->Path()});
        return Kelo(args, input);
    }
    TempDir dir;
    std::unique_ptr<Sim> sim;
};

TEST_F(KeloAgainstSim, ConnectionVersionAndCount) {
    Start({"--records", "12"});
    json state = sim->Saved();
    EXPECT_EQ(Run({"test"}).out, "ok\n");
    Outcome version = Run({"version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, state["version"].get<std::string>() + "\n");
    EXPECT_EQ(Run({"count"}).out, "12\n");
    EXPECT_EQ(Run({"key", "3"}).status, 0);
    EXPECT_EQ(Run({"reset"}).status, 0);
    Outcome trace = Run({"--trace", "test"});
    EXPECT_EQ(trace.out, "ok\n");
    EXPECT_TRUE(Contains(trace.err, " > 05 30 4D ")) << trace.err;
    EXPECT_TRUE(Contains(trace.err, " < 02 ")) << trace.err;
}

TEST_F(KeloAgainstSim, ClockSetAndSync) {
    Start();
    Outcome set = Run({"clock", "set", "1999/08/31 12:34:56"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    Outcome read = Run({"clock"});
    EXPECT_EQ(read.status, 0);
    ASSERT_EQ(read.out.size(), 20u) << read.out;
    EXPECT_EQ(read.out.substr(0, 15), "1999/08/31 12:3");
    EXPECT_LT(sim->Saved()["clockOffsetSeconds"].get<int64_t>(), -800000000);

    Outcome sync = Run({"clock", "sync"});
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(sync.out, "");
    EXPECT_LE(std::llabs(sim->State()["clockOffsetSeconds"].get<int64_t>()), 3);
}

TEST_F(KeloAgainstSim, ConfigurationReadAndChanged) {
    Start();
    Outcome read = Run({"config"});
    EXPECT_EQ(read.status, 0);
    std::vector<std::string> names;
    for (const std::string& line : Lines(read.out)) names.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(names, (std::vector<std::string>{"OrgData", "PWDCheck", "DoorOpen", "MagneticInput",
                                               "Yearkeep", "DisplayID", "StoreIDinASCII",
                                               "MagneticCardType", "IDAddress", "IDLength",
                                               "Parity", "BaudRate", "ID"}));
    EXPECT_TRUE(Contains(read.out, "\nIDLength=10\nParity=3\nBaudRate=9600\nID=0\n"));
    EXPECT_TRUE(Contains(read.out, "\nYearkeep=-1\n"));
    json j = json::parse(Run({"config", "--json"}).out);
    EXPECT_EQ(j["IDLength"], 10);
    EXPECT_EQ(j["Yearkeep"], true);

    // An ID length of 50 needs card type 1: the card type goes first,
    // whatever the order on the command line.
    Outcome set = Run({"config", "set", "IDLength=50", "MagneticCardType=1", "PWDCheck=both"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "9600,O,7,1\n");
    // A value out of range changes nothing at the terminal.
    Outcome bad = Run({"config", "set", "DoorOpen=7", "IDAddress=40"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Contains(bad.err, "IDAddress=40: Mistake value has been given !")) << bad.err;

    json config = sim->State()["config"];
    EXPECT_EQ(config["IDLength"], 50);
    EXPECT_EQ(config["MagneticCardType"], 1);
    EXPECT_EQ(config["PWDCheck"], 3);
    EXPECT_EQ(config["DoorOpen"], 0);
}

TEST_F(KeloAgainstSim, TablesWrittenAndReadBack) {
    Start();
    WriteFile(dir / "alarms.txt", "08:30 30\n12:00 90\n");
    Outcome alarms = Run({"alarms", "set", dir / "alarms.txt"});
    EXPECT_EQ(alarms.status, 0) << alarms.err;
    EXPECT_EQ(Run({"alarms"}).out, "08:30 30\n12:00 90\n") << alarms.err << sim->Log();
    // Sixteen departments before the company code still go in.
    std::string codes;
    for (int i = 1; i <= 16; ++i) codes += std::to_string(i) + " Depart\n";
    codes += "1234 Company\n";
    Outcome departs = Run({"departs", "set", "-"}, codes);
    EXPECT_EQ(departs.status, 0) << departs.err;
    Outcome read = Run({"departs"});
    ASSERT_EQ(Lines(read.out).size(), 17u) << read.out;
    EXPECT_EQ(Lines(read.out)[0], "1234 Company");
    EXPECT_EQ(Lines(read.out)[1], "0001 Depart");
    WriteFile(dir / "shifts.txt", "08:00 2 1 5\n17:30 0 0 15\n");
    Outcome shifts = Run({"shifts", "set", dir / "shifts.txt"});
    EXPECT_EQ(shifts.status, 0) << shifts.err;
    EXPECT_EQ(Run({"shifts"}).out, "08:00 2 1 5\n17:30 0 0 15\n") << shifts.err;
    // A bad file is refused before the terminal hears anything.
    WriteFile(dir / "bad.txt", "06:00 10\n06:00 20\n");
    Outcome bad = Run({"alarms", "set", dir / "bad.txt"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Contains(bad.err, "line 2: 06:00 is already on line 1")) << bad.err;

    json state = sim->State();
    EXPECT_EQ(state["alarms"], json::parse(R"(["08300030", "12000130"])"));
    EXPECT_EQ(state["shifts"], json::parse(R"(["08001205", "17300015"])"));
    EXPECT_EQ(state["company"], 1234);
    EXPECT_EQ(state["departments"].size(), 16u);
}

TEST_F(KeloAgainstSim, RecordsSavedThenErased) {
    Start({"--records", "40", "--block-size", "16"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    ASSERT_EQ(expected.size(), 40u);
    Outcome o = Run({"records", "--out", dir / "t{id}.hst", "--clear"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadFile(dir / "t00.hst"), Joined(expected));
    EXPECT_TRUE(sim->State()["records"].empty());
}

TEST_F(KeloAgainstSim, RecordsInEveryFormat) {
    Start({"--records", "20", "--block-size", "7"});
    json state = sim->Saved();
    std::vector<std::string> expected = HstLines(state, 0);
    EXPECT_EQ(Run({"records"}).out, Joined(expected));

    Outcome csv = Run({"records", "--format", "csv"});
    std::vector<std::string> lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "terminal,card,key,date,time\r");
    std::vector<std::string> csvLines = Lines(csv.out);
    Outcome jsonl = Run({"records", "--format", "json"});
    lines = Lines(jsonl.out);
    ASSERT_EQ(lines.size(), 20u);
    for (size_t i = 0; i < lines.size(); ++i) {
        json r = json::parse(lines[i]);
        // The same record as the hst line, field by field.
        std::vector<std::string> hst;
        std::istringstream fields(expected[i]);
        for (std::string f; fields >> f;) hst.push_back(f);
        EXPECT_EQ(r["terminal"], 0);
        EXPECT_EQ(r["card"], hst[1]);
        EXPECT_EQ(r["key"], std::stoi(hst[2]));
        EXPECT_EQ(r["date"], hst[3]);
        EXPECT_EQ(r["time"], hst[4]);
        EXPECT_EQ(csvLines[i + 1],
                  "0," + hst[1] + "," + hst[2] + "," + hst[3] + "," + hst[4] + "\r");
    }
    // Nothing was erased.
    EXPECT_EQ(sim->State()["records"].size(), 20u);
}

TEST_F(KeloAgainstSim, AppendingNewRecordsOnly) {
    Start({"--records", "10"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    // Yesterday's file already holds the first two.
    WriteFile(dir / "t.hst", expected[0] + "\n" + expected[1] + "\n");
    Outcome o = Run({"records", "--out", dir / "t.hst", "--append", "--new-only"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));
    // Again: nothing is new.
    EXPECT_EQ(Run({"records", "--out", dir / "t.hst", "--append", "--new-only"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));
    // Without --new-only everything is added again.
    EXPECT_EQ(Run({"records", "--out", dir / "t.hst", "--append"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected) + Joined(expected));
}

TEST_F(KeloAgainstSim, ALostBlockIsAskedForAgain) {
    // The terminal's answer to the second block request never comes; the
    // repeat request gets it.
    Start({"--records", "40", "--block-size", "16", "--fault", "drop:letter=I,at=2"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    Outcome o = Run({"records", "--out", dir / "t.hst", "--clear"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));
    EXPECT_TRUE(sim->State()["records"].empty());
}

TEST_F(KeloAgainstSim, ADownloadFailingPastItsRetriesTouchesNothing) {
    // Run 1 loses its first block and the repeat of it; run 2 gets its first
    // block and loses the second and its repeat.
    Start({"--records", "40", "--block-size", "16", "--fault", "drop:letter=I,at=1+2+4+5"});
    WriteFile(dir / "t.hst", "old line\r\n");
    Outcome first = Run({"--retries", "1", "records", "--out", dir / "t.hst", "--clear"});
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(Contains(first.err,
                         "download of block 1 (after 1 retries) failed: result code 1 "
                         "(time-out)"))
        << first.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), "old line\r\n");
    Outcome second =
        Run({"--retries", "1", "records", "--out", dir / "t.hst", "--append", "--clear"});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(Contains(second.err, "download of block 2")) << second.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), "old line\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE(entry.path().filename().string().rfind(".t.hst", 0), 0u)
            << "a temporary file is left beside the target: " << entry.path();
    EXPECT_EQ(sim->State()["records"].size(), 40u);
}

TEST_F(KeloAgainstSim, RawBlocksAsLines) {
    Start({"--records", "9", "--block-size", "4"});
    std::string all;
    const json state = sim->Saved();
    for (const json& e : state["raw"]) all += e.get<std::string>();
    Outcome o = Run({"raw", "--out", dir / "t.ufm"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::string file = ReadFile(dir / "t.ufm");
    auto strip = [](std::string s) {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }),
                s.end());
        return s;
    };
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
    EXPECT_EQ(strip(file), strip(all));
    // The unformatted download does not erase anything.
    EXPECT_EQ(sim->State()["records"].size(), 9u);
}

TEST_F(KeloAgainstSim, SeveralTerminalsOneAfterAnother) {
    Start({"--id", "3"});
    Outcome o = Run({"--id", "2,3", "clock"});
    EXPECT_EQ(o.status, 1);
    ASSERT_EQ(Lines(o.out).size(), 1u) << o.out;
    EXPECT_EQ(o.out.substr(0, 3), "03 ");
    EXPECT_TRUE(Contains(o.err, "terminal 2: clock read failed: result code 1 (time-out)"))
        << o.err;
    EXPECT_FALSE(Contains(o.err, "terminal 3"));
}

TEST_F(KeloAgainstSim, ScanFindsTheLineSettings) {
    Start({"--baud", "4800", "--parity", "none"});
    Outcome o = Run({"scan", "--fixed-baud", "4800"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "4800,N,8,1\n");
    EXPECT_TRUE(Contains(o.err, "trying 4800,N,8,1"));
}

TEST_F(KeloAgainstSim, LateBoundCalls) {
    Start({"--records", "3"});
    const int secondKey = sim->Saved()["records"][1]["key"].get<int>();
    Outcome o = Run({"call", "Config.Refresh", "then", "Config.IDLength", "then", "Record.Read",
                     "then", "Record.Count", "then", "Record.Item(\"Record 2\").FunctionKey",
                     "then", "ColRecord.EOD"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Lines(o.out),
              (std::vector<std::string>{"-1", "10", "-1", "3", std::to_string(secondKey), "0"}));
    Outcome list = Run({"call", "Alarm.Refresh", "then", "Alarm.Count"});
    EXPECT_EQ(list.out, "-1\n0\n");
    Outcome bad = Run({"call", "Config.Refresh", "then", "Config.IDLength", "999"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(Contains(bad.err, "error 1001")) << bad.err;
}

#endif

}  // namespace
}  // namespace kelo::cli::test
