#include "store/SqlitePeriodRead.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/SqliteStatement.h"
#include "store/SqliteStatements.h"
#include "store/StableId.h"
#include "store/TimeOrderMerge.h"

namespace kelo::store {

namespace {

struct Terminal {
    std::string name;
    int number = 0;
    int64_t order = 0;  // its place among the names in byte order
};

// A download that reaches into the period, as its clockings need it.
struct PeriodDownload {
    int64_t id = 0;
    const Terminal* terminal = nullptr;
    const std::string* timeZone = nullptr;
    std::string_view uid;
    // The earliest first timestamp of this download and of every one after
    // it ("": not known).
    std::string_view earliestFromHere;
};

// The period's downloads by id, each knowing how early the clockings still
// to come after it may be; what they share is kept once (some 20 000 of
// them a month on a large site).
struct PeriodDownloads {
    std::vector<PeriodDownload> listed;
    std::unordered_map<int64_t, Terminal> terminals;
    std::deque<std::string> zones;
    std::string texts;  // the downloads' ids and first timestamps
};

// Beyond this a span bounds nothing worth the bound (and a date that far
// off is no date to SQLite).
constexpr double kSpanLimitDays = 36500;

void ListDownloads(SqliteConnection& db, const ClockingFilter& f, PeriodDownloads& period) {
    {
        SqliteStatement s(db, sqlite::kTerminalsByName);
        for (int64_t order = 0; s.Next(); ++order)
            period.terminals[s.Int(0)] = {s.Text(1), static_cast<int>(s.Int(2)), order};
    }
    // A download ends less than its span after it begins: the ones ending
    // later than the period's last day and the longest span begin after it.
    std::string spanDays;
    if (!f.to.empty()) {
        SqliteStatement s(db, sqlite::kLongestDownloadSpan);
        const double span = s.Next() && !s.IsNull(0) ? s.Double(0) : 0;
        if (span >= 0 && span < kSpanLimitDays)
            spanDays = "+" + std::to_string(static_cast<int64_t>(span) + 2) + " days";
    }
    struct Found {
        int64_t id;
        const Terminal* terminal;
        const std::string* timeZone;
        size_t uid, first;  // where they begin in the texts, one after the other
        uint32_t uidSize, firstSize;
    };
    std::vector<Found> found;
    auto zoneOf = [&period](std::string_view zone) -> const std::string* {
        for (const std::string& z : period.zones)
            if (z == zone) return &z;
        return &period.zones.emplace_back(zone);
    };
    for (const bool periodKnown : {true, false}) {
        const bool spanBound = periodKnown && !spanDays.empty();
        SqliteStatement s(db, sqlite::PeriodDownloadsQuery(f, periodKnown, spanBound));
        if (periodKnown && !f.from.empty()) s.Bind(1, f.from);
        if (periodKnown && !f.to.empty()) s.Bind(2, f.to);
        if (spanBound) s.Bind(3, spanDays);
        while (s.Next()) {
            const auto t = period.terminals.find(s.Int(1));
            if (t == period.terminals.end() ||
                (!f.terminal.empty() && t->second.name != f.terminal))
                continue;
            const std::string_view uid = s.TextView(3), first = s.TextView(4);
            found.push_back({s.Int(0), &t->second, zoneOf(s.TextView(2)), period.texts.size(),
                             period.texts.size() + uid.size(), static_cast<uint32_t>(uid.size()),
                             static_cast<uint32_t>(first.size())});
            period.texts.append(uid).append(first);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.id < b.id; });
    const std::string_view texts = period.texts;
    period.listed.reserve(found.size());
    for (const Found& d : found)
        period.listed.push_back({d.id, d.terminal, d.timeZone, texts.substr(d.uid, d.uidSize),
                                 texts.substr(d.first, d.firstSize)});
    std::vector<PeriodDownload>& listed = period.listed;
    for (size_t i = listed.size(); i-- > 1;)
        if (listed[i].earliestFromHere.empty() ||
            listed[i].earliestFromHere < listed[i - 1].earliestFromHere)
            listed[i - 1].earliestFromHere = listed[i].earliestFromHere;
}

// Downloads whose ids lie closer than this are read as one run: what lies
// between (empty or failed downloads, or a few of another period) costs less
// than another query.
constexpr int64_t kRunGap = 64;

// One clocking as read, its texts one after another in its batch's buffer.
struct RawClocking {
    size_t download;  // its place in the list
    int position, key;
    size_t texts;
    uint32_t card, date, time, timestamp;  // the texts' lengths
    int64_t timestampNumber;               // worked out here, off the merging thread
    bool yearInferred, stillFlagged;
};

struct Batch {
    std::vector<RawClocking> clockings;
    std::string texts;
};

// Steps through the clockings of the listed downloads, a run at a time,
// filling a batch of at most `size` clockings and giving each full one, and
// the last, to `give`, which leaves it empty (false: no more is wanted).
template <typename Give>
void ReadRuns(SqliteConnection& db, const ClockingFilter& f,
              const std::vector<PeriodDownload>& listed, size_t size, Give&& give) {
    SqliteStatement s(db, sqlite::PeriodClockingsQuery(f));
    if (!f.from.empty()) s.Bind(1, f.from);
    if (!f.to.empty()) s.Bind(2, f.to);
    if (!f.terminal.empty()) s.Bind(3, f.terminal);
    if (!f.card.empty()) s.Bind(4, f.card);
    Batch batch;
    auto text = [&](int col) {
        const std::string_view t = s.TextView(col);
        batch.texts.append(t);
        return static_cast<uint32_t>(t.size());
    };
    for (size_t first = 0; first < listed.size();) {
        size_t last = first;
        while (last + 1 < listed.size() && listed[last + 1].id - listed[last].id <= kRunGap) ++last;
        s.Rewind();
        s.Bind(5, listed[first].id).Bind(6, listed[last].id);
        size_t current = first;
        while (s.Next()) {
            const int64_t download = s.Int(0);
            while (current < last && listed[current].id < download) ++current;
            // One between the listed ones does not reach into the period
            // (its first and last timestamps say so): none of its clockings
            // is one of it.
            if (listed[current].id != download) continue;
            RawClocking& c = batch.clockings.emplace_back();
            c.download = current;
            c.position = static_cast<int>(s.Int(1));
            c.key = static_cast<int>(s.Int(3));
            c.texts = batch.texts.size();
            c.card = text(2);
            // Each column asked for is a call into SQLite: a month's hours
            // ask for five fewer a row.
            c.date = f.terminalTexts ? text(4) : 0;
            c.time = f.terminalTexts ? text(5) : 0;
            c.timestamp = text(6);
            c.timestampNumber = TimeOrderMerge::TimestampNumber(
                std::string_view(batch.texts).substr(batch.texts.size() - c.timestamp));
            c.yearInferred = f.terminalTexts && s.Bool(7);
            c.stillFlagged = s.Bool(8);
            if (batch.clockings.size() == size && !give(batch)) return;
        }
        first = last + 1;
    }
    if (!batch.clockings.empty()) give(batch);
}

// Hands the batches' clockings to the merge, in the order read.
class Merging {
  public:
    Merging(const std::vector<PeriodDownload>& listed, const StoreBackend::ClockingSink& each)
        : listed_(listed), merge_(each) {}

    void Take(const Batch& batch) {
        for (const RawClocking& r : batch.clockings) {
            const PeriodDownload& d = listed_[r.download];
            if (begun_ != r.download)
                merge_.DownloadBegins(listed_[begun_ = r.download].earliestFromHere);
            StoredClocking& c = merge_.Next();
            size_t at = r.texts;
            auto text = [&](std::string& into, uint32_t length) {
                into.assign(batch.texts, at, length);
                at += length;
            };
            c.terminal.assign(d.terminal->name);
            c.terminalNumber = d.terminal->number;
            c.download = d.id;
            c.row.position = r.position;
            text(c.row.record.card, r.card);
            c.row.record.key = r.key;
            text(c.row.record.date, r.date);
            text(c.row.record.time, r.time);
            text(c.row.timestamp, r.timestamp);
            c.row.yearInferred = r.yearInferred;
            c.row.possibleRepeat = r.stillFlagged;
            c.timeZone.assign(*d.timeZone);
            AssignStableClockingId(c.id, d.uid, r.position);
            merge_.Hold(d.terminal->order, r.timestampNumber);
        }
    }
    void Finish() { merge_.Finish(); }

  private:
    const std::vector<PeriodDownload>& listed_;
    TimeOrderMerge merge_;
    size_t begun_ = SIZE_MAX;  // the download whose clockings came last
};

// The batches between the reading thread and the merging one: at most
// `room` wait, the reader waits for room and the merger for a batch. The
// merged ones go back to the reader to be filled again, their room kept.
class HandOver {
  public:
    explicit HandOver(size_t room) : room_(room) {}

    // The reader's: `batch` is given, and replaced by an empty one; false
    // when the merger wants no more.
    bool Give(Batch& batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || waiting_.size() < room_; });
        if (stopped_) return false;
        waiting_.push_back(std::move(batch));
        batch = {};
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
        return true;
    }
    // The reader's, once it ends, with what it raised, if anything.
    void End(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }
    // The merger's: the next batch in place of the one it merged, or false
    // after the last; raises what the reader raised.
    bool Take(Batch& batch) {
        std::unique_lock lock(mutex_);
        if (batch.clockings.capacity() > 0 && spare_.size() < room_) {
            batch.clockings.clear();
            batch.texts.clear();
            spare_.push_back(std::move(batch));
        }
        changed_.wait(lock, [&] { return ended_ || !waiting_.empty(); });
        if (!waiting_.empty()) {
            batch = std::move(waiting_.front());
            waiting_.pop_front();
            changed_.notify_all();
            return true;
        }
        if (failure_) std::rethrow_exception(failure_);
        return false;
    }
    // The merger's, when it stops early.
    void Stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    const size_t room_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_, spare_;
    bool ended_ = false, stopped_ = false;
    std::exception_ptr failure_;
};

// Small enough that the merger starts soon, large enough that the two
// threads seldom wait on each other.
constexpr size_t kBatchSize = 4096;
constexpr size_t kBatchesWaiting = 4;

}  // namespace

void ReadSqlitePeriod(SqliteConnection& db, const std::function<SqliteConnection()>& openReader,
                      const ClockingFilter& f, const StoreBackend::ClockingSink& each) {
    PeriodDownloads period;
    ListDownloads(db, f, period);
    const std::vector<PeriodDownload>& listed = period.listed;
    Merging merging(listed, each);
    if (!openReader) {
        ReadRuns(db, f, listed, kBatchSize, [&merging](Batch& batch) {
            merging.Take(batch);
            batch.clockings.clear();
            batch.texts.clear();
            return true;
        });
        merging.Finish();
        return;
    }

    HandOver handOver(kBatchesWaiting);
    std::thread reader([&] {
        // Told apart from the caller's thread in top and in a profile.
        pthread_setname_np(pthread_self(), "kelo-period");
        try {
            SqliteConnection own = openReader();
            ReadRuns(own, f, listed, kBatchSize,
                     [&handOver](Batch& batch) { return handOver.Give(batch); });
            handOver.End(nullptr);
        } catch (...) {
            handOver.End(std::current_exception());
        }
    });
    // However the merging ends, the reader is told and waited for.
    struct Joined {
        HandOver& handOver;
        std::thread& reader;
        ~Joined() {
            handOver.Stop();
            reader.join();
        }
    } joined{handOver, reader};
    Batch batch;
    while (handOver.Take(batch)) merging.Take(batch);
    merging.Finish();
}

}  // namespace kelo::store
