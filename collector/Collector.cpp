#include "collector/Collector.h"

#include <algorithm>
#include <cstdlib>

#include "collector/RecordDownload.h"
#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/CommandResult.h"
#include "link/KeloControl.h"
#include "records/ColRecord.h"
#include "store/ExactlyOnce.h"
#include "store/LocalTime.h"

namespace kelo::collector {

using namespace kelo::store;

namespace {

std::string CodeText(KeloControl& control) {
    const int32_t code = control.ErrorCode();
    return "result code " + std::to_string(code) + " (" + ResultCodeName(code) + ")";
}

std::string TerminalClockText(int64_t civil) {
    std::string t = CivilText(civil);  // yyyy-mm-ddThh:mm:ss
    t[4] = '/';
    t[7] = '/';
    t[10] = ' ';
    return t;
}

// A failed collection in the store: a download row with the failure, and
// an event.
void RecordFailed(StoreBackend& store, int64_t terminal, const std::string& started,
                  const std::string& finished, const CollectPolicy& policy,
                  std::optional<int> driftSeconds, const std::string& what) {
    NewDownload failed;
    failed.terminal = terminal;
    failed.started = started;
    failed.finished = finished;
    failed.timeZone = policy.timeZone;
    failed.driftSeconds = driftSeconds;
    failed.failure = what;
    store.CommitDownload(failed);
    store.AddEvent({terminal, finished, "failure", what, std::nullopt});
}

class Collection {
  public:
    Collection(KeloControl& control, StoreBackend& store, const TerminalKey& key,
               const CollectPolicy& policy, const CollectHooks& hooks)
        : control_(control), store_(store), policy_(policy), hooks_(hooks), number_(key.number) {
        if (!hooks_.civilNow) hooks_.civilNow = LocalCivilNow;
        terminal_ = store_.EnsureTerminal(key);
        started_ = Now();
    }

    CollectOutcome Run() {
        // Held for the whole step: another collector on the same database
        // must not read the held records, commit or erase in between.
        if (!store_.ClaimTerminal(terminal_)) {
            outcome_.end = CollectEnd::Skipped;
            outcome_.why =
                "skipped: another collector is collecting this terminal now (it owns it)";
            return outcome_;
        }
        struct Release {
            StoreBackend& store;
            int64_t terminal;
            ~Release() {
                try {
                    store.ReleaseTerminal(terminal);
                } catch (const StoreError&) {
                    // A lost connection took the claim with it.
                }
            }
        } release{store_, terminal_};
        // Setting the number empties the control's local tables and records:
        // a host that keeps them (the manager) loses nothing when it is the
        // same terminal.
        if (control_.ID() != number_) control_.SetID(static_cast<int16_t>(number_));
        control_.SetErrorCode(0);
        try {
            if (!CheckLine() || !ReadClock()) return outcome_;
            auto records = control_.Record();
            DownloadedRecords delivered = DownloadAllRecords(*records, BlockHooksFor());
            if (delivered.broken) {
                control_.EndDialogue();  // given up: other programs may have the line
                outcome_.end = CollectEnd::BrokenOff;
                return outcome_;
            }
            if (!delivered.complete) return Fail(delivered.failure + ": " + CodeText(control_));
            Commit(delivered.records);
            progress_ = Progress::Committed;
            outcome_.end = CollectEnd::NotDue;
            Step(CollectStep::Committed);
            if (policy_.erase && !delivered.records.empty() &&
                (!hooks_.confirmErase || hooks_.confirmErase()))
                Erase(*records);
            SetClockIfOff();
        } catch (const KeloError& e) {
            Fail("error " + std::to_string(e.Number()) + ": " + e.Why());
            throw;
        } catch (const StoreError& e) {
            // A commit the store refused is a failed collection, in the
            // status, the events and the metrics, whenever the store can
            // still say so.
            try {
                Fail(std::string("store: ") + e.what());
            } catch (const StoreError&) {
            }
            throw StoreError(std::string(e.what()) + " (" + WhereTheTerminalIs() + ")");
        }
        return outcome_;
    }

  private:
    BlockHooks BlockHooksFor() {
        BlockHooks block;
        if (hooks_.retryBlock) {
            block.retry = [this](int number, int) { return hooks_.retryBlock(number); };
        } else {
            block.retry = [this](int, int failures) { return failures <= policy_.retries; };
        }
        block.afterBlock = [this](int, int received) {
            Step(CollectStep::BlockReceived);
            return !hooks_.onBlock || hooks_.onBlock(received);
        };
        return block;
    }

    std::string Now() const { return CivilText(hooks_.civilNow()); }
    void Step(CollectStep step) {
        if (hooks_.onStep) hooks_.onStep(step);
    }

    CollectOutcome Fail(const std::string& what) {
        outcome_.end = CollectEnd::Failed;
        outcome_.why = what;
        RecordFailed(store_, terminal_, started_, Now(), policy_, outcome_.driftSeconds, what);
        return outcome_;
    }

    bool CheckLine() {
        auto config = control_.Config();
        if (config->Refresh()) return true;
        if (control_.ErrorCode() != 0) {
            Fail("configuration read: " + CodeText(control_));
        } else {
            Fail("the terminal's line settings differ from the line's");
        }
        return false;
    }

    // The clock is read before the download, for the years of short records,
    // and set only after them: records stamped by a clock that is off (a day
    // ahead after a power cut, say) must be placed by that clock's day, which
    // a download that fails after the clock was set could no longer see.
    bool ReadClock() {
        const std::string text = control_.DevDateTime();
        auto terminalTime = ParseClockText(text);
        if (!terminalTime) {
            Fail("clock read: " + CodeText(control_));
            return false;
        }
        const int64_t now = hooks_.civilNow();
        // Short records get their years from the later of the two days: a
        // terminal clock that came back from a power cut on the old year
        // must not push the new year's records a year back, and one that
        // runs a little ahead over midnight has stamped its new day already.
        day_ = CivilDay(std::max(*terminalTime, now));
        outcome_.driftSeconds = static_cast<int>(*terminalTime - now);
        clockText_ = text;
        return true;
    }

    void SetClockIfOff() {
        if (std::llabs(*outcome_.driftSeconds) <= policy_.maxDriftSeconds) return;
        const std::string& text = clockText_;
        std::string set = TerminalClockText(hooks_.civilNow());
        control_.SetDevDateTime(set);
        if (control_.ErrorCode() != 0) {
            // The records are stored all the same; the next round tries again.
            outcome_.clockFailure = "clock set: " + CodeText(control_);
            store_.AddEvent(
                {terminal_, Now(), "failure", outcome_.clockFailure, outcome_.driftSeconds});
            control_.SetErrorCode(0);
            return;
        }
        outcome_.clockSet = true;
        store_.AddEvent({terminal_, Now(), "clock-set", "terminal clock " + text + " set to " + set,
                         outcome_.driftSeconds});
    }

    void Commit(const std::vector<TerminalRecord>& delivered) {
        DownloadFacts facts{started_, Now(), policy_.timeZone, day_, outcome_.driftSeconds};
        IngestResult result = Ingest(store_, terminal_, delivered, facts);
        download_ = result.download;
        outcome_.delivered = result.delivered;
        outcome_.stored = result.stored;
        outcome_.possibleRepeats = result.possibleRepeats;
        if (result.mismatch)
            store_.AddEvent({terminal_, facts.finished, "not-recognised",
                             "the terminal no longer begins with the records of its last "
                             "download although it was not erased; all were stored",
                             std::nullopt});
    }

    void Erase(ColRecord& records) {
        if (StoreWithholds()) return;
        // A clocking made while the download ran is in no store yet.
        if (!records.GetDevRecordesNumber()) {
            store_.RecordEraseOutcome(download_, false, Now());
            NotErased("record count: " + CodeText(control_));
            return;
        }
        if (records.RecordsNum() != outcome_.delivered) {
            outcome_.end = CollectEnd::CountMoved;
            outcome_.why = "holds " + std::to_string(records.RecordsNum()) + ", " +
                           std::to_string(outcome_.delivered) + " were downloaded";
            store_.RecordEraseOutcome(download_, false, Now());
            return;
        }
        store_.RecordEraseIntent(download_, Now());
        if (StoreWithholds()) return;
        Step(CollectStep::EraseIntended);
        // A failed erase leaves the port open for the next exchange; the
        // line is held until it is closed, so that a program waiting for the
        // line does not find the port still taken.
        HeldLine held(control_);
        progress_ = Progress::EraseSent;
        const bool cleared = records.Clear();
        if (!cleared && control_.Comm1().PortOpen()) control_.Comm1().SetPortOpen(false);
        if (cleared) {
            progress_ = Progress::Erased;
            Step(CollectStep::EraseConfirmed);
            store_.RecordEraseOutcome(download_, true, Now());
            outcome_.end = CollectEnd::Erased;
            return;
        }
        // Only a refusal proves the records are still there; after a lost
        // answer the outcome stays unknown.
        if (control_.ErrorCode() == code::Refused)
            store_.RecordEraseOutcome(download_, false, Now());
        NotErased("erase: " + CodeText(control_));
    }

    // For a store that failed on the way: what became of the terminal's
    // records, which the next round takes from there.
    std::string WhereTheTerminalIs() const {
        switch (progress_) {
            case Progress::Collecting:
                return "the terminal was not erased";
            case Progress::Committed:
                return "the download was committed; the terminal was not erased";
            case Progress::EraseSent:
                return "the erase was sent, its outcome not recorded";
            case Progress::Erased:
                return "the terminal was erased, which the store did not record";
        }
        return "";
    }

    // The records stay on the terminal; the next download recognises them
    // if the store kept the commit, and stores them if it lost it.
    bool StoreWithholds() {
        const std::string why = store_.WhyNotErase();
        if (why.empty()) return false;
        store_.RecordEraseOutcome(download_, false, Now());
        outcome_.end = CollectEnd::EraseWithheld;
        outcome_.why = why;
        store_.AddEvent({terminal_, Now(), "failure", "not erased: " + why, std::nullopt});
        return true;
    }

    void NotErased(const std::string& why) {
        outcome_.end = CollectEnd::NotErased;
        outcome_.why = why;
        store_.AddEvent({terminal_, Now(), "failure", why, std::nullopt});
    }

    KeloControl& control_;
    StoreBackend& store_;
    const CollectPolicy& policy_;
    CollectHooks hooks_;
    int number_;
    int64_t terminal_ = 0;
    int64_t download_ = 0;
    std::string started_;
    CivilDate day_;
    std::string clockText_;  // the terminal's clock as read before the download
    enum class Progress {
        Collecting,
        Committed,
        EraseSent,
        Erased
    } progress_ = Progress::Collecting;
    CollectOutcome outcome_;
};

}  // namespace

const char* CollectStepName(CollectStep step) {
    switch (step) {
        case CollectStep::BlockReceived:
            return "download";
        case CollectStep::Committed:
            return "commit";
        case CollectStep::EraseIntended:
            return "erase";
        case CollectStep::EraseConfirmed:
            return "erased";
    }
    return "";
}

CollectOutcome CollectTerminal(KeloControl& control, StoreBackend& store, const TerminalKey& key,
                               const CollectPolicy& policy, const CollectHooks& hooks) {
    return Collection(control, store, key, policy, hooks).Run();
}

void RecordFailure(StoreBackend& store, const TerminalKey& key, const CollectPolicy& policy,
                   const std::string& what, const CollectHooks& hooks) {
    const std::string now = CivilText(hooks.civilNow ? hooks.civilNow() : LocalCivilNow());
    RecordFailed(store, store.EnsureTerminal(key), now, now, policy, std::nullopt, what);
}

std::string CollectOutcome::Failure() const {
    if (!clockFailure.empty()) return clockFailure;
    switch (end) {
        case CollectEnd::Skipped:
        case CollectEnd::Failed:
        case CollectEnd::NotErased:
        case CollectEnd::EraseWithheld:
            return why;
        case CollectEnd::BrokenOff:
        case CollectEnd::NotDue:
        case CollectEnd::Erased:
        case CollectEnd::CountMoved:
            break;
    }
    return "";
}

std::string SummaryLine(const std::string& name, const CollectOutcome& o) {
    std::string line = name + ": ";
    if (o.end == CollectEnd::Skipped) return line + o.why;
    if (o.delivered > 0 || o.Ok()) {
        line += std::to_string(o.stored) + " stored of " + std::to_string(o.delivered);
        if (o.possibleRepeats)
            line += " (" + std::to_string(o.possibleRepeats) + " possible repeats)";
        line += o.delivered == 0              ? ", nothing to erase"
                : o.end == CollectEnd::Erased ? ", erased"
                                              : ", not erased";
        if (o.NotErasedWhenDue()) line += " (" + o.why + ")";
    } else {
        line += "nothing stored";
    }
    if (o.driftSeconds) {
        line += ", drift " + std::string(*o.driftSeconds >= 0 ? "+" : "") +
                std::to_string(*o.driftSeconds) + " s";
        if (o.clockSet) line += " (clock set)";
    }
    if (o.end == CollectEnd::Failed) line += ", failed: " + o.why;
    if (!o.clockFailure.empty()) line += ", failed: " + o.clockFailure;
    return line;
}

}  // namespace kelo::collector
