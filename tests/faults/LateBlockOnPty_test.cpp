// The real programs: kelo against kelo-sim on a pseudo-terminal, one block's
// answer late by more than the reply time-out. The program writes whole
// replies at once, so the late answer and the answer to the repeat request
// arrive back to back. Whatever the delay, each download ends with exactly
// the terminal's data in the file or the store; here three retries always
// get there. These run in real time: a few cases only, the full table of
// delays is on the simulated line (DownloadFaults_test).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DownloadRig.h"
#include "RunProgram.h"
#include "ServingProgram.h"
#include "simulator/StateFile.h"
#include "store/SqliteStore.h"

namespace kelo::cli::test {
namespace {

#if defined(KELO_PROGRAM) && defined(KELO_SIM_PROGRAM)

enum class Target { RecordFile, RawFile, Store };

struct PtyCase {
    const char* name;
    Target target;
    int lateMs;
};

void PrintTo(const PtyCase& c, std::ostream* os) {
    *os << c.name;
}

class LateBlockOnPty : public ::testing::TestWithParam<PtyCase> {};

TEST_P(LateBlockOnPty, EndsWithExactlyTheTerminalsData) {
    const PtyCase& c = GetParam();
    Folder folder;
    // The terminal as kelo-sim will serve it, from a state file: generated
    // clockings, and unformatted entries of every byte value.
    auto terminal = TerminalWith(2000, 1, {});
    terminal->Clock().Set(sim::LocalCivilNow(), 0);
    terminal->SetRawData(AnyByteEntries(2000, 1));
    const fs::path state = folder.path / "terminal.json";
    sim::SaveStateFile(*terminal, state.string(), 0, sim::LocalCivilNow());

    const char letter = c.target == Target::RawFile ? 'L' : 'I';
    // Eight data bits, so that unformatted bytes keep their top bit.
    kelo::test::ServingProgram sim(
        KELO_SIM_PROGRAM,
        {"--state", state.string(), "--parity", "none", "--block-size", "16", "--fault",
         std::string("delay:letter=") + letter + ",at=5,ms=" + std::to_string(c.lateMs)});
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "kelo-sim did not start";
    terminal->SetBlockSize(16);

    const std::vector<std::string> line = {"--device",  device, "--parity", "none",
                                           "--retries", "3",    "--quiet"};
    auto kelo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), line.begin(), line.end());
        return kelo::test::RunProgram(KELO_PROGRAM, args);
    };
    switch (c.target) {
        case Target::RecordFile: {
            const auto run = kelo({"records", "--out", folder.file().string()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(Slurp(folder.file()) == FileOf(*terminal));
            break;
        }
        case Target::RawFile: {
            const auto run = kelo({"raw", "--out", folder.file().string()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(Slurp(folder.file()) == RawFileOf(*terminal));

            break;
        }
        case Target::Store: {
            const fs::path db = folder.path / "attendance.db";
            const auto run = kelo({"collect", "--once", "--no-erase", "--store", db.string()});
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            std::vector<store::TerminalRecord> want, stored;
            for (const sim::Clocking& r : terminal->Records())
                want.push_back({r.Card, r.Key, DateOf(r), TimeOf(r)});
            store::SqliteStore opened(db.string());
            for (const store::StoredClocking& s : opened.Clockings({}))
                stored.push_back(s.row.record);
            EXPECT_EQ(stored.size(), want.size());
            EXPECT_TRUE(stored == want);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, LateBlockOnPty,
    ::testing::Values(PtyCase{"RecordsFiveSecondsLate", Target::RecordFile, 5000},
                      PtyCase{"RawFourAndAHalfSecondsLate", Target::RawFile, 4500},
                      PtyCase{"CollectNineSecondsLate", Target::Store, 9000}),
    [](const ::testing::TestParamInfo<PtyCase>& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace kelo::cli::test
