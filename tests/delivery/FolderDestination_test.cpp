// CSV files in a folder: whole or absent, named in delivery order, and the
// same file again, not a second one, when a batch is written twice.

#include "delivery/FolderDestination.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeliveryTestData.h"
#include "ReceiverFixture.h"
#include "TempDir.h"
#include "delivery/CsvBatch.h"

namespace kelo::delivery {
namespace {

using testing::Kinds;
using Time = std::chrono::system_clock::time_point;

// A clock the test moves by hand.
struct HandClock {
    Time now = Time(std::chrono::seconds(1709280000));  // 2024-03-01 08:00:00 UTC
    FolderDestination::Clock Reader() {
        return [this] { return now; };
    }
};

FolderSettings Settings(const std::string& folder, std::size_t batch = 500) {
    FolderSettings s;
    s.name = "payroll";
    s.folder = folder;
    s.batch = batch;
    return s;
}

// The names in `folder`, sorted, and hidden ones too.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(FolderDestination, OneWholeFilePerBatchNamedInDeliveryOrder) {
    test::TempDir dir;
    HandClock clock;
    FolderDestination folder(Settings(dir.path, 2), clock.Reader());
    const auto clockings = testing::SampleClockings(5);
    EXPECT_EQ(Kinds(folder.Deliver(clockings)), "DDDDD");
    // All three written in the same millisecond, then one after the clock
    // stepped back an hour: the names still sort in the order written.
    clock.now -= std::chrono::hours(1);
    EXPECT_EQ(Kinds(folder.Deliver(testing::SampleClockings(1, 6))), "D");

    const auto names = Names(dir.path);
    ASSERT_EQ(names.size(), 4u);  // no temporary file left
    EXPECT_EQ(names[0].substr(0, 25), "kelo-20240301T080000.000Z");
    EXPECT_EQ(names[1].substr(0, 25), "kelo-20240301T080000.001Z");
    EXPECT_EQ(names[3].substr(0, 25), "kelo-20240301T080000.003Z");
    const std::span<const Clocking> all(clockings);
    EXPECT_EQ(Read(dir / names[0]), EncodeCsvBatch(all.subspan(0, 2)));
    EXPECT_EQ(Read(dir / names[1]), EncodeCsvBatch(all.subspan(2, 2)));
    EXPECT_EQ(Read(dir / names[2]), EncodeCsvBatch(all.subspan(4, 1)));
    EXPECT_EQ(Read(dir / names[3]), EncodeCsvBatch(testing::SampleClockings(1, 6)));

    struct stat info {};
    ASSERT_EQ(stat((dir / names[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0027, 0u) << std::oct << info.st_mode;  // no wider than 0640
}

TEST(FolderDestination, ABatchWrittenAgainReplacesItsFile) {
    test::TempDir dir;
    HandClock clock;
    FolderDestination folder(Settings(dir.path), clock.Reader());
    // Written, then the pusher stopped before its cursor moved: the next run
    // starts at the same clocking, with more behind it by now.
    EXPECT_EQ(Kinds(folder.Deliver(testing::SampleClockings(2))), "DD");
    const auto before = Names(dir.path);
    clock.now += std::chrono::minutes(5);
    EXPECT_EQ(Kinds(folder.Deliver(testing::SampleClockings(4))), "DDDD");
    const auto after = Names(dir.path);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Read(dir / after[0]), EncodeCsvBatch(testing::SampleClockings(4)));
    // The next batch is a file of its own, after it.
    EXPECT_EQ(Kinds(folder.Deliver(testing::SampleClockings(1, 5))), "D");
    const auto later = Names(dir.path);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], after[0]);
}

TEST(FolderDestination, OtherFilesInTheFolderAreLeftAlone) {
    test::TempDir dir;
    testing::WriteFile(dir / "kelo-notes.txt", "x");
    testing::WriteFile(dir / "kelo-20990101T000000.000Z-zzzzzzzzzzzzzzzz.csv", "not ours");
    testing::WriteFile(dir / "kelo-2099.csv", "x");
    HandClock clock;
    FolderDestination folder(Settings(dir.path), clock.Reader());
    EXPECT_EQ(Kinds(folder.Deliver(testing::SampleClockings(1))), "D");
    const auto names = Names(dir.path);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(Read(dir / "kelo-20990101T000000.000Z-zzzzzzzzzzzzzzzz.csv"), "not ours");
}

TEST(FolderDestination, AFolderThatWentAwayIsARetry) {
    test::TempDir dir;
    const std::string gone = dir / "gone";
    std::filesystem::create_directory(gone);
    FolderDestination folder(Settings(gone, 1));
    std::filesystem::remove(gone);
    const auto outcomes = folder.Deliver(testing::SampleClockings(2));
    EXPECT_EQ(Kinds(outcomes), "RR");
    EXPECT_NE(outcomes[0].reason.find(gone), std::string::npos) << outcomes[0].reason;
    EXPECT_NE(outcomes[1].reason.find("not sent"), std::string::npos) << outcomes[1].reason;
}

}  // namespace
}  // namespace kelo::delivery
