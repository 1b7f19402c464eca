// `kelo collect` and the commands that read the store, run as programs
// against kelo-sim: a collector killed at every step of a download and run
// again leaves every clocking in the store exactly once; two terminals from a
// configuration file end in the export; one failing terminal does not
// stop the others.

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "CollectRig.h"
#include "store/PgStore.h"
#include "store/SqliteStore.h"

namespace kelo::cli::test {
namespace {

#ifdef KELO_SIM_PROGRAM

// For every store kind and every kill point, one collector run is killed with SIGKILL at the named
// step, and the test checks whether the terminal was already erased. A second run must then store
// exactly the 40 clockings that were held before the kill, flag none of them and leave the
// terminal empty. A third run must find nothing new.
TEST(KeloCollect, KilledAtEveryStepAndRunAgainStoresEachClockingOnce) {
    // step is the value given to KELO_TEST_KILL_AT, and faults are extra simulator arguments that
    // go after the common ones.
    struct Case {
        const char* step;
        std::optional<bool> erasedByTheKilledRun;  // nothing: either may happen
        std::vector<std::string> faults;
    } cases[] = {
        {"download", false, {}},
        {"commit", false, {}},
        {"erase", false, {}},
        // Killed while the answer is awaited: it comes a second late.
        {"erasing", std::nullopt, {"--fault", "delay:letter=D,ms=1000"}},
        {"erased", true, {}},
    };
    for (const StoreKind& kind : kStoreKinds)
        for (const Case& c : cases) {
            // This break leaves only the inner loop over cases, so a PostgreSQL kind without a
            // usable cluster is skipped whole while the outer loop goes on to the next kind.
            if (kind.postgres && !kelo::test::PgClusterUsable()) break;
            SCOPED_TRACE(std::string(kind.name) + " " + c.step);
            TempDir dir;
            const std::string where = NewStore(kind, dir);
            std::vector<std::string> simArgs = {"--id",         "3", "--records", "40",
                                                "--block-size", "8"};
            simArgs.insert(simArgs.end(), c.faults.begin(), c.faults.end());
            Sim sim(dir / "t.json", simArgs);
            // want is taken from the simulator's saved state before any collector runs, so it is
            // the reference for "exactly once" in every later check.
            const std::vector<std::string> want = Held(sim.Saved());
            ASSERT_EQ(want.size(), 40u);
            const std::vector<std::string> args = {"--device", sim.Path(), "--id",    "3",
                                                   "collect",  "--once",   "--store", where};
            {
                // The braces limit kill to the first run, and the later runs of args are started
                // after this block has ended.
                ScopedEnv kill("KELO_TEST_KILL_AT", c.step);
                Outcome killed = Kelo(args);
                // The expected status is 128 plus the signal number, which for SIGKILL (signal 9)
                // is 137.
                EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
            }
            // Whether the killed run erased the terminal is read from the simulator: its saved
            // records list is empty.
            const bool erased = sim.Saved()["records"].empty();
            // The erasing case holds nullopt and skips this check, because the reply arrives a
            // second late and either outcome may have happened.
            if (c.erasedByTheKilledRun) {
                EXPECT_EQ(erased, *c.erasedByTheKilledRun);
            }
            Outcome again = Kelo(args);
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            // Vectors compare element by element, so a clocking stored twice by the killed run and
            // the rerun would make the sizes differ and fail here.
            EXPECT_EQ(InStore(where, false), want);
            // Where the erase's outcome is unknown and the records were still
            // there, the terminal's steady clock shows them stamped before the
            // erase: they are the held ones, not stored again, not flagged.
            EXPECT_EQ(InStore(where, true), std::vector<std::string>{});
            // Whatever the killed run left, the second run must have done the erase.
            EXPECT_TRUE(sim.Saved()["records"].empty());
            // A third run finds nothing new.
            Outcome third = Kelo(args);
            // The "0 stored of 0" line shows that the terminal had no records left for the third
            // run.
            EXPECT_TRUE(Contains(third.out, "terminal-03: 0 stored of 0")) << third.out;
            EXPECT_EQ(InStore(where, false).size(), 40u);
        }
}

// For each store kind, two simulated terminals on two lines of one configuration file are
// collected once with erasing turned off. The CSV export, the status and a JSON export filtered to
// one terminal are then checked against the held records.
TEST(KeloCollect, TwoTerminalsFromAFileIntoTheExport) {
    // The same rows whichever store holds them.
    for (const StoreKind& kind : kStoreKinds) {
        if (kind.postgres && !kelo::test::PgClusterUsable()) break;
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string where = NewStore(kind, dir);
        // The different ids and seeds give two distinct record sets, and want is a's held records
        // followed by b's.
        Sim a(dir / "a.json", {"--id", "0", "--records", "25", "--seed", "3"});
        Sim b(dir / "b.json", {"--id", "1", "--records", "15", "--seed", "4"});
        std::vector<std::string> want = Held(a.Saved());
        for (const std::string& r : Held(b.Saved())) want.push_back(r);
        WriteFile(dir / "collect.toml", "store = \"" + where + "\"\n[policy]\nerase = false\n" +
                                            "[[line]]\ndevice = \"" + a.Path() +
                                            "\"\nterminal = [{ number = 0, name = \"front\" }]\n" +
                                            "[[line]]\ndevice = \"" + b.Path() +
                                            "\"\nterminal = [{ number = 1, name = \"back\" }]\n");
        // The store comes only from the file's store key; no --store is given here.
        Outcome run = Kelo({"collect", "--once", "--config", dir / "collect.toml"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, "front: 25 stored of 25, not erased")) << run.out;
        EXPECT_TRUE(Contains(run.out, "back: 15 stored of 15, not erased")) << run.out;
        // Because erase = false, terminal a still holds all 25 records after they were stored.
        EXPECT_EQ(a.Saved()["records"].size(), 25u);

        // Every record in the export, in the order of its time; the cards
        // are nobody's.
        Outcome all = Kelo({"export", "--store", where});
        EXPECT_EQ(all.status, 0) << all.err;
        std::vector<std::string> rows, stamps;
        std::istringstream csv(all.out);
        for (std::string line; std::getline(csv, line);) rows.push_back(line);
        // The extra row is the CSV header line.
        ASSERT_EQ(rows.size(), want.size() + 1);
        // The first 19 characters of each data row are read as its time stamp, and the check
        // requires them to be in ascending text order.
        for (size_t i = 1; i < rows.size(); ++i) stamps.push_back(rows[i].substr(0, 19));
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
        // Each held record is split on spaces: the card is the first word, the key is the single
        // character after the first space, and the stamp is the last word. Counting matches
        // against occurrences in want keeps the check correct when two held records are identical.
        for (const std::string& r : want) {
            const std::string card = r.substr(0, r.find(' '));
            const std::string key = r.substr(r.find(' ') + 1, 1);
            const std::string stamp = r.substr(r.rfind(' ') + 1);
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [&](const std::string& row) {
                                        return row.rfind(stamp + ",", 0) == 0 &&
                                               Contains(row, "," + card + "," + key + ",") &&
                                               Contains(row, ",,unknown,");
                                    }),
                      std::count(want.begin(), want.end(), r))
                << r;
        }

        // With --show-node, standard error names the place the status was read from.
        Outcome status = Kelo({"status", "--store", where, "--show-node"});
        EXPECT_TRUE(Contains(status.out, "front")) << status.out;
        EXPECT_TRUE(Contains(status.out, "  25  ")) << status.out;
        // For PostgreSQL, the expected host is the text between "host=" and the first '&' in the
        // location. A location holding host=H&… gives "H:5432, primary, timeline 1".
        EXPECT_EQ(status.err, kind.postgres
                                  ? "kelo: read from " +
                                        where.substr(where.find("host=") + 5,
                                                     where.find('&') - where.find("host=") - 5) +
                                        ":5432, primary, timeline 1\n"
                                  : "kelo: read from the file " + where + "\n");

        // The JSON export is filtered to the terminal named back and written to a file, one JSON
        // object per line. Exactly 15 lines, all for back, are expected.
        Outcome exported = Kelo({"export", "--format", "json", "--terminal", "back", "--store",
                                 where, "--out", dir / "back.json"});
        EXPECT_EQ(exported.status, 0) << exported.err;
        std::istringstream lines(ReadFile(dir / "back.json"));
        size_t n = 0;
        for (std::string line; std::getline(lines, line); ++n)
            EXPECT_EQ(json::parse(line)["terminal"], "back");
        EXPECT_EQ(n, 15u);
    }
}

// Two terminals are polled on one line, and the one that is absent fails without stopping the
// other. The run status is 1 for the failed configuration read. A second run from a file whose
// first line names a device that does not exist exits with 3, and the second line is still
// collected.
TEST(KeloCollect, AFailingTerminalDoesNotStopTheOthers) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "12"});
    // Terminal 5 is not on the line; 2 is, after it.
    Outcome run =
        Kelo({"--device", sim.Path(), "--id", "5,2", "collect", "--once", "--store", dir / "s.db"});
    // These tests expect distinct exit statuses: 1 here, 3 for a missing device, 2 for usage and
    // configuration errors, and 4 for store, metrics or withheld-erase failures.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Failures on standard error, successes on standard output.
    EXPECT_TRUE(Contains(run.err, "terminal-05: nothing stored")) << run.err;
    EXPECT_TRUE(Contains(run.err, "failed: configuration read: result code 1")) << run.err;
    EXPECT_FALSE(Contains(run.out, "terminal-05")) << run.out;
    EXPECT_TRUE(Contains(run.out, "terminal-02: 12 stored of 12, erased")) << run.out;
    // The status command reports the reason for terminal 5's last failure, which the run wrote to
    // the store.
    Outcome status = Kelo({"status", "--store", dir / "s.db"});
    EXPECT_TRUE(Contains(status.out, "configuration read")) << status.out;

    // A line whose device is missing: status 3, and the next line is still
    // collected.
    sim.Stop();
    Sim other(dir / "u.json", {"--id", "4", "--records", "6"});
    // no-such-tty is never created in the temporary folder.
    WriteFile(dir / "two.toml", "[[line]]\ndevice = \"" + (dir / "no-such-tty") +
                                    "\"\nterminal = [{ number = 1, name = \"gone\" }]\n" +
                                    "[[line]]\ndevice = \"" + other.Path() +
                                    "\"\nterminal = [{ number = 4, name = \"here\" }]\n");
    // The file names no store, so the store comes from --store.
    Outcome lines =
        Kelo({"collect", "--once", "--config", dir / "two.toml", "--store", dir / "s.db"});
    EXPECT_EQ(lines.status, 3) << lines.out << lines.err;
    EXPECT_TRUE(Contains(lines.err, "gone: failed:")) << lines.err;
    EXPECT_TRUE(Contains(lines.out, "here: 6 stored of 6, erased")) << lines.out;
}

// Two collector processes run at the same time against one PostgreSQL store, over two rounds. Each
// terminal line must read either stored or skipped, and the store must end with each held clocking
// once and none flagged.
TEST(KeloCollect, TwoCollectorsOnOneDatabaseStoreEachClockingOnce) {
    if (!kelo::test::PgClusterUsable()) GTEST_SKIP() << "no PostgreSQL server here";
    TempDir dir;
    Sim a(dir / "a.json", {"--id", "0", "--records", "30", "--seed", "5", "--block-size", "8"});
    Sim b(dir / "b.json", {"--id", "1", "--records", "20", "--seed", "6", "--block-size", "8"});
    std::vector<std::string> want = Held(a.Saved());
    for (const std::string& r : Held(b.Saved())) want.push_back(r);
    // Which collector stores which clockings is a race, so both lists are sorted and compared as
    // multisets.
    std::sort(want.begin(), want.end());
    const std::string where = kelo::test::PgCluster::Shared(nullptr)->NewStore();
    WriteFile(dir / "collect.toml", "[[line]]\ndevice = \"" + a.Path() +
                                        "\"\nterminal = [{ number = 0, name = \"front\" }]\n" +
                                        "[[line]]\ndevice = \"" + b.Path() +
                                        "\"\nterminal = [{ number = 1, name = \"back\" }]\n");
    const std::vector<std::string> args = {"collect", "--once", "--config", dir / "collect.toml",
                                           "--store", where};
    // Two machines collecting the same terminals at the same time, twice.
    for (int round = 0; round < 2; ++round) {
        Outcome first;
        // first is written by the thread and read only after join below.
        std::thread other([&] { first = Kelo(args); });
        Outcome second = Kelo(args);
        other.join();
        for (const Outcome* o : {&first, &second}) {
            EXPECT_EQ(o->status, 0) << o->out << o->err;
            for (const char* name : {"front: ", "back: "}) {
                const size_t at = o->out.find(name);
                ASSERT_NE(at, std::string::npos) << o->out;
                // If the name's line has no newline, find returns npos, and substr clamps the
                // oversized length to the end of the output.
                const std::string line = o->out.substr(at, o->out.find('\n', at) - at);
                // Both outcomes are allowed because which process claims a terminal is a race. A
                // round that finds nothing still prints "0 stored of 0", which contains " stored
                // of ".
                EXPECT_TRUE(Contains(line, " stored of ") ||
                            Contains(line, "skipped: another collector"))
                    << line;
            }
        }
    }
    std::vector<std::string> stored = InStore(where, false);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, want);
    EXPECT_EQ(InStore(where, true), std::vector<std::string>{});
}

TEST(KeloCollect, AReplicatedStoreWithoutSynchronousStandbysKeepsTheRecordsAndSaysWhy) {
    // The macro binds cluster, which the test uses below to make the store.
    KELO_REQUIRE_PG_CLUSTER(cluster);
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "9"});
    const std::string where = cluster->NewStore();
    const std::string line = "[[line]]\ndevice = \"" + sim.Path() +
                             "\"\nterminal = [{ number = 2, name = \"front\" }]\n";
    WriteFile(dir / "collect.toml", "metrics_file = \"" + (dir / "kelo.prom") +
                                        "\"\n[store]\nlocation = \"" + where +
                                        "\"\nreplicated = true\n" + line);
    Outcome run = Kelo({"collect", "--once", "--config", dir / "collect.toml"});
    // The status is 4 even though all 9 clockings were stored, because the withheld erase counts
    // as a failure.
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    // A failure: on standard error.
    EXPECT_TRUE(
        Contains(run.err, "front: 9 stored of 9, not erased (replication is not synchronous)"))
        << run.err;
    EXPECT_EQ(sim.Saved()["records"].size(), 9u);
    Outcome status = Kelo({"status", "--store", where});
    EXPECT_TRUE(Contains(status.out, "not erased: replication is not synchronous")) << status.out;
    // The withheld erase also appears in the metrics file, with the reason as a label and the
    // value 1.
    EXPECT_TRUE(Contains(ReadFile(dir / "kelo.prom"),
                         "kelo_collect_erase_withheld{terminal=\"front\",reason=\"replication is "
                         "not synchronous\"} 1\n"))
        << ReadFile(dir / "kelo.prom");

    // An SQLite file cannot be one.
    WriteFile(dir / "sqlite.toml",
              "[store]\nlocation = \"" + (dir / "s.db") + "\"\nreplicated = true\n" + line);
    // The second file sets replicated = true on an SQLite path and is refused with status 4.
    Outcome sqlite = Kelo({"collect", "--once", "--config", dir / "sqlite.toml"});
    EXPECT_EQ(sqlite.status, 4) << sqlite.err;
    EXPECT_TRUE(Contains(sqlite.err, "a replicated store is a PostgreSQL database")) << sqlite.err;
}

TEST(KeloCollect, TheDatabaseServersWarningsAreLogLinesOfTheirOwn) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "4"});
    const std::string where = cluster->NewStore();
    {
        // The braces destroy made as soon as its constructor has built the tables, before the
        // trigger is added.
        store::PgStore made(where);  // the tables, then a trigger that warns
    }
    // %3D is the percent-encoding of '=', so the schema is whatever follows its last occurrence; a
    // location ending in …%3Dabc gives abc.
    const std::string schema = where.substr(where.rfind("%3D") + 3);
    // The trigger raises a warning, whose detail contains a newline, before every insert into the
    // schema's downloads table.
    cluster->Admin("CREATE FUNCTION " + schema +
                   ".warn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "RAISE WARNING 'disk nearly full' USING DETAIL = E'pg_wal\nsoon'; "
                   "RETURN NEW; END $$; CREATE TRIGGER warn BEFORE INSERT ON " +
                   schema + ".downloads FOR EACH ROW EXECUTE FUNCTION " + schema + ".warn()");
    Outcome run =
        Kelo({"--device", sim.Path(), "--id", "2", "collect", "--once", "--store", where});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "terminal-02: 4 stored of 4, erased")) << run.out;
    // One line of its own; nothing else on standard error.
    EXPECT_EQ(run.err.find("store server postgresql://kelo@"), 0u) << run.err;
    // The warning's message and detail, and the newline inside the detail, are each joined with ".
    // ", so the server text fits on one log line; the newline count below confirms it.
    EXPECT_TRUE(
        Contains(run.err, ": WARNING:  disk nearly full. DETAIL:  pg_wal. soon (SQLSTATE 01000)\n"))
        << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
}

// A PostgreSQL connection claims the terminal first, and the collector must then skip it with
// status 0, leaving the records on the terminal and the store empty. Once the claim is released, a
// second run collects all 12.
TEST(KeloCollect, ATerminalOwnedByAnotherCollectorIsSkipped) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "12"});
    const std::string where = cluster->NewStore();
    const std::vector<std::string> args = {"--device", sim.Path(), "--id",    "2",
                                           "collect",  "--once",   "--store", where};
    // The other collector, in the middle of its collection of the terminal.
    store::PgStore other(where);
    // The name terminal-02, the device path and number 2 are what the command line's --device and
    // --id 2 give, so both sides refer to the same terminal.
    const int64_t id = other.EnsureTerminal({"terminal-02", sim.Path(), 2});
    ASSERT_TRUE(other.ClaimTerminal(id));
    Outcome skipped = Kelo(args);
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_TRUE(Contains(skipped.out,
                         "terminal-02: skipped: another collector is collecting "
                         "this terminal now"))
        << skipped.out;
    EXPECT_EQ(sim.Saved()["records"].size(), 12u);
    EXPECT_TRUE(InStore(where, false).empty());

    other.ReleaseTerminal(id);
    Outcome collected = Kelo(args);
    EXPECT_TRUE(Contains(collected.out, "terminal-02: 12 stored of 12, erased")) << collected.out;
}

// The service's command line as the shipped unit gives it.
std::vector<std::string> UnitCommandLine(const std::string& config) {
    // Only the first ExecStart= line is used, and substr(10) drops that 10-character prefix. Words
    // are split on whitespace, and each @KELO_CONFIG@ becomes the given configuration path.
    std::istringstream unit(ReadFile(KELO_SERVICE_UNIT));
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("ExecStart=", 0) != 0) continue;
        std::istringstream words(line.substr(10));
        std::vector<std::string> args;
        std::string word;
        words >> word;  // the installed program
        EXPECT_EQ(word.substr(word.rfind('/')), "/kelo");
        while (words >> word) args.push_back(word == "@KELO_CONFIG@" ? config : word);
        return args;
    }
    // A unit without ExecStart records a test failure and returns no arguments.
    ADD_FAILURE() << "no ExecStart in the unit";
    return {};
}

// The service is started with the unit's own command line and a one-second schedule. The test
// checks repeated rounds and the metrics file, a SIGHUP with a broken file that is refused, a
// SIGHUP that adds a second line, and a SIGTERM that exits with 0.
TEST(KeloCollect, ServiceRunsRoundsReloadsAndStops) {
    TempDir dir;
    Sim a(dir / "a.json", {"--id", "0", "--records", "10", "--seed", "7"});
    Sim b(dir / "b.json", {"--id", "1", "--records", "5", "--seed", "8"});
    const std::string head = "store = \"" + (dir / "s.db") + "\"\nmetrics_file = \"" +
                             (dir / "kelo.prom") + "\"\n[schedule]\nevery = \"1s\"\n";
    const std::string front =
        "[[line]]\ndevice = \"" + a.Path() + "\"\nterminal = [{ number = 0, name = \"front\" }]\n";
    WriteFile(dir / "collect.toml", head + front);
    std::vector<std::string> args = UnitCommandLine(dir / "collect.toml");
    // The unit must not pass --once, or the service would stop after one round.
    ASSERT_EQ(std::find(args.begin(), args.end(), "--once"), args.end());

    Service service(args, dir / "service.log");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "kelo collect: front: 10 stored of 10, erased");
    })) << service.Log();
    // Rounds go on, one line per terminal each.
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        // A second front line in the log proves that a second round has run.
        return Count(log, "kelo collect: front: ") >= 2;
    })) << service.Log();
    const std::string metrics = ReadFile(dir / "kelo.prom");
    // An accumulating count is a counter, named with _total as Prometheus expects.
    EXPECT_TRUE(Contains(metrics,
                         "# TYPE kelo_collect_clockings_stored_total counter\n"
                         "kelo_collect_clockings_stored_total{terminal=\"front\"} 10\n"))
        << metrics;
    EXPECT_TRUE(Contains(metrics, "kelo_collect_failures_in_a_row{terminal=\"front\"} 0\n"))
        << metrics;
    // The last success in Unix time, for an alert on time() minus it.
    const std::string success = "kelo_collect_last_success_timestamp_seconds{terminal=\"front\"} ";
    ASSERT_TRUE(Contains(metrics, success)) << metrics;
    // stoll reads the digits after the label up to the newline, and the stamp must be within 120
    // seconds of the test's clock.
    const long long at = std::stoll(metrics.substr(metrics.find(success) + success.size()));
    EXPECT_LE(std::llabs(at - static_cast<long long>(time(nullptr))), 120) << metrics;

    // A second line joins on SIGHUP; a broken file is refused and the last
    // good one kept.
    WriteFile(dir / "collect.toml", head + "[[line]]\n");
    service.Signal(SIGHUP);
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "configuration not reloaded: ");
    })) << service.Log();
    WriteFile(dir / "collect.toml", head + front + "[[line]]\ndevice = \"" + b.Path() +
                                        "\"\nterminal = [{ number = 1, name = \"back\" }]\n");
    service.Signal(SIGHUP);
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "configuration reloaded") &&
               Contains(log, "kelo collect: back: 5 stored of 5, erased");
    })) << service.Log();

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Exit(), 0) << service.Log();
    const std::string log = service.Log();
    EXPECT_EQ(log.substr(log.size() - std::string("stopped\n").size()), "stopped\n") << log;
    // The 15 records are the 10 from front plus the 5 from back, collected after the reload.
    EXPECT_EQ(InStore(dir / "s.db", false).size(), 15u);
}

// Polls `done` every 10 ms for at most `limitMs`.
bool WaitFor(const std::function<bool()>& done, int limitMs = 30000) {
    // After the limit, done is checked one last time, so a condition met during the final sleep
    // still counts. With the default limit, the loop polls up to 3000 times.
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

// The store file as a third program sees it.
struct RawStore {
    explicit RawStore(const std::string& path) {
        sqlite3_open(path.c_str(), &db);
        // While another connection holds a lock, this connection's statements retry for up to 10
        // seconds instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10000);
    }
    ~RawStore() { sqlite3_close(db); }
    // sqlite3_exec returns 0 (SQLITE_OK) on success.
    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == 0; }
    // Changes whenever another connection commits a change.
    int64_t DataVersion() {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &s, nullptr);
        const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
    sqlite3* db = nullptr;
};

TEST(KeloCollect, TwoCollectorsOnOneFileStoreEachClockingOnce) {
    // Collector A downloads 45 clockings, a block every quarter second; B
    // (cron, say, beside an operator's run) starts when the terminal sees A's
    // first command; a third connection takes the store's write lock once B
    // has written, so A's commit waits while B has every chance to download
    // the same clockings and commit them. B names the line by a link to it,
    // so that its first write (the terminal's line) shows.
    TempDir dir;
    // --link gives collector B a second path to the same simulated terminal. --trace fills
    // sim.Log(), which the waits below read.
    Sim sim(dir / "t.json", {"--id", "3", "--records", "45", "--block-size", "8", "--trace",
                             "--fault", "delay:letter=I,ms=250", "--link", dir / "tty"});
    const std::vector<std::string> want = Held(sim.Saved());
    const std::string where = dir / "s.db";
    { store::SqliteStore made(where); }
    // Both collectors get the same command line apart from the device path.
    auto args = [&](const std::string& device) {
        return std::vector<std::string>{"--device", device,   "--id",    "3",
                                        "collect",  "--once", "--store", where};
    };
    RawStore third(where);
    Outcome b;
    std::atomic<bool> bEnded{false};
    std::thread other;
    // The meanwhile callback receives a pid_t, and the steps inside it run while collector A runs.
    RunSetup a;
    a.meanwhile = [&](pid_t) {
        // The ASSERTs in this lambda return only from the lambda. If one fails before the thread
        // starts, other stays unjoinable, which the check after A's run allows for.
        ASSERT_TRUE(WaitFor([&] { return Contains(sim.Log(), "PC->T"); })) << sim.Log();
        // The version is read before B starts, so any commit by B changes it.
        const int64_t before = third.DataVersion();
        other = std::thread([&] {
            b = Kelo(args(dir / "tty"));
            bEnded = true;
        });
        ASSERT_TRUE(WaitFor([&] { return third.DataVersion() != before; }))
            << "the second collector wrote nothing";
        // From here until the COMMIT below, this connection holds the store's write lock.
        ASSERT_TRUE(third.Exec("BEGIN IMMEDIATE"));
        // Until B gave up, or downloaded the clockings too (the terminal's
        // second end of data).
        EXPECT_TRUE(WaitFor([&] { return bEnded || Count(sim.Log(), "T->PC 04 |.|") >= 2; }));
        third.Exec("COMMIT");
    };
    Outcome first = Kelo(args(sim.Path()), a);
    if (other.joinable()) other.join();
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_TRUE(Contains(first.out, "terminal-03: 45 stored of 45, erased")) << first.out;
    // A's claim must have won, so B reports a skip and stores nothing.
    EXPECT_TRUE(Contains(b.out, "terminal-03: skipped: another collector")) << b.out;
    EXPECT_EQ(InStore(where, false), want);
    EXPECT_EQ(InStore(where, true), std::vector<std::string>{});
    EXPECT_TRUE(sim.Saved()["records"].empty());
}

TEST(KeloCollect, ACardWithANulByteIsStoredAndGivenBack) {
    // A network peer, or a 7-bit line that turned 0x80 into 0x00.
    using namespace std::string_literals;
    // The literal is split so that \0 is not read together with the following 4 as one octal
    // escape. Escapes are resolved before adjacent literals join, so the card has 10 characters
    // with a NUL at index 2. The s suffix keeps that NUL, which construction from a char pointer
    // would cut off.
    const std::string card =
        "12\0"s
        "4567890";
    for (const StoreKind& kind : kStoreKinds) {
        if (kind.postgres && !kelo::test::PgClusterUsable()) break;
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string where = NewStore(kind, dir);
        // A temporary simulator supplies a two-record state. Record 1's card is replaced, the
        // state is written back, and a new simulator starts from that file.
        json state = Sim(dir / "t.json", {"--id", "3", "--records", "2"}).State();
        state["records"][1]["card"] = card;
        WriteFile(dir / "t.json", state.dump());
        Sim sim(dir / "t.json", {"--id", "3"});
        const std::vector<std::string> args = {"--device", sim.Path(), "--id",    "3",
                                               "collect",  "--once",   "--store", where};
        Outcome run = Kelo(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "terminal-03: 2 stored of 2, erased")) << run.out;
        EXPECT_TRUE(sim.Saved()["records"].empty());
        Outcome exported = Kelo({"export", "--format", "json", "--store", where});
        EXPECT_EQ(exported.status, 0) << exported.err;
        std::vector<std::string> cards;
        std::istringstream lines(exported.out);
        for (std::string line; std::getline(lines, line);)
            cards.push_back(json::parse(line)["card"].get<std::string>());
        // The NUL byte must survive the JSON export and parse back as part of the card string.
        EXPECT_NE(std::find(cards.begin(), cards.end(), card), cards.end()) << exported.out;
        Outcome csv = Kelo({"export", "--store", where});
        // The CSV export must carry the card with its NUL between two commas.
        EXPECT_TRUE(Contains(csv.out, "," + card + ",")) << csv.out;
        Outcome status = Kelo({"status", "--store", where});
        // After a clean run, status shows no store error.
        EXPECT_FALSE(Contains(status.out, "store:")) << status.out;
    }
}

// The service's first round stores three clockings. The configuration is then replaced by a FIFO,
// and the reload must refuse it without hanging, so SIGTERM still ends the service with status 0.
TEST(KeloCollect, ServiceRefusesAConfigurationThatIsNoRegularFile) {
    TempDir dir;
    Sim a(dir / "a.json", {"--id", "0", "--records", "3"});
    WriteFile(dir / "collect.toml", "store = \"" + (dir / "s.db") +
                                        "\"\n[schedule]\nevery = \"1h\"\n[[line]]\ndevice = \"" +
                                        a.Path() + "\"\nterminal = [{ number = 0 }]\n");
    Service service({"collect", "--config", dir / "collect.toml"}, dir / "service.log");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "terminal-00: 3 stored of 3");
    })) << service.Log();
    // A FIFO in its place: nobody writes to it, so opening it to read would
    // wait for ever, with the stop waiting behind it.
    ASSERT_EQ(unlink((dir / "collect.toml").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "collect.toml").c_str(), 0600), 0);
    service.Signal(SIGHUP);
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "configuration not reloaded: ") &&
               Contains(log, "collect.toml: not a regular file");
    })) << service.Log();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Exit(), 0) << service.Log();
}

TEST(KeloCollect, ServiceStoppedMidDownloadFinishesTheTerminalFirst) {
    TempDir dir;
    // In real time at 9600 baud the download takes a few seconds.
    Sim a(dir / "a.json",
          {"--id", "0", "--records", "120", "--realtime", "--block-size", "20", "--trace"});
    WriteFile(dir / "collect.toml",
              "[[line]]\ndevice = \"" + a.Path() +
                  "\"\nterminal = [{ number = 0, name = \"front\" }, { number = 2, name = "
                  "\"side\" }]\n");
    Service service({"collect", "--config", dir / "collect.toml", "--store", dir / "s.db"},
                    dir / "service.log");
    // Stopped once the first block is in: the download goes on to its end,
    // the commit and the erase, and the terminal after it is not begun.
    size_t tracedAtStop = 0;
    // The loop waits for a trace of 4000 bytes, for at most 20 seconds, and tracedAtStop keeps the
    // size read at the stop.
    for (int waited = 0; waited < 20000 && (tracedAtStop = a.Log().size()) < 4000; waited += 10)
        usleep(10000);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Exit(), 0) << service.Log();
    // The trace growing after the stop shows that the terminal was still talking when SIGTERM
    // arrived.
    EXPECT_GT(a.Log().size(), tracedAtStop) << "the download was over before the stop";
    const std::string log = service.Log();
    EXPECT_TRUE(Contains(log, "kelo collect: front: 120 stored of 120, erased")) << log;
    EXPECT_FALSE(Contains(log, "side:")) << log;
    EXPECT_EQ(InStore(dir / "s.db", false).size(), 120u);
    EXPECT_TRUE(a.Saved()["records"].empty());
}

#endif

// These cases run without the simulator. Each case gives the arguments, the exit status and a part
// of standard error that must appear.
TEST(KeloCollect, UsageAndStoreErrors) {
    TempDir dir;
    WriteFile(dir / "bad.toml", "[[line]]\ndevice = \"/dev/null\"\nbaud = 19200\n");
    WriteFile(dir / "not-a-store.db", "front-door 08:30\n");
    // Settings files that are no regular files, or far too big to be one.
    mkfifo((dir / "fifo.toml").c_str(), 0600);
    // The link resolves to a character device, so a path that can be opened is still refused as
    // not a regular file.
    symlink("/dev/zero", (dir / "zero.toml").c_str());
    // The file holds 2,097,152 x's plus "# " and a newline, 2,097,155 bytes, and must be refused
    // as larger than the limit.
    WriteFile(dir / "huge.toml", "# " + std::string(2 * 1024 * 1024, 'x') + "\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"collect", "--once", "--store", "postgresql://kelo@/kelo?host=" + dir.path},
         4,
         "kelo: store: PostgreSQL: connect"},
        {{"collect", "--once", "--config", dir / "bad.toml"}, 2, "bad.toml: line 3: baud"},
        {{"collect", "--once", "--config", dir / "missing.toml"}, 2, "missing.toml"},
        {{"collect", "--once", "--config", dir / "fifo.toml"}, 2, "fifo.toml: not a regular file"},
        {{"collect", "--once", "--config", dir / "zero.toml"}, 2, "zero.toml: not a regular file"},
        {{"collect", "--once", "--config", dir / "huge.toml"}, 2, "huge.toml: larger than"},
        {{"export", "--from", "2025-02-30", "--store", dir / "x.db"}, 2, "--from"},
        {{"status", "--store", dir / "not-a-store.db"}, 4, "not a database"},
    };
    for (const Case& c : cases) {
        // The trace names the subcommand and its first option for each case.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome o = Kelo(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
    }
}

}  // namespace
}  // namespace kelo::cli::test
