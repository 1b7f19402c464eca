// The kelo program as a script or a cron job runs it: every command against
// a simulated terminal on a pseudo-terminal, judged by its output, its exit
// status and what the terminal holds afterwards; and the failures a field
// installation meets (no device, a silent line, a bad file, a download that
// keeps failing).

#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>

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
    WriteFile(dir / "departs.txt", "0001 Depart\n");
    // The device does not exist: had any of these reached the line, the
    // status would be 3.
    const std::vector<std::string> dev = {"--device", dir / "no-such-tty"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"fly"}, "unknown command \"fly\""},
        {{"key", "8"}, ""},
        {{"--id", "40", "test"}, "terminal numbers are 0 to 31"},
        {{"--baud", "19200", "test"}, ""},
        {{"--parity", "space", "test"}, ""},
        {{"alarms", "set", dir / "alarms.txt"}, "alarms.txt: line 3: \"25:00\""},
        {{"shifts", "set", "-"}, "no shifts given"},
        {{"departs", "set", "-"}, "--allow-empty"},
        {{"departs", "set", dir / "departs.txt"}, "no Company line"},
        {{"clock", "set", "1999/02/30 12:00:00"}, "is not a date and time"},
        {{"clock", "set", "2026-02-30T12:00:00"}, "\"2026/02/30 12:00:00\" is not a date"},
        {{"clock", "set", "2026-12-25T08:30:00+01:00"}, "or yyyy-mm-ddThh:mm:ss"},
        {{"records", "--clear"}, "--clear needs --out"},
        {{"records", "--new-only", "--out", dir / "x"}, ""},
        {{"records", "--out", dir / "x", "--append", "--new-only", "--clear"},
         "--new-only with --clear"},
        {{"config", "set", "ID=5.5"}, "ID takes 0 to 31"},
        {{"config", "set", "BaudRate=1200.4"}, "BaudRate takes 300, 600"},
        {{"config", "set", "PWDCheck=4"}, "PWDCheck takes 0 to 3"},
        {{"config", "set", "DoorOpen=256"}, "DoorOpen takes 0 to 255"},
        {{"config", "set", "MagneticCardType=4"}, "MagneticCardType takes 0 to 3"},
        {{"config", "set", "MagneticCardType=0", "IDLength=38"}, "IDLength takes 1 to 37"},
        {{"config", "set", "Yearkeep=2"}, "Yearkeep takes -1, 0"},
        {{"config", "set", "OrgData=300000000000"}, "OrgData cannot be set"},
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

// A local file that cannot be read or written is status 4, told apart from
// bad usage (2); the line is not touched (it would be 3 here).
TEST(KeloProgram, LocalFileErrorsAreStatusFour) {
    TempDir dir;
    const std::vector<std::string> dev = {"--device", dir / "no-such-tty"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"alarms", "set", dir / "missing.txt"}, "missing.txt: No such file"},
        {{"records", "--out", dir / "no-folder/t.hst"}, "no-folder/t.hst"},
        {{"raw", "--out", dir.path}, "is a directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = dev;
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Kelo(args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(o.status, 4) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
    }
    Outcome help = Kelo({"--help"});
    EXPECT_TRUE(Contains(help.out, "4 a local file could not be read or written"));
    EXPECT_TRUE(Contains(help.out, "KELO_DEVICE"));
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
    // The device it waited on, and what to try next.
    EXPECT_TRUE(Contains(o.err, std::string("connection test failed: result code 1 (time-out): "
                                            "no answer on ") +
                                    name +
                                    " at 9600,O,7,1; find the line's speed and parity "
                                    "with 'kelo --device " +
                                    name + " scan', then give them with --baud and --parity"))
        << o.err;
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
    EXPECT_TRUE(Contains(bad.err, "IDAddress=40: IDAddress takes 1 to 36")) << bad.err;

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

    // Emptied on purpose: every code goes, and the company code is 0000.
    EXPECT_EQ(Run({"departs", "set", "--allow-empty", "-"}, "# none\n").status, 0);
    EXPECT_EQ(Run({"departs"}).out, "0000 Company\n");

    json state = sim->State();
    EXPECT_EQ(state["alarms"], json::parse(R"(["08300030", "12000130"])"));
    EXPECT_EQ(state["shifts"], json::parse(R"(["08001205", "17300015"])"));
    EXPECT_EQ(state["company"], 0);
    EXPECT_TRUE(state["departments"].empty());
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
    EXPECT_EQ(lines[0], "timestamp,number,card,key,terminal_date,terminal_time,year_inferred\r");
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
        EXPECT_EQ(r["number"], 0);
        EXPECT_EQ(r["card"], hst[1]);
        EXPECT_EQ(r["key"], std::stoi(hst[2]));
        EXPECT_EQ(r["terminal_date"], hst[3]);
        EXPECT_EQ(r["terminal_time"], hst[4]);
        std::string iso = hst[3] + "T" + hst[4] + ":00";
        std::replace(iso.begin(), iso.end(), '/', '-');
        EXPECT_EQ(r["timestamp"], iso);
        EXPECT_EQ(r["year_inferred"], false);
        EXPECT_EQ(csvLines[i + 1],
                  iso + ",0," + hst[1] + "," + hst[2] + "," + hst[3] + "," + hst[4] + ",0\r");
    }
    // Nothing was erased.
    EXPECT_EQ(sim->Saved()["records"].size(), 20u);

    // Short dates: the year comes from the download's day, and says so.
    ASSERT_EQ(Run({"config", "set", "Yearkeep=0"}).status, 0);
    lines = Lines(Run({"records", "--format", "json"}).out);
    ASSERT_EQ(lines.size(), 20u);
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char todayIso[16];
    std::strftime(todayIso, sizeof todayIso, "%Y-%m-%d", &today);
    for (size_t i = 0; i < lines.size(); ++i) {
        json r = json::parse(lines[i]);
        const std::string saved = state["records"][i]["date"].get<std::string>();  // yyyy-mm-dd
        EXPECT_EQ(r["terminal_date"], saved.substr(5, 2) + "/" + saved.substr(8, 2));
        EXPECT_EQ(r["year_inferred"], true);
        const std::string stamp = r["timestamp"].get<std::string>();
        EXPECT_EQ(stamp.substr(4, 6), saved.substr(4, 6)) << stamp;
        EXPECT_LE(stamp.substr(0, 10), std::string(todayIso)) << "not after the download's day";
    }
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

// --new-only drops a line whose text the file holds; with short dates the
// same card, key, day and minute a year later reads the same, and a later
// --clear would erase it unsaved. The pair is refused and nothing happens.
TEST_F(KeloAgainstSim, NewOnlyWithClearIsRefusedAndErasesNothing) {
    Start({"--records", "5"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    // Last year's file holds a line that reads like today's first record.
    WriteFile(dir / "t.hst", expected[0] + "\n");
    Outcome o = Run({"records", "--out", dir / "t.hst", "--append", "--new-only", "--clear"});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(Contains(o.err, "use --append --clear")) << o.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), expected[0] + "\n");
    EXPECT_EQ(sim->State()["records"].size(), 5u);
}

// Yesterday's file holds records already erased from the terminal: --clear
// does not replace it unless told to, and an empty file is no loss.
TEST_F(KeloAgainstSim, ClearDoesNotReplaceAFileHoldingRecords) {
    Start({"--records", "6"});
    std::vector<std::string> expected = HstLines(sim->Saved(), 0);
    WriteFile(dir / "t.hst", "01 yesterday\r\n");
    Outcome refused = Run({"records", "--out", dir / "t.hst", "--clear"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Contains(refused.err, "--force")) << refused.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), "01 yesterday\r\n");
    EXPECT_EQ(sim->Saved()["records"].size(), 6u);

    WriteFile(dir / "empty.hst", "");
    EXPECT_EQ(Run({"records", "--out", dir / "empty.hst"}).status, 0);  // no --clear: no check
    Outcome forced = Run({"records", "--out", dir / "t.hst", "--clear", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));
    EXPECT_TRUE(sim->State()["records"].empty());
}

// Only regular files are replaced or appended to; nothing blocks, nothing
// is written through a link, a device is written as it stands, and "-" is
// standard output.
TEST_F(KeloAgainstSim, OutputTargetsThatAreNotPlainFiles) {
    Start({"--records", "3"});
    const std::string lines = Joined(HstLines(sim->Saved(), 0));
    WriteFile(dir / "real.hst", "kept\r\n");
    std::filesystem::create_symlink(dir / "real.hst", dir / "link.hst");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--out", dir / "link.hst"}, 4, "is a symbolic link; give the real path"},
        {{"--out", dir / "link.hst", "--append"}, 4, "is a symbolic link"},
        {{"--out", dir / "fifo"}, 4, "is not a regular file"},
        {{"--out", dir / "fifo", "--append"}, 4, "is not a regular file"},
        {{"--out", "/dev/null", "--append"}, 0, ""},
        {{"--out", "/dev/null"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"records"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " --append" : ""));
        Outcome o = Run(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.hst"));
    EXPECT_EQ(ReadFile(dir / "real.hst"), "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(Run({"records", "--out", "-"}).out, lines);
    // The full disk: the write fails, status 4, and nothing is erased.
    Outcome full = Run({"records", "--out", "/dev/full", "--clear"});
    EXPECT_EQ(full.status, 4) << full.err;
    EXPECT_TRUE(Contains(full.err, "/dev/full: No space left on device")) << full.err;
    EXPECT_EQ(sim->State()["records"].size(), 3u);
}

// A replaced file is the same file to everyone else: owner, group and mode
// stay, and a file made read-only is not replaced (not even by root).
TEST_F(KeloAgainstSim, AReplacedFileKeepsItsOwnerAndMode) {
    Start({"--records", "3"});
    const std::string lines = Joined(HstLines(sim->Saved(), 0));
    WriteFile(dir / "t.hst", "old\r\n");
    chmod((dir / "t.hst").c_str(), 0604);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "t.hst").c_str(), 65534, 65534), 0);
    }
    Outcome o = Run({"records", "--out", dir / "t.hst"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), lines);
    struct stat st {};
    ASSERT_EQ(stat((dir / "t.hst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    WriteFile(dir / "ro.hst", "old\r\n");
    chmod((dir / "ro.hst").c_str(), 0444);
    Outcome ro = Run({"records", "--out", dir / "ro.hst"});
    EXPECT_EQ(ro.status, 4);
    EXPECT_TRUE(Contains(ro.err, "is read-only")) << ro.err;
    EXPECT_EQ(ReadFile(dir / "ro.hst"), "old\r\n");
}

// A kill during a download: the program stops between blocks, removes its
// temporary file, leaves the target and the terminal as they were and says
// so, and exits as the signal says.
TEST_F(KeloAgainstSim, ASignalStopsTheDownloadCleanly) {
    // Paced at the line speed, the download takes many seconds: time enough
    // for the signal to arrive in the middle of it.
    Start({"--records", "3000", "--block-size", "20", "--realtime"});
    WriteFile(dir / "t.hst", "old\r\n");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        RunSetup setup;
        setup.meanwhile = [&](pid_t pid) {
            // The temporary file appears before the download starts; then
            // let a block or two arrive.
            auto hidden = [&] {
                for (const auto& e : std::filesystem::directory_iterator(dir.path))
                    if (e.path().filename().string().rfind(".t.hst.", 0) == 0) return true;
                return false;
            };
            for (int i = 0; i < 500 && !hidden(); ++i) usleep(10000);
            usleep(300000);
            kill(pid, sig);
        };
        Outcome o =
            Kelo({"--device", sim->Path(), "records", "--out", dir / "t.hst", "--clear", "--force"},
                 setup);
        EXPECT_EQ(o.status, 128 + sig) << o.err;
        EXPECT_TRUE(Contains(o.err, "stopped by signal " + std::to_string(sig))) << o.err;
        EXPECT_TRUE(Contains(o.err, "t.hst and the terminal's records left as they were")) << o.err;
        EXPECT_EQ(ReadFile(dir / "t.hst"), "old\r\n");
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path))
            ++entries;
        EXPECT_EQ(entries, 3u) << "state.json, its log and t.hst only";
    }
    EXPECT_EQ(sim->State()["records"].size(), 3000u);
}

// A person watching sees a progress line; a script sees nothing extra.
TEST_F(KeloAgainstSim, ProgressOnlyWhenSomeoneWatches) {
    Start({"--records", "60", "--block-size", "10"});
    RunSetup tty;
    tty.stderrOnTty = true;
    Outcome watched = Kelo({"--device", sim->Path(), "records", "--out", dir / "a.hst"}, tty);
    EXPECT_EQ(watched.status, 0) << watched.err;
    EXPECT_TRUE(Contains(watched.err, "terminal 0: 60 of 60 records")) << watched.err;
    Outcome quiet =
        Kelo({"--device", sim->Path(), "--quiet", "records", "--out", dir / "b.hst"}, tty);
    EXPECT_EQ(quiet.err, "");
    Outcome piped = Run({"records", "--out", dir / "c.hst"});
    EXPECT_EQ(piped.err, "");
    Outcome raw = Kelo({"--device", sim->Path(), "raw", "--out", dir / "d.ufm"}, tty);
    EXPECT_TRUE(Contains(raw.err, "characters")) << raw.err;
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
    Outcome first =
        Run({"--retries", "1", "records", "--out", dir / "t.hst", "--clear", "--force"});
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
    EXPECT_EQ(o.out, "--baud 4800 --parity none\n");
    EXPECT_TRUE(Contains(o.err, "trying 4800,N,8,1"));
    // What it prints is what to give kelo.
    Outcome reached = Run({"--baud", "4800", "--parity", "none", "test"});
    EXPECT_EQ(reached.out, "ok\n") << reached.err;
    RunSetup tty;
    tty.stderrOnTty = true;
    Outcome watched = Kelo({"--device", sim->Path(), "scan", "--fixed-baud", "4800"}, tty);
    EXPECT_EQ(watched.out, "--baud 4800 --parity none\n");
    EXPECT_TRUE(Contains(watched.err, "\rkelo: terminal 0: trying 4800,N,8,1 (1 of 4)"))
        << watched.err;
    Outcome quiet = Run({"--quiet", "scan", "--fixed-baud", "4800"});
    EXPECT_EQ(quiet.out, "--baud 4800 --parity none\n");
    EXPECT_EQ(quiet.err, "");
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
    // Bad arguments are usage errors naming the statement, whatever error
    // number the conversion raises, as long as nothing went out for them.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"Config.Refresh", "then", "Config.IDLength", "999"}, "Config.IDLength: error 1001"},
        {{"Config.ID", "99999"}, "Config.ID: error 6"},
        {{"Alarm.Refresh", "then", "Alarm.Item(70000)"}, "Alarm.Item(70000): error 5"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"call"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome bad = Run(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(bad.status, 2);
        EXPECT_TRUE(Contains(bad.err, c.message)) << bad.err;
    }
}

#endif

}  // namespace
}  // namespace kelo::cli::test
