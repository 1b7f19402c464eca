// `kelo records --out FILE --retries N` against a simulated terminal whose
// replies are spoiled at random: wrong block checks, replies dropped, split
// and delayed (some past the reply time-out), stray bytes before a frame.
// Whatever happens, the run ends either with a file holding exactly the
// terminal's records, in order, none doubled, or with a failure status and
// the file as it was. The in-process line runs on a virtual clock, so the
// time-outs cost nothing and many seeds stay fast.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DownloadRig.h"
#include "collector/Collector.h"
#include "line/Session.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/SimulatedLine.h"
#include "store/SqliteStore.h"

namespace kelo::cli {
namespace {

using namespace kelo::cli::test;

constexpr size_t kRecords = 20000;

struct Outcome {
    int status = -1;
    std::string err;
};

// How the terminal's replies reach the computer: at the line's speed, or
// whole the moment they are due, as from a far end faster than the line (a
// pseudo-terminal, a network serial server).
enum class Replies { Paced, Whole };

std::unique_ptr<sim::SimulatedLine> LineTo(std::shared_ptr<sim::Terminal> terminal,
                                           Replies replies) {
    auto line = std::make_unique<sim::SimulatedLine>(std::move(terminal));
    line->SetPaced(replies == Replies::Paced);
    return line;
}

// `kelo records --out FILE` (or, `raw`, `kelo raw --out FILE`).
Outcome Download(std::shared_ptr<sim::Terminal> terminal, const fs::path& out, int retries,
                 Replies replies = Replies::Paced, bool raw = false) {
    LinkOptions link;
    link.retries = retries;
    std::ostringstream stdoutText, stderrText;
    Session session(link, LineTo(std::move(terminal), replies), stdoutText, stderrText);
    Outcome run;
    if (raw) {
        run.status = session.Raw(out.string());
    } else {
        RecordOptions options;
        options.out = out.string();
        run.status = session.Records(options);
    }
    run.err = stderrText.str();
    return run;
}

Outcome Records(std::shared_ptr<sim::Terminal> terminal, const fs::path& out, int retries) {
    return Download(std::move(terminal), out, retries);
}

// Complete and exact, or failed with the file untouched; true when complete.
bool CompleteOrCleanlyFailed(const Outcome& run, const Folder& folder, const std::string& want) {
    EXPECT_EQ(folder.Entries(), 1u);
    if (run.status == kOk) {
        const std::string got = Slurp(folder.file());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the file is not exactly the terminal's records";
        return true;
    }
    EXPECT_EQ(run.status, kTerminalFailed) << run.err;
    EXPECT_NE(run.err.find("failed"), std::string::npos) << run.err;
    EXPECT_EQ(Slurp(folder.file()), kEarlier);
    return false;
}

TEST(DownloadFaultsTest, WithoutFaultsTheFileIsTheTerminalsRecords) {
    Folder folder;
    auto terminal = TerminalWith(kRecords, 1, {});
    const Outcome run = Records(terminal, folder.file(), 0);
    ASSERT_EQ(run.status, kOk) << run.err;
    const std::string got = Slurp(folder.file());
    EXPECT_EQ(static_cast<size_t>(std::count(got.begin(), got.end(), '\n')), kRecords);
    EXPECT_TRUE(got == FileOf(*terminal));
}

// Faults that retries get over, mostly. Replies split or delayed within the
// time-out only slow the download; past it, the request is repeated while
// the late reply is still on its way, and the answer to the repeat follows
// right behind it.
const std::vector<std::string> kSpoiled = {
    "bcc:p=0.02,letter=I",
    "drop:p=0.01,letter=I",
    "stray:p=0.01,letter=I,bytes=FF00",
    "split:p=0.02,letter=I,pieces=3,ms=400",
    "delay:p=0.01,letter=I,ms=1500",
    "split:p=0.004,letter=I,pieces=2,ms=2600",
    "delay:p=0.004,letter=I,ms=2700",
    "delay:p=0.003,letter=I,ms=4500",
    "drop:p=0.002",
};

TEST(DownloadFaultsTest, SpoiledRepliesEndCompleteOrCleanlyFailed) {
    int complete = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Folder folder;
        auto terminal = TerminalWith(kRecords, seed, kSpoiled);
        const Outcome run = Records(terminal, folder.file(), 3);
        if (CompleteOrCleanlyFailed(run, folder, FileOf(*terminal))) ++complete;
        if (::testing::Test::HasFailure()) break;
    }
    // Three retries get over faults this rare nearly always.
    EXPECT_GE(complete, 10);
}

// One block's answer comes after the reply time-out has run out. The block
// is asked for again while the late answer is on its way; the answer to
// that request follows right behind it. Taking either for the answer to the
// request after would store one block twice.
TEST(DownloadFaultsTest, LateAnswerIsNotTakenForTheNextBlock) {
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {
        {"late by more than one time-out", "delay:at=5,letter=I,ms=2700"},
        {"late by more than two time-outs", "delay:at=5,letter=I,ms=4500"},
        {"rest of a split answer late", "split:at=5,letter=I,pieces=2,ms=2600"},
        {"first block late", "delay:at=1,letter=I,ms=2700"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        auto terminal = TerminalWith(2000, 3, {c.fault});
        const Outcome run = Records(terminal, folder.file(), 3);
        ASSERT_EQ(run.status, kOk) << run.err;
        EXPECT_TRUE(Slurp(folder.file()) == FileOf(*terminal));
    }
}

TEST(DownloadFaultsTest, RepliesMostlyLostFailAndLeaveTheFile) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Folder folder;
        auto terminal = TerminalWith(kRecords, seed, {"drop:p=0.7,letter=I", "bcc:p=0.5"});
        const Outcome run = Records(terminal, folder.file(), 2);
        EXPECT_FALSE(CompleteOrCleanlyFailed(run, folder, FileOf(*terminal)));
    }
}

// One block's answer comes late; past the reply time-out the block is asked
// for again, and should the late answer come only after that, it and the
// answer to the repeat arrive back to back: from a far end faster than the
// line, in one piece. Two sound frames pass the block check together; taken
// for one block, their data would be cut into records three characters off
// (or stored as one raw block). Whatever the delay, every download completes
// with exactly the terminal's data; failing with nothing written would be
// the only other sound end, and three retries leave no need for it here.
struct LateBlockCase {
    double lateMs;
    Replies replies;
};

std::string Name(const LateBlockCase& c) {
    return std::to_string(static_cast<int>(c.lateMs)) + " ms late, " +
           (c.replies == Replies::Paced ? "paced" : "whole") + " replies";
}

std::vector<LateBlockCase> LateBlockCases() {
    std::vector<LateBlockCase> cases;
    for (Replies replies : {Replies::Paced, Replies::Whole})
        for (double ms : {1500.0, 2500.0, 4500.0, 5000.0, 9000.0}) cases.push_back({ms, replies});
    return cases;
}

std::string LateFault(char letter, double ms) {
    return std::string("delay:letter=") + letter + ",at=5,ms=" + std::to_string(ms);
}

TEST(DownloadFaultsTest, LateBlockGluedToItsRepeatIsNeverTakenForOne) {
    for (const LateBlockCase& c : LateBlockCases()) {
        SCOPED_TRACE(Name(c));
        {
            Folder folder;
            auto terminal = TerminalWith(2000, 1, {LateFault('I', c.lateMs)});
            const Outcome run = Download(terminal, folder.file(), 3, c.replies);
            EXPECT_TRUE(CompleteOrCleanlyFailed(run, folder, FileOf(*terminal))) << run.err;
            EXPECT_EQ(terminal->Faults().Hits(sim::FaultKind::Delay), 1);
        }
        // Unformatted blocks may hold any byte, STX and ETX among them; only
        // whole replies keep a frame's end from being seen at an ETX inside.
        if (c.replies == Replies::Whole) {
            Folder folder;
            auto terminal = TerminalWith(0, 1, {LateFault('L', c.lateMs)});
            terminal->SetRawData(AnyByteEntries(2000, 1));
            const Outcome run = Download(terminal, folder.file(), 3, c.replies, true);
            EXPECT_TRUE(CompleteOrCleanlyFailed(run, folder, RawFileOf(*terminal))) << run.err;
            EXPECT_EQ(terminal->Faults().Hits(sim::FaultKind::Delay), 1);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

// The same into the attendance store, as `kelo collect` does it: the store
// holds exactly the terminal's records, or nothing at all.
TEST(DownloadFaultsTest, LateBlockGluedToItsRepeatNeverReachesTheStore) {
    for (const LateBlockCase& c : LateBlockCases()) {
        SCOPED_TRACE(Name(c));
        auto terminal = TerminalWith(2000, 1, {LateFault('I', c.lateMs)});
        std::vector<store::TerminalRecord> want;
        for (const sim::Clocking& r : terminal->Records())
            want.push_back({r.Card, r.Key, DateOf(r), TimeOf(r)});
        auto line = LineTo(terminal, c.replies);
        sim::SimulatedLine* clock = line.get();
        auto control = KeloControl::Create(nullptr, std::move(line));
        MemoryPropertyBag bag;  // 9600 baud, odd parity: as the terminal runs
        control->ReadProperties(bag);
        store::SqliteStore db(":memory:");
        collector::CollectHooks hooks;
        const int64_t start = terminal->Clock().Seconds(0);
        hooks.civilNow = [&] { return start + static_cast<int64_t>(clock->NowMs() / 1000); };
        const collector::CollectOutcome outcome = collector::CollectTerminal(
            *control, db, {"door", "sim", 0}, {true, 60, 3, "Europe/Berlin"}, hooks);

        std::vector<store::TerminalRecord> stored;
        for (const store::StoredClocking& s : db.Clockings({})) stored.push_back(s.row.record);
        EXPECT_TRUE(outcome.Ok()) << outcome.Failure();
        EXPECT_EQ(stored.size(), outcome.Ok() ? want.size() : 0u);
        EXPECT_TRUE(outcome.Ok() ? stored == want : stored.empty());
        EXPECT_EQ(terminal->Faults().Hits(sim::FaultKind::Delay), 1);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace kelo::cli
