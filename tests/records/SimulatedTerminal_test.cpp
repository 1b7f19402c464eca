// Whole downloads from the simulated terminal, through the in-process line:
// every layout the configuration allows, large memories, a line that spoils
// replies, and the erase.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordsRig.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"

namespace kelo::test {
namespace {

// Wired like RecordsRig, but the line is a SimulatedLine that answers from a sim::Terminal, so
// exchanges follow from the terminal's records, block size and faults instead of a script. The
// terminal is shared so that tests can load and inspect it after the control is built; line points
// at the line handed to Create.
struct SimRig {
    explicit SimRig(const sim::TerminalConfig& config = {}) {
        // Built first because the line needs the terminal it answers for.
        terminal = std::make_shared<sim::Terminal>(config);
        auto owned = std::make_unique<sim::SimulatedLine>(terminal);
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;  // 9600 baud, odd parity, terminal 0: as the terminal runs
        control->ReadProperties(bag);
        records = control->Record();
        ufmt = control->UfmtData();
    }

    std::shared_ptr<sim::Terminal> terminal;
    sim::SimulatedLine* line;
    std::shared_ptr<KeloControl> control;
    std::shared_ptr<ColRecord> records;
    std::shared_ptr<UfmtData> ufmt;
};

// All clockings start from midnight on 1 March 2024; the seed defaults to 7 unless a test passes
// another to get a different set.
std::vector<sim::Clocking> Staff(size_t count, int idLength, uint64_t seed = 7) {
    return sim::GenerateClockings(count, idLength,
                                  sim::TerminalClock::CivilSeconds(2024, 3, 1, 0, 0, 0), seed);
}

std::string TwoOf(int v) {
    return TwoDigits(v);
}

// What a download must give for a clocking, worked out from the clocking
// itself: the card ID is the rightmost ID-length digits, zero-filled.
RecordFields Want(const sim::Clocking& c, const sim::TerminalConfig& config) {
    // Right-trims or zero-fills the card to the ID length: card 12345 gives 345 at length 3 and
    // 0012345 at length 7.
    const size_t len = static_cast<size_t>(config.IDLength);
    std::string id = c.Card.size() >= len ? c.Card.substr(c.Card.size() - len)
                                          : std::string(len - c.Card.size(), '0') + c.Card;
    std::string date = TwoOf(c.Month) + "/" + TwoOf(c.Day);
    // With Yearkeep the four-digit year goes in front, giving 2024/03/01 rather than 03/01.
    if (config.Yearkeep) date = std::to_string(c.Year) + "/" + date;
    return {id, static_cast<int16_t>(c.Key), date, TwoOf(c.Hour) + ":" + TwoOf(c.Minute)};
}

std::vector<RecordFields> WantAll(const sim::Terminal& t) {
    std::vector<RecordFields> out;
    // Kept in the terminal's own order, which a download must reproduce.
    for (const auto& c : t.Records()) out.push_back(Want(c, t.Config()));
    return out;
}

void ExpectSame(const std::vector<RecordFields>& got, const std::vector<RecordFields>& want) {
    // Sizes are compared first, then the first mismatching record stops the test, so a shifted
    // download of 20000 records reports one failure, not thousands.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "record " << i;
}

// A host that does not give up: a failed Read starts again, a failed
// ReadNext is followed by RetryRead until a block comes.
std::vector<RecordFields> PatientDownload(ColRecord& records, int& failures) {
    std::vector<RecordFields> all;
    // tries caps each wait at 50 failures, while failures counts every failed call over the whole
    // download.
    int tries = 0;
    while (!records.Read()) {
        ++failures;
        if (++tries > 50) {
            ADD_FAILURE() << "Read keeps failing";
            return all;
        }
    }
    // Copies the current block out before the next call replaces it.
    auto take = [&] {
        auto block = FieldsOf(records);
        all.insert(all.end(), block.begin(), block.end());
    };
    take();
    while (!records.EOD()) {
        bool ok = records.ReadNext();
        // A failed ReadNext is not repeated: RetryRead asks for the same block again, and tries
        // restarts at zero for each block.
        for (tries = 0; !ok; ok = records.RetryRead()) {
            ++failures;
            if (++tries > 50) {
                ADD_FAILURE() << "the block never came";
                return all;
            }
        }
        take();
    }
    return all;
}

struct LayoutCase {
    const char* name;
    int idLength;
    bool ascii;
    bool yearKeep;
    // Number of clockings loaded into the terminal; blockSize is how many it sends per block.
    size_t records;
    int blockSize;
};

// Names the case in GoogleTest output instead of printing its fields.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class SimDownload : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SimDownload, GetsWhatTheTerminalHolds) {
    const LayoutCase& c = GetParam();
    sim::TerminalConfig config;
    config.IDLength = c.idLength;
    config.StoreIDinASCII = c.ascii;
    config.Yearkeep = c.yearKeep;
    SimRig rig(config);
    rig.terminal->AddRecords(Staff(c.records, c.idLength));
    rig.terminal->SetBlockSize(c.blockSize);
    ASSERT_EQ(rig.terminal->Records().size(), c.records);

    // The count is queried before the download; RecordsNum is int16_t, and 20000 still fits.
    ASSERT_TRUE(rig.records->GetDevRecordesNumber());
    EXPECT_EQ(rig.records->RecordsNum(), static_cast<int16_t>(c.records));
    ExpectSame(DownloadAll(*rig.records), WantAll(*rig.terminal));
    EXPECT_TRUE(rig.records->EOD());
    EXPECT_EQ(rig.control->ErrorCode(), code::Ok);
    EXPECT_EQ(rig.terminal->Records().size(), c.records);  // a download erases nothing
}

// Empty has no records, OneBlock fewer than one block, and ExactBlocks four full blocks of 16 with
// no partial one. The layouts cover packed odd and even ID lengths and ASCII IDs, each with and
// without the year. LongestCardId stores 37 digits packed in a 38-byte field, and the large cases
// need 1250 blocks of 16 or 40 of 500.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SimDownload,
    ::testing::Values(LayoutCase{"Empty", 10, true, true, 0, 16},
                      LayoutCase{"OneBlock", 10, true, true, 9, 16},
                      LayoutCase{"ExactBlocks", 10, true, true, 64, 16},
                      LayoutCase{"YearAscii", 10, true, true, 300, 16},
                      LayoutCase{"YearPackedOdd", 7, false, true, 300, 16},
                      LayoutCase{"YearPackedEven", 8, false, true, 300, 16},
                      LayoutCase{"ShortAscii", 9, true, false, 300, 16},
                      LayoutCase{"ShortPackedOdd", 5, false, false, 300, 16},
                      LayoutCase{"ShortPackedEven", 12, false, false, 300, 16},
                      LayoutCase{"LongestCardId", 37, false, true, 100, 10},
                      LayoutCase{"TwentyThousand", 10, false, true, 20000, 16},
                      LayoutCase{"TwentyThousandBigBlocks", 6, false, false, 20000, 500}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Corrupted, lost, split and prefixed replies are all answered by asking
// again; nothing is lost or counted twice.
TEST(SimDownloadFaults, SpoiledRepliesAreFetchedAgain) {
    SimRig rig;
    rig.terminal->AddRecords(Staff(2000, 10, 11));
    auto& faults = rig.terminal->Faults();
    // A fixed seed makes the same replies get spoiled on every run.
    faults.Reseed(5);
    faults.Add("bcc:p=0.1");
    faults.Add("drop:p=0.05");
    faults.Add("stray:p=0.05");
    faults.Add("split:p=0.3,pieces=4,ms=400");

    // Counts every failed Read, ReadNext and RetryRead.
    int failures = 0;
    ExpectSame(PatientDownload(*rig.records, failures), WantAll(*rig.terminal));
    EXPECT_GT(failures, 10);  // the faults did strike
    EXPECT_TRUE(rig.records->EOD());
}

// One parity error ruins every later block request until an exchange that
// clears it: the download has to start over, and then yields everything.
TEST(SimDownloadFaults, ParityErrorNeedsAFreshDownload) {
    SimRig rig;
    rig.terminal->AddRecords(Staff(100, 10));
    // With this fault, Read and the first ReadNext succeed and the second ReadNext fails, as the
    // checks below show.
    rig.terminal->Faults().Add("parity:at=3,letter=I");

    ASSERT_TRUE(rig.records->Read());
    ASSERT_TRUE(rig.records->ReadNext());
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_EQ(rig.control->ErrorCode(), code::ParityError);
    // Retrying cannot clear it: each RetryRead fails the same way and leaves no records in the
    // collection.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(rig.records->RetryRead());
        EXPECT_EQ(rig.control->ErrorCode(), code::ParityError);
        EXPECT_EQ(rig.records->Count(), 0);
    }
    // A fresh Read starts over and still yields all 100 records in order.
    ExpectSame(DownloadAll(*rig.records), WantAll(*rig.terminal));
}

TEST(SimClear, ErasesAfterACompleteDownload) {
    SimRig rig;
    rig.terminal->AddRecords(Staff(40, 10));
    ExpectSame(DownloadAll(*rig.records), WantAll(*rig.terminal));

    // Clear follows a complete download; it empties the terminal, the count drops to 0, and a
    // later download gives nothing.
    ASSERT_TRUE(rig.records->Clear());
    EXPECT_TRUE(rig.terminal->Records().empty());
    ASSERT_TRUE(rig.records->GetDevRecordesNumber());
    EXPECT_EQ(rig.records->RecordsNum(), 0);
    EXPECT_TRUE(DownloadAll(*rig.records).empty());
}

TEST(SimUnformatted, BlocksJoinToWhatTheTerminalHolds) {
    SimRig rig;
    std::vector<std::string> entries;
    for (const auto& c : Staff(150, 10)) entries.push_back(sim::RawClocking(c));
    rig.terminal->SetRawData(entries);
    // 150 entries in blocks of 8 take 19 blocks: 18 full ones hold 144 and the last holds 6.
    rig.terminal->SetBlockSize(8);
    std::string want;
    for (const auto& e : entries) want += e;

    std::string got;
    int blocks = 0;
    ASSERT_TRUE(rig.ufmt->Read());
    // The loop ends on the ReadNext that finds the end, which leaves Data empty and is not counted
    // as a block.
    do {
        got += rig.ufmt->Data();
        ++blocks;
        ASSERT_TRUE(rig.ufmt->ReadNext());
    } while (!rig.ufmt->EOD());
    EXPECT_EQ(got, want);
    EXPECT_EQ(blocks, 19);
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_EQ(rig.terminal->ResetCount(), 1);  // reset once, at the end

    // Break after the end still sends a reset, making two, and EOD stays set.
    rig.ufmt->Break();
    EXPECT_EQ(rig.terminal->ResetCount(), 2);
    EXPECT_TRUE(rig.ufmt->EOD());
}

// --- The library's own block loop ------------------------------------------

// ReadAll for both downloads: a clean run, bad blocks that a retry recovers,
// and a block that stays lost past the retries. What arrived before the
// failure is kept; a failed unformatted download resets the terminal.
struct ReadAllCase {
    const char* name;
    std::vector<std::string> faults;  // on the download's replies
    // retries is the limit per block; failedBlock counts from 1 and is 0 for a complete download;
    // retriesSent is the total over all blocks.
    int retries;
    DownloadEnd end;
    int failedBlock;
    int retriesSent;
};

void PrintTo(const ReadAllCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadAll : public ::testing::TestWithParam<ReadAllCase> {};

TEST_P(ReadAll, RecordsComeWholeOrTheFailureIsNamed) {
    const ReadAllCase& c = GetParam();
    SimRig rig;
    rig.terminal->AddRecords(Staff(40, 10));
    rig.terminal->SetBlockSize(16);  // blocks of 16, 16 and 8, then the end
    // Each fault is tied to the letter I, so it strikes only the record download replies.
    for (const std::string& f : c.faults) rig.terminal->Faults().Add(f + ",letter=I");

    std::vector<DownloadProgress> heard;
    // The callback returns true after every block, so the download runs to its own end.
    RecordDownload got = rig.records->ReadAll(c.retries, [&](const DownloadProgress& p) {
        heard.push_back(p);
        return true;
    });
    const DownloadOutcome& o = got.outcome;
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.failedBlock, c.failedBlock);
    EXPECT_EQ(o.received.retries, c.retriesSent);
    std::vector<RecordFields> want = WantAll(*rig.terminal);
    if (c.end == DownloadEnd::Complete) {
        ExpectSame(got.records, want);
        EXPECT_EQ(o.errorCode, 0);
    } else {
        EXPECT_EQ(o.errorCode, code::TimedOut);
        // A failure at block k keeps the k - 1 full blocks before it: failing at block 2 keeps 16
        // records, and at block 3 keeps 32.
        want.resize(static_cast<size_t>((c.failedBlock - 1) * 16));
        ExpectSame(got.records, want);
    }
    // One report per block, counting up to what arrived.
    ASSERT_EQ(heard.size(), static_cast<size_t>(o.received.blocks));
    // Reports count blocks 1, 2, 3 and on, and the last one's item count equals the records
    // returned.
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].blocks, static_cast<int>(i) + 1);
    if (!heard.empty()) {
        EXPECT_EQ(heard.back().items, got.records.size());
    }
    EXPECT_EQ(rig.terminal->Records().size(), 40u);  // nothing erased
}

// Counting replies from the first, losing replies 2, 3 and 4 costs block 2 three retries where
// only 2 are allowed, so it fails there having sent 2. In BadBlocksRetried, block 2 uses both its
// retries and block 3 one more, 3 in all.
INSTANTIATE_TEST_SUITE_P(
    Downloads, ReadAll,
    ::testing::Values(
        ReadAllCase{"Clean", {}, 0, DownloadEnd::Complete, 0, 0},
        ReadAllCase{"FirstBlockLostOnce", {"drop:at=1"}, 1, DownloadEnd::Complete, 0, 1},
        ReadAllCase{
            "BadBlocksRetried", {"drop:at=2+3", "bcc:at=5"}, 2, DownloadEnd::Complete, 0, 3},
        ReadAllCase{"LostPastTheRetries", {"drop:at=2+3+4"}, 2, DownloadEnd::Failed, 2, 2},
        ReadAllCase{"NoRetriesAllowed", {"drop:at=3"}, 0, DownloadEnd::Failed, 3, 0}),
    [](const ::testing::TestParamInfo<ReadAllCase>& info) { return std::string(info.param.name); });

TEST(ReadAllStops, WhenTheHostSaysSo) {
    SimRig rig;
    rig.terminal->AddRecords(Staff(40, 10));
    rig.terminal->SetBlockSize(16);
    RecordDownload got =
        rig.records->ReadAll(3, [](const DownloadProgress& p) { return p.blocks < 2; });
    EXPECT_EQ(got.outcome.end, DownloadEnd::Stopped);
    EXPECT_EQ(got.records.size(), 32u);
    EXPECT_FALSE(rig.records->EOD());
}

TEST(ReadAllUnformatted, BlocksAsTheyCameAndAResetOnEveryEnding) {
    std::vector<std::string> entries;
    for (const auto& c : Staff(30, 10)) entries.push_back(sim::RawClocking(c));
    std::string want;
    for (const auto& e : entries) want += e;
    struct Case {
        const char* fault;
        DownloadEnd end;
    } cases[] = {{"", DownloadEnd::Complete},
                 {"drop:at=2,letter=L", DownloadEnd::Complete},
                 {"drop:at=2+3,letter=L", DownloadEnd::Failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SimRig rig;
        rig.terminal->SetRawData(entries);
        rig.terminal->SetBlockSize(8);
        // An empty string adds no fault.
        if (*c.fault) rig.terminal->Faults().Add(c.fault);
        RawDownload got = rig.ufmt->ReadAll(1);
        EXPECT_EQ(got.outcome.end, c.end);
        std::string joined;
        for (const std::string& b : got.blocks) joined += b;
        // For the unformatted download the received item count is in bytes.
        EXPECT_EQ(got.outcome.received.items, joined.size());
        if (c.end == DownloadEnd::Complete) {
            EXPECT_EQ(joined, want);
            EXPECT_EQ(got.blocks.size(), 4u);
        } else {
            EXPECT_EQ(got.outcome.failedBlock, 2);
            EXPECT_EQ(joined, want.substr(0, joined.size()));
            EXPECT_EQ(got.blocks.size(), 1u);
        }
        // Exactly one reset, whether the download completed or failed.
        EXPECT_EQ(rig.terminal->ResetCount(), 1);
    }
}

}  // namespace
}  // namespace kelo::test
