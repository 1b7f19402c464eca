// The collect service's manners: a store that goes away and comes back, what
// goes to standard output and what to standard error (with the priority
// journald reads), and a metrics file that cannot be written counted as a
// failure.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>

#include "CollectRig.h"

namespace kelo::cli::test {
namespace {

#ifdef KELO_SIM_PROGRAM

TEST(CollectService, AStoreThatCannotBeOpenedIsAFailedRoundNotTheEnd) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "0", "--records", "4"});
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\nmetrics_file = \"" +
                                  (dir / "kelo.prom") + "\"\n[schedule]\nevery = \"1s\"\n" +
                                  "[[line]]\ndevice = \"" + sim.Path() +
                                  "\"\nterminal = [{ number = 0, name = \"front\" }]\n");
    Service service({"collect", "--config", dir / "c.toml"}, dir / "service.log");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "front: 4 stored of 4, erased") && Contains(log, "front: 0 stored");
    })) << service.Log();
    // The store is gone: a folder stands where its file was.
    ASSERT_EQ(rename((dir / "s.db").c_str(), (dir / "away.db").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "s.db").c_str(), 0700), 0);
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Contains(log, "front: failed: store: ") &&
               Contains(log, "kelo collect: metrics not written: store: ");
    })) << service.Log();
    // The figures stay as they were, for the alerts to see them age.
    const std::string kept = ReadFile(dir / "kelo.prom");
    ASSERT_TRUE(service.LogShows([](const std::string& log) {
        return Count(log, "kelo collect: metrics not written: store: ") >= 2;
    })) << service.Log();
    EXPECT_EQ(ReadFile(dir / "kelo.prom"), kept);
    // It is back: the rounds go on as before.
    ASSERT_EQ(rmdir((dir / "s.db").c_str()), 0);
    ASSERT_EQ(rename((dir / "away.db").c_str(), (dir / "s.db").c_str()), 0);
    const size_t before = service.Log().size();
    ASSERT_TRUE(service.LogShows([&](const std::string& log) {
        return Contains(log.substr(before), "front: 0 stored of 0");
    })) << service.Log();
    // The figures are written again (the round's time moves on).
    bool rewritten = false;
    for (int waited = 0; waited < 30000 && !rewritten; waited += 20) {
        rewritten = ReadFile(dir / "kelo.prom") != kept;
        usleep(20000);
    }
    EXPECT_TRUE(rewritten);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Exit(), 0) << service.Log();
    EXPECT_EQ(InStore(dir / "s.db", false).size(), 4u);
}

TEST(CollectService, SuccessesToOutputFailuresToErrorWithTheirPriorityInTheJournal) {
    TempDir dir;
    Sim sim(dir / "t.json", {"--id", "2", "--records", "12"});
    // Terminal 5 is not on the line. The metrics folder does not exist.
    WriteFile(dir / "c.toml", "store = \"" + (dir / "s.db") + "\"\nmetrics_file = \"" +
                                  (dir / "no-such-folder/kelo.prom") +
                                  "\"\n[policy]\nerase = false\n" + "[[line]]\ndevice = \"" +
                                  sim.Path() + "\"\nterminal = [{ number = 5 }, { number = 2 }]\n");
    const std::string failed = "terminal-05: nothing stored, failed: configuration read";
    const std::string metrics = "metrics not written: " + (dir / "no-such-folder/kelo.prom");
    const std::string stored = "terminal-02: 12 stored of 12, not erased";

    // At a terminal or from cron: plain lines, the failures on standard error.
    Outcome plain = Kelo({"collect", "--once", "--config", dir / "c.toml"});
    EXPECT_EQ(plain.status, 4) << plain.err;  // the worst: the metrics file
    EXPECT_EQ(plain.out.rfind(stored, 0), 0u) << plain.out;
    EXPECT_EQ(Count(plain.out, "\n"), 1u) << plain.out;
    EXPECT_EQ(plain.err.rfind(failed, 0), 0u) << plain.err;
    EXPECT_TRUE(Contains(plain.err, "\n" + metrics)) << plain.err;

    // --quiet: nothing when all goes well, so cron mails only the failures.
    Outcome quiet = Kelo({"--quiet", "collect", "--once", "--config", dir / "c.toml"});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, plain.err);

    // Where both streams are the journal (JOURNAL_STREAM names them), each
    // line begins with its priority.
    const std::string journal = dir / "journal";
    WriteFile(journal, "");
    struct stat st {};
    ASSERT_EQ(stat(journal.c_str(), &st), 0);
    ScopedEnv stream("JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    Service once({"collect", "--once", "--config", dir / "c.toml"}, journal);
    EXPECT_EQ(once.Exit(), 4);
    const std::string log = once.Log();
    EXPECT_TRUE(Contains(log, "<3>" + failed)) << log;
    EXPECT_TRUE(Contains(log, "<3>" + metrics)) << log;
    EXPECT_TRUE(Contains(log, "<6>terminal-02: 0 stored of 12, not erased")) << log;
}

#endif

}  // namespace
}  // namespace kelo::cli::test
