#pragma once
// The attendance store as the collector and the reports see it, whatever
// database holds it. Every write is one transaction: a download's row and
// its clockings are committed together or not at all, and a commit is on
// disk when the call returns (the terminal may be erased right after).
// The rules that decide what a download adds live above this interface
// (ExactlyOnce.h), so every backend keeps them alike.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/Clocking.h"
#include "store/Outbox.h"
#include "store/People.h"
#include "store/Review.h"
#include "store/Users.h"

namespace kelo::store {

// A store that cannot be opened, read or written.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a program opens the store. A reader (export, report, status) opens it
// read-only: it never creates a store, never migrates one, and needs no more
// than read permission (a read-only file, a SELECT-only role, a standby).
enum class StoreAccess { ReadWrite, ReadOnly };

struct TerminalKey {
    std::string name;  // stable across lines and numbers
    std::string line;  // the device or address it was last collected on
    int number = 0;
};

// What became of the erase that followed a download.
enum class EraseOutcome {
    NotAsked,   // no erase was sent
    Unknown,    // the intent is recorded, its outcome is not
    Erased,     // the terminal acknowledged it
    NotErased,  // refused, failed, or not sent because the count had moved
};

// The records the terminal held at its last successful download, in its
// order, and what became of the erase after it.
struct HeldRecords {
    int64_t download = 0;
    int64_t epoch = 0;  // the download since which this run of records was held
    EraseOutcome erase = EraseOutcome::NotAsked;
    std::vector<TerminalRecord> records;
    // When that download finished, and the terminal's clock minus the
    // computer's then (unknown when the clock was not read).
    std::string finished;
    std::optional<int> driftSeconds;
    // When the erase after it was asked for; "" when none was.
    std::string eraseRequested;
};

struct NewDownload {
    int64_t terminal = 0;
    std::string started;   // terminal-independent local time of the computer
    std::string finished;  // "yyyy-mm-ddThh:mm:ss"
    std::string timeZone;
    int delivered = 0;   // records the terminal sent
    int recognised = 0;  // leading records it had sent before
    // The download the held run began with; 0: this one begins a new run.
    int64_t epoch = 0;
    std::optional<int> driftSeconds;  // terminal clock minus computer clock
    std::vector<ClockingRow> clockings;
    std::string failure;  // not empty: the download failed and stores nothing
};

struct Event {
    int64_t terminal = 0;
    std::string at;
    std::string kind;  // "failure", "clock-set", "not-recognised"
    std::string detail;
    std::optional<int> driftSeconds;
};

struct ClockingFilter {
    std::string from;      // "yyyy-mm-dd", inclusive; "" open
    std::string to;        // "yyyy-mm-dd", inclusive; "" open
    std::string terminal;  // a terminal's name; "" all
    std::string card;      // "" all
    // false: each clocking's date and time as the terminal gave them and its
    // year-inferred mark are left empty and false, for a reader that needs
    // only the timestamp (the hours); a store may give them all the same.
    bool terminalTexts = true;
};

struct TerminalStatus {
    TerminalKey key;
    std::string lastDownload;  // finish of the last successful one; "" never
    int64_t clockings = 0;     // stored in all, those dropped on review apart
    std::string lastFailureAt;
    std::string lastFailure;
    int failuresInARow = 0;  // failed downloads since the last good one
    std::optional<int> lastDrift;
    std::string lastDriftAt;
};

struct DownloadSummary {
    int64_t id = 0;
    std::string terminal;
    std::string finished;
    int delivered = 0;
    int stored = 0;
    int possibleRepeats = 0;
    EraseOutcome erase = EraseOutcome::NotAsked;
};

class StoreBackend {
  public:
    virtual ~StoreBackend() = default;

    // The terminal's id, made on first use; its line and number are updated.
    virtual int64_t EnsureTerminal(const TerminalKey& key) = 0;
    // Makes this collector the terminal's only one until ReleaseTerminal, so
    // that the reading of its held records, the commit and the erase decision
    // are not interleaved with another collector's; false when another owns
    // it now. A store only one collector writes has nothing to claim.
    virtual bool ClaimTerminal(int64_t /*terminal*/) { return true; }
    virtual void ReleaseTerminal(int64_t /*terminal*/) {}
    virtual std::optional<HeldRecords> Held(int64_t terminal) = 0;
    // The download's row and clockings in one transaction; its id.
    virtual int64_t CommitDownload(const NewDownload& download) = 0;
    // Recorded before the erase is sent, and its outcome after.
    virtual void RecordEraseIntent(int64_t download, const std::string& at) = 0;
    virtual void RecordEraseOutcome(int64_t download, bool erased, const std::string& at) = 0;
    virtual void AddEvent(const Event& event) = 0;
    // Asked after the download's commit and again after the intent's, before
    // the erase is sent: why the terminal must not be erased now ("" when
    // it may). A store on one machine has nothing to add; a replicated one
    // says when its last commit is not known to be on a standby, or when
    // the server is no longer the primary that took it.
    virtual std::string WhyNotErase() { return {}; }

    // The names of the terminals the store knows, in byte order.
    virtual std::vector<std::string> TerminalNames() = 0;
    // Hands over the clockings one at a time, ordered by timestamp, terminal,
    // download and position: a reader never holds the period in memory. The
    // clocking handed over is only valid during the call. A possible repeat
    // that was dropped is left out, one that was kept is a plain clocking.
    using ClockingSink = std::function<void(const StoredClocking&)>;
    virtual void EachClocking(const ClockingFilter& filter, const ClockingSink& each) = 0;
    // All of them at once, for the few that want that.
    std::vector<StoredClocking> Clockings(const ClockingFilter& filter) {
        std::vector<StoredClocking> all;
        EachClocking(filter, [&all](const StoredClocking& c) { all.push_back(c); });
        return all;
    }
    virtual std::vector<TerminalStatus> Status() = 0;
    virtual std::vector<DownloadSummary> RecentDownloads(int perTerminal) = 0;

    // Who held which card when, by card, then the start of the period (an
    // open start first).
    virtual std::vector<PersonRow> People() = 0;
    // Replaces the whole list in one transaction.
    virtual void ReplacePeople(const std::vector<PersonRow>& people) = 0;
    // The outboxes of the destinations clockings are pushed to (Outbox.h).
    // Up to `limit` clockings past `after`, in push order: possible repeats
    // only once kept.
    virtual std::vector<OutboxClocking> ClockingsAfter(const OutboxCursor& after, size_t limit) = 0;
    // {} for a destination never pushed to.
    virtual OutboxCursor PushCursor(const std::string& destination) = 0;
    // The cursor, parked clockings and the push's outcome in one transaction.
    virtual void RecordPush(const PushRecord& record) = 0;
    // The destination's parked clockings, in push order.
    virtual std::vector<ParkedClocking> Parked(const std::string& destination) = 0;
    virtual PushStatus PushStatusOf(const std::string& destination) = 0;

    // Every clocking flagged as a possible repeat, with its latest decision,
    // ordered by download and position.
    virtual std::vector<FlaggedClocking> Flagged() = 0;
    // Adds the decisions in one transaction, when every clocking they name
    // is a flagged one; else adds none and returns those that are not. A
    // keep of a clocking not kept before gives it its place in the push
    // order (Outbox.h).
    virtual std::vector<ClockingId> AddReviews(const std::vector<Review>& reviews) = 0;

    // The web console's users (Users.h), by name.
    virtual std::vector<UserRow> Users() = 0;
    virtual std::optional<UserRow> FindUser(const std::string& name) = 0;
    // Adds, updates or removes `user` and records `audit` with it, in one
    // transaction; false, and nothing written, when the change is refused
    // (UserChange says when).
    virtual bool ChangeUser(UserChange change, const UserRow& user, const AuditEntry& audit) = 0;
    virtual void AddAudit(const AuditEntry& audit) = 0;
    // The last `limit` entries, newest first.
    virtual std::vector<AuditEntry> RecentAudit(int limit) = 0;

    // The database server read from and what it is ("/run/pg:5432,
    // standby, replayed up to ..."); "" for a file.
    virtual std::string Node() { return {}; }
};

}  // namespace kelo::store
