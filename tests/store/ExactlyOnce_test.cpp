// Every clocking exactly once, whatever happened between downloads: each
// case is a terminal's history (what each download delivered and what became
// of the erase after it) and the clockings the store must end up with, run
// against every backend.

#include "store/ExactlyOnce.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>

#include "Backends.h"
#include "common/Conversions.h"
#include "store/LocalTime.h"

namespace kelo::store::test {
namespace {

// A record named by one letter: the card, with everything else alike, so
// that equal letters are records the store cannot tell apart.
TerminalRecord R(char card) {
    return {std::string(1, card), 1, "03/01", "08:30"};
}

std::vector<TerminalRecord> Records(const std::string& cards) {
    std::vector<TerminalRecord> out;
    for (char c : cards) out.push_back(R(c));
    return out;
}

enum class After { Nothing, Intent, Erased, Refused, Failed };

struct Download {
    std::string cards;
    After after = After::Nothing;
    // The terminal's clock minus the computer's, as read before it.
    std::optional<int> drift = 0;
};

// A power cut set the clock back two hours.
constexpr int kJumped = -7200;

struct Case {
    const char* name;
    std::vector<Download> history;
    // The stored cards in order, a possible repeat followed by '*'.
    const char* want;
};

const Case kCases[] = {
    {"FirstDownloadStoresAll", {{"ab"}}, "ab"},
    {"WithoutEraseOnlyWhatFollows", {{"ab"}, {"abc"}, {"abcd"}}, "abcd"},
    {"WithoutEraseNothingNew", {{"ab"}, {"ab"}}, "ab"},
    {"RepeatWithinADownloadKept", {{"aab"}}, "aab"},
    {"RepeatAfterThePrefixKept", {{"a"}, {"aa"}}, "aa"},
    {"ErasedThenAlikeRecordsAreNew", {{"ab", After::Erased}, {"ab"}}, "abab"},
    {"RefusedEraseSkipsThePrefix", {{"ab", After::Refused}, {"abc"}}, "abc"},
    // The records, stamped the day before the erase by a steady clock,
    // cannot have been made after it: the erase did not happen.
    {"UnknownEraseThatDidNotHappen", {{"ab", After::Intent}, {"abc"}}, "abc"},
    {"UnknownEraseHeldRunGoesOn", {{"a", After::Intent}, {"ab"}, {"abc"}}, "abc"},
    {"UnknownEraseHeldRunThenErased",
     {{"a", After::Intent}, {"ab", After::Erased}, {"ab"}},
     "abab"},
    // Where the clock cannot tell, they are stored again, flagged.
    {"UnknownEraseClockNotRead", {{"ab", After::Intent, std::nullopt}, {"abc"}}, "aba*b*c"},
    {"UnknownEraseClockJumped",
     {{"ab", After::Intent}, {"abc", After::Nothing, kJumped}},
     "aba*b*c"},
    {"UnknownEraseThatHappened", {{"ab", After::Intent}, {"c"}}, "abc"},
    {"UnknownEraseThenPlainRuns",
     {{"a", After::Intent}, {"ab", After::Nothing, kJumped}, {"abc", After::Nothing, kJumped}},
     "aa*bc"},
    {"TerminalChangedUnderneath", {{"ab"}, {"cd"}}, "abcd"},
    {"TerminalHoldsLessThanBefore", {{"abc"}, {"ab"}}, "abcab"},
    {"EmptyFirstDownload", {{""}, {"a"}, {"ab"}}, "ab"},
    {"EmptiedElsewhereThenNew", {{"a"}, {""}, {"ab"}}, "aab"},
    {"FailedDownloadIsNotTheLast", {{"a"}, {"", After::Failed}, {"ab"}}, "ab"},
    {"ErasedEmptyTerminal", {{"", After::Erased}, {"a"}}, "a"},
};

class ExactlyOnce : public testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override { KELO_REQUIRE_BACKEND(GetParam()); }
};

std::string Stored(StoreBackend& store) {
    std::string out;
    auto all = store.Clockings({});
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return std::tie(x.download, x.row.position) < std::tie(y.download, y.row.position);
    });
    for (const StoredClocking& c : all)
        out += c.row.record.card + (c.row.possibleRepeat ? "*" : "");
    return out;
}

TEST_P(ExactlyOnce, HistoriesOfOneTerminal) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto store = GetParam().make(dir.path);
        const int64_t terminal = store->EnsureTerminal({"t", "/dev/ttyS0", 0});
        DownloadFacts facts{
            "2025-03-02T10:00:00", "2025-03-02T10:00:05", "Europe/Berlin", {2025, 3, 2}, 0};
        for (const Download& d : c.history) {
            if (d.after == After::Failed) {
                NewDownload failed;
                failed.terminal = terminal;
                failed.started = failed.finished = facts.finished;
                failed.failure = "download of block 1";
                store->CommitDownload(failed);
                continue;
            }
            facts.driftSeconds = d.drift;
            IngestResult r = Ingest(*store, terminal, Records(d.cards), facts);
            if (d.after == After::Intent || d.after == After::Erased || d.after == After::Refused)
                store->RecordEraseIntent(r.download, facts.finished);
            if (d.after == After::Erased || d.after == After::Refused)
                store->RecordEraseOutcome(r.download, d.after == After::Erased, facts.finished);
        }
        EXPECT_EQ(Stored(*store), c.want);
    }
}

TEST_P(ExactlyOnce, TerminalsAreKeptApart) {
    // Two terminals whose cards and times coincide: neither's records are
    // taken for the other's.
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    DownloadFacts facts{"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
    const int64_t one = store->EnsureTerminal({"one", "/dev/ttyS0", 0});
    const int64_t two = store->EnsureTerminal({"two", "/dev/ttyS0", 1});
    Ingest(*store, one, Records("ab"), facts);
    IngestResult second = Ingest(*store, two, Records("abc"), facts);
    EXPECT_EQ(second.stored, 3);
    EXPECT_EQ(Ingest(*store, one, Records("abc"), facts).stored, 1);
    // Its held run now spans the other's download: that is not part of it.
    EXPECT_EQ(Ingest(*store, one, Records("abcd"), facts).stored, 1);
    EXPECT_EQ(store->Clockings({"", "", "one", ""}).size(), 4u);
    EXPECT_EQ(store->Clockings({"", "", "two", ""}).size(), 3u);
}

TEST_P(ExactlyOnce, RowsKeepWhatTheTerminalGave) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t t = store->EnsureTerminal({"gate", "tcp://10.0.0.5:2001", 7});
    const std::vector<TerminalRecord> delivered = {{"0012345678", 3, "12/30", "17:05"},
                                                   {"0012345678", 0, "01/02", "07:58"},
                                                   {"0012345678", 0, "2024/12/31", "07:58"},
                                                   {"0099", 1, "1a/02", "07:58"},
                                                   // Texts go as they are, whatever bytes.
                                                   {"a\tb\\c\nd", 0, "01/03", "05:00"},
                                                   {"Zo\u00eb \\N", 1, "01/03", "05:01"}};
    Ingest(*store, t, delivered,
           {"2025-01-03T06:00:00", "2025-01-03T06:00:02", "Europe/Vienna", {2025, 1, 3}, -4});
    auto rows = store->Clockings({});
    ASSERT_EQ(rows.size(), 6u);
    // The unreadable date sorts first (no timestamp) but is kept.
    EXPECT_EQ(rows[0].row.record, delivered[3]);
    EXPECT_EQ(rows[0].row.timestamp, "");
    EXPECT_EQ(rows[1].row.timestamp, "2024-12-30T17:05:00");
    EXPECT_TRUE(rows[1].row.yearInferred);
    EXPECT_EQ(rows[1].row.record, delivered[0]);
    EXPECT_EQ(rows[2].row.timestamp, "2024-12-31T07:58:00");
    EXPECT_FALSE(rows[2].row.yearInferred);
    EXPECT_EQ(rows[3].row.timestamp, "2025-01-02T07:58:00");
    EXPECT_EQ(rows[3].row.position, 2);
    EXPECT_EQ(rows[3].terminal, "gate");
    EXPECT_EQ(rows[3].terminalNumber, 7);
    EXPECT_EQ(rows[3].timeZone, "Europe/Vienna");
    EXPECT_EQ(rows[4].row.record, delivered[4]);
    EXPECT_EQ(rows[5].row.record, delivered[5]);
}

TEST_P(ExactlyOnce, EveryByteTheTerminalGaveIsKept) {
    // A network peer or a 7-bit line (0x80 arriving as 0x00) can give any
    // byte, NUL included; the collector keeps the terminal's Latin-1 bytes
    // as UTF-8.
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    using namespace std::string_literals;
    const std::vector<TerminalRecord> delivered = {
        {Latin1ToUtf8(everyByte), 0, "03/01", "08:30"},
        {"12\0"s
         "45",
         1, "03/01", "08:31"},
        {"7", 2,
         "03\0"s
         "01",
         "08:\0"s
         "2"},
        // A card asked for on the command line cannot hold a NUL.
        {Latin1ToUtf8(everyByte.substr(1)), 3, "03/01", "08:32"},
    };
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t t = store->EnsureTerminal({"gate", "tcp://10.0.0.5:2001", 7});
    DownloadFacts facts{"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
    ASSERT_EQ(Ingest(*store, t, delivered, facts).stored, 4);
    auto rows = store->Clockings({});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].row.record, delivered[2]);  // no readable date: first
    EXPECT_EQ(rows[0].row.timestamp, "");
    EXPECT_EQ(rows[1].row.record, delivered[0]);
    EXPECT_EQ(rows[2].row.record, delivered[1]);
    EXPECT_EQ(rows[3].row.record, delivered[3]);
    const auto asked = store->Clockings({"", "", "", delivered[3].card});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].row.record.key, 3);
    // Read back as the held run, they are recognised: nothing is stored twice.
    IngestResult again = Ingest(*store, t, delivered, facts);
    EXPECT_EQ(again.stored, 0);
    EXPECT_FALSE(again.mismatch);
}

// The year of a short record is judged by a day that may run ahead of the
// computer's (a terminal clock ahead, now or at the last download), by two
// days at the most: a clock far ahead would date records in the future.
TEST_P(ExactlyOnce, ShortDatesRunAheadOfTheComputerByTwoDaysAtMost) {
    struct Case {
        const char* name;
        // The download before: when it finished and the terminal's drift then.
        std::optional<std::pair<std::string, int>> last;
        CivilDate day;  // the later of the terminal's and the computer's
        std::string finished;
        std::string date;
        std::string want;
    } cases[] = {
        {"InStep", {}, {2025, 3, 2}, "2025-03-02T10:00:05", "03/02", "2025-03-02T08:30:00"},
        {"TerminalADayAhead",
         {},
         {2025, 1, 1},
         "2024-12-31T09:10:05",
         "01/01",
         "2025-01-01T08:30:00"},
        {"TerminalADayAndAHalfAhead",
         {},
         {2025, 1, 2},
         "2024-12-31T21:10:05",
         "01/02",
         "2025-01-02T08:30:00"},
        {"TerminalThreeDaysAhead",
         {},
         {2025, 1, 3},
         "2024-12-31T09:10:05",
         "01/03",
         "2024-01-03T08:30:00"},
        {"TerminalAYearAhead",
         {},
         {2027, 12, 20},
         "2026-12-10T09:00:05",
         "12/01",
         "2026-12-01T08:30:00"},
        {"ADayAheadAtTheLastDownload",
         std::pair<std::string, int>{"2027-12-31T22:00:04", 7200},
         {2027, 12, 31},
         "2027-12-31T23:00:03",
         "01/01",
         "2028-01-01T08:30:00"},
        {"AYearAheadAtTheLastDownload",
         std::pair<std::string, int>{"2026-12-10T09:00:04", 375 * 86400},
         {2026, 12, 14},
         "2026-12-14T09:00:05",
         "12/13",
         "2026-12-13T08:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto store = GetParam().make(dir.path);
        const int64_t t = store->EnsureTerminal({"gate", "/dev/ttyS0", 0});
        if (c.last) {
            IngestResult before =
                Ingest(*store, t, {{"1", 0, "2020/01/01", "08:00"}},
                       {c.last->first, c.last->first, "UTC",
                        CivilDay(*ParseCivilText(c.last->first)), c.last->second});
            store->RecordEraseIntent(before.download, c.last->first);
            store->RecordEraseOutcome(before.download, true, c.last->first);
        }
        Ingest(*store, t, {{"7", 0, c.date, "08:30"}},
               {c.finished, c.finished, "UTC", c.day, std::nullopt});
        const auto rows = store->Clockings({"", "", "", "7"});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].row.timestamp, c.want);
        EXPECT_LE(*ParseCivilText(rows[0].row.timestamp),
                  *ParseCivilText(c.finished) + kYearReferenceAheadSeconds);
    }
}

TEST_P(ExactlyOnce, ShortDatesReachTheDayTheClockLastShowed) {
    // New Year's Eve, 22:00: the terminal's clock came back from a power cut
    // two hours ahead. The download finds it in the new year, then the
    // collector sets it back; a card shown in between is stamped 01/01.
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t t = store->EnsureTerminal({"gate", "/dev/ttyS0", 0});
    IngestResult first =
        Ingest(*store, t, {{"7", 0, "01/01", "00:00"}},
               {"2027-12-31T22:00:00", "2027-12-31T22:00:04", "UTC", {2028, 1, 1}, 7200});
    store->RecordEraseIntent(first.download, "2027-12-31T22:00:05");
    store->RecordEraseOutcome(first.download, true, "2027-12-31T22:00:05");
    // An hour later the clock and the computer both say 31 December.
    Ingest(*store, t, {{"8", 0, "01/01", "00:00"}},
           {"2027-12-31T23:00:00", "2027-12-31T23:00:03", "UTC", {2027, 12, 31}, 0});
    // And a day later the first download's clock is long passed.
    Ingest(*store, t, {{"8", 0, "01/01", "00:00"}, {"9", 0, "12/31", "23:30"}},
           {"2028-01-01T23:00:00", "2028-01-01T23:00:03", "UTC", {2028, 1, 1}, 0});
    std::map<std::string, std::string> stamps;
    for (const auto& c : store->Clockings({})) stamps[c.row.record.card] = c.row.timestamp;
    EXPECT_EQ(stamps["7"], "2028-01-01T00:00:00");
    EXPECT_EQ(stamps["8"], "2028-01-01T00:00:00");
    EXPECT_EQ(stamps["9"], "2027-12-31T23:30:00");
}

TEST_P(ExactlyOnce, FiltersByDayTerminalAndCard) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t a = store->EnsureTerminal({"a", "l", 0});
    const int64_t b = store->EnsureTerminal({"b", "l", 1});
    DownloadFacts facts{"2025-03-09T10:00:00", "2025-03-09T10:00:05", "UTC", {2025, 3, 9}, 0};
    Ingest(*store, a,
           {{"1", 0, "03/01", "00:00"}, {"2", 0, "03/02", "23:59"}, {"1", 1, "03/03", "00:00"}},
           facts);
    Ingest(*store, b, {{"1", 0, "03/02", "12:00"}}, facts);
    struct Case {
        ClockingFilter filter;
        size_t want;
    } cases[] = {
        {{}, 4},
        {{"2025-03-02", "2025-03-02", "", ""}, 2},  // the whole last day counts
        {{"2025-03-02", "", "", ""}, 3},
        {{"", "2025-03-01", "", ""}, 1},
        {{"", "", "a", ""}, 3},
        {{"", "", "", "1"}, 3},
        {{"2025-03-02", "2025-03-03", "a", "1"}, 1},
        {{"", "", "nobody", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.from + ".." + c.filter.to + " " + c.filter.terminal + " " +
                     c.filter.card);
        EXPECT_EQ(store->Clockings(c.filter).size(), c.want);
    }
}

TEST_P(ExactlyOnce, StatusAndRecentDownloads) {
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t t = store->EnsureTerminal({"door", "/dev/ttyUSB0", 2});
    const int64_t idle = store->EnsureTerminal({"idle", "/dev/ttyUSB0", 3});
    auto failed = [&](int64_t terminal) {
        NewDownload d;
        d.terminal = terminal;
        d.started = d.finished = "2025-03-02T09:00:00";
        d.failure = "configuration read: result code 1";
        store->CommitDownload(d);
    };
    failed(t);  // followed by good ones: no longer in a row
    failed(idle);
    failed(idle);
    IngestResult first =
        Ingest(*store, t, Records("ab"),
               {"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 75});
    store->RecordEraseIntent(first.download, "2025-03-02T10:00:06");
    store->AddEvent({t, "2025-03-02T11:00:00", "failure", "clock read: result code 1", {}});
    Ingest(*store, t, Records("abc"),
           {"2025-03-02T12:00:00", "2025-03-02T12:00:05", "UTC", {2025, 3, 2}, std::nullopt});

    auto status = store->Status();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0].key.name, "door");
    EXPECT_EQ(status[0].key.number, 2);
    EXPECT_EQ(status[0].lastDownload, "2025-03-02T12:00:05");
    EXPECT_EQ(status[0].clockings, 5);  // a and b again, flagged, and c
    EXPECT_EQ(status[0].lastFailure, "clock read: result code 1");
    EXPECT_EQ(status[0].lastDrift, 75);
    EXPECT_EQ(status[0].failuresInARow, 0);
    EXPECT_EQ(status[1].lastDownload, "");
    EXPECT_EQ(status[1].clockings, 0);
    EXPECT_EQ(status[1].failuresInARow, 2);

    auto recent = store->RecentDownloads(1);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].delivered, 3);
    EXPECT_EQ(recent[0].stored, 3);
    EXPECT_EQ(recent[0].possibleRepeats, 2);
    EXPECT_EQ(store->RecentDownloads(5).back().erase, EraseOutcome::Unknown);
}

INSTANTIATE_TEST_SUITE_P(Backends, ExactlyOnce, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::store::test
