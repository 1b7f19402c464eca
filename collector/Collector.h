#pragma once
// One collection from one terminal into the store: check its clock, download
// its records, commit what is new, and erase the terminal only when it holds
// exactly what was committed. Each step is recorded before the next begins,
// so a collector stopped at any point (killed, power lost) leaves a store
// that the next run completes without losing or doubling a clocking.
//
// The step works on the control and the store it is given and keeps nothing
// between calls, so lines can be collected side by side.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/StoreBackend.h"

namespace kelo {
class KeloControl;
}

namespace kelo::collector {

struct CollectPolicy {
    bool erase = true;         // erase the terminal after the commit
    int maxDriftSeconds = 60;  // set the terminal's clock when it is further off
    int retries = 3;           // per download block
    std::string timeZone;      // the site's zone name, stored with each download
};

// The points a download passes, in order.
enum class CollectStep {
    BlockReceived,   // one block is in, the download goes on
    Committed,       // the records are in the store, nothing sent since
    EraseIntended,   // the intent to erase is recorded, the erase not yet sent
    EraseConfirmed,  // the terminal acknowledged the erase, not yet recorded
};

const char* CollectStepName(CollectStep step);

struct CollectHooks {
    // The computer's local time in civil seconds (LocalCivilNow by default).
    std::function<int64_t()> civilNow;
    // Called at every step; a test may stop the process there.
    std::function<void(CollectStep)> onStep;
    // After every block, with the records received so far; false breaks the
    // download off: nothing is stored or erased, and no download recorded.
    std::function<bool(int received)> onBlock;
    // When set, asked after block `block` failed, instead of asking for it
    // again `policy.retries` times: true asks for it again.
    std::function<bool(int block)> retryBlock;
    // When set, asked after the commit before an erase is due: false leaves
    // the terminal's records where they are, as with erasing off.
    std::function<bool()> confirmErase;
};

// How a collection ended: one state, with its details beside it.
enum class CollectEnd {
    Skipped,    // another collector owned the terminal: nothing was sent to it
    BrokenOff,  // `onBlock` broke the download off: nothing stored or erased
    Failed,     // nothing committed: the line, the clock, the download or the store failed
    // The download is committed; what became of the erase:
    NotDue,         // none was due (erasing off, nothing delivered, not confirmed)
    Erased,         // the terminal acknowledged it
    CountMoved,     // not sent: the terminal holds more than it sent (a clocking made
                    // during the download), all of it left for the next round
    NotErased,      // failed: the count could not be read, the erase was refused or
                    // its answer lost
    EraseWithheld,  // the store did not let it go: its commit is not known to be
                    // durable enough (see StoreBackend::WhyNotErase)
};

struct CollectOutcome {
    CollectEnd end = CollectEnd::Failed;
    // Skipped and Failed: what; CountMoved, NotErased and EraseWithheld: why not.
    std::string why;
    int delivered = 0;
    int stored = 0;
    int possibleRepeats = 0;
    std::optional<int> driftSeconds;
    bool clockSet = false;
    // The clock, set after the commit, could not be: the records are stored
    // all the same.
    std::string clockFailure;

    // Committed, and nothing failed after it.
    bool Ok() const {
        return (end == CollectEnd::NotDue || end == CollectEnd::Erased ||
                end == CollectEnd::CountMoved) &&
               clockFailure.empty();
    }
    // An erase was due and not made.
    bool NotErasedWhenDue() const {
        return end == CollectEnd::CountMoved || end == CollectEnd::NotErased ||
               end == CollectEnd::EraseWithheld;
    }
    // The failure as the store's events and status have it; "" for none.
    std::string Failure() const;
};

// Collects terminal `key.number` over `control`, whose line settings are
// already set. A failure of the terminal is recorded in the store and in the
// outcome; errors of the serial component are recorded and passed on.
// StoreError passes on as well.
CollectOutcome CollectTerminal(KeloControl& control, store::StoreBackend& store,
                               const store::TerminalKey& key, const CollectPolicy& policy,
                               const CollectHooks& hooks = {});

// Records that terminal `key` could not be collected this time, as a failed
// collection is recorded: for a terminal that was not even tried. Raises
// StoreError.
void RecordFailure(store::StoreBackend& store, const store::TerminalKey& key,
                   const CollectPolicy& policy, const std::string& what,
                   const CollectHooks& hooks = {});

// The outcome as one line: "front-door: 12 stored, erased, drift +3 s".
std::string SummaryLine(const std::string& name, const CollectOutcome& outcome);

}  // namespace kelo::collector
