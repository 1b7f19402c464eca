// `kelo records --out FILE --retries N` against a simulated terminal whose
// replies are spoiled at random: wrong block checks, replies dropped, split
// and delayed (some past the reply time-out), stray bytes before a frame.
// Whatever happens, the run ends either with a file holding exactly the
// terminal's records, in order, none doubled, or with a failure status and
// the file as it was. The in-process line runs on a virtual clock, so the
// time-outs cost nothing and many seeds stay fast.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Formats.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecords = 20000;
constexpr char kEarlier[] = "00 0000000001 0 2001/01/01 08:00\r\n";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for each test, holding one record file that already
// has a line in it.
struct Folder {
    Folder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               (std::string("kelo-faults-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        std::ofstream(file(), std::ios::binary) << kEarlier;
    }
    ~Folder() { fs::remove_all(path); }
    fs::path file() const { return path / "t00.hst"; }
    // Nothing but the record file: no temporary file left behind.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(path), {}));
    }
    fs::path path;
};

// A terminal holding `count` generated clockings, with faults seeded by `seed`.
std::shared_ptr<sim::Terminal> TerminalWith(size_t count, uint64_t seed,
                                            const std::vector<std::string>& faults) {
    auto terminal = std::make_shared<sim::Terminal>();
    terminal->AddRecords(sim::GenerateClockings(count, terminal->Config().IDLength,
                                                terminal->Clock().Seconds(0), seed));
    terminal->Faults().Reseed(seed);
    for (const auto& f : faults) terminal->Faults().Add(f);
    return terminal;
}

// The file a complete download makes of the terminal's records.
std::string FileOf(const sim::Terminal& terminal) {
    std::string text = FormatHeader(RecordFormat::Hst);
    for (const sim::Clocking& c : terminal.Records()) {
        char date[16], time[8];
        std::snprintf(date, sizeof date, "%04d/%02d/%02d", c.Year, c.Month, c.Day);
        std::snprintf(time, sizeof time, "%02d:%02d", c.Hour, c.Minute);
        text += FormatRecord(RecordFormat::Hst, {0, c.Card, c.Key, date, time}, {});
    }
    return text;
}

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome Records(std::shared_ptr<sim::Terminal> terminal, const fs::path& out, int retries) {
    LinkOptions link;
    link.retries = retries;
    std::ostringstream stdoutText, stderrText;
    Session session(link, std::make_unique<sim::SimulatedLine>(std::move(terminal)), stdoutText,
                    stderrText);
    RecordOptions options;
    options.out = out.string();
    Outcome run;
    run.status = session.Records(options);
    run.err = stderrText.str();
    return run;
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

}  // namespace
}  // namespace kelo::cli
