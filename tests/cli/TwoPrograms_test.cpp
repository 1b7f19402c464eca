// Two kelo programs on one terminal: while one downloads, the other waits for
// the line and then runs, or gives up with "busy" after its --wait; neither
// breaks into the other's download.

#include <future>

#include "ProgramRig.h"

namespace kelo::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

#ifdef KELO_SIM_PROGRAM
TEST(TwoPrograms, SecondWaitsForTheDownloadOrGivesUpBusy) {
    TempDir dir;
    setenv("KELO_LOCK_DIR", dir.path.c_str(), 1);
    // Every block of the download comes 300 ms late: about 3 s in all.
    Sim sim(dir / "state.json", {"--records", "160", "--block-size", "16", "--seed", "7", "--fault",
                                 "delay:letter=I,ms=300"});
    const std::vector<std::string> expected = HstLines(sim.Saved(), 0);
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim.Path()});
        return Kelo(args);
    };
    auto download = std::async(std::launch::async, [&] {
        return run({"records", "--out", dir / "t.hst"});
    });

    // Once the download holds the line, a program that will not wait is
    // turned away at once, told who holds it.
    Outcome refused;
    for (int tries = 0; tries < 100; ++tries) {
        refused = run({"--wait", "0", "count"});
        if (refused.status != 0) break;
    }
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(Contains(refused.err, "busy: in use by kelo (pid ")) << refused.err;

    // One that waits runs once the download is over.
    Outcome waited = run({"--wait", "30", "count"});
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.out, "160\n");

    Outcome done = download.get();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(ReadFile(dir / "t.hst"), Joined(expected));
    unsetenv("KELO_LOCK_DIR");
}
#endif

}  // namespace
}  // namespace kelo::cli::test
