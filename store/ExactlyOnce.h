#pragma once
// Which records of a download are new. A terminal that was not erased after
// its last download still begins with the records it sent then, in the same
// order: those are recognised and skipped, and only what follows them is
// stored. When the erase was sent but its outcome is unknown, the same
// records might also be new clockings that merely look alike. The
// terminal's clock may tell (HeldByClock.h); where it cannot, they are
// stored again, flagged as possible repeats: a doubled clocking can be
// reviewed, a lost one cannot. Two equal records within one download are
// two clockings and both are stored.

#include <optional>
#include <string>
#include <vector>

#include "store/Clocking.h"
#include "store/HeldByClock.h"
#include "store/StoreBackend.h"
#include "store/YearInference.h"

namespace kelo::store {

struct IngestPlan {
    int recognised = 0;            // leading records already stored
    bool storeRecognised = false;  // store them again, flagged
    bool newEpoch = true;          // this download begins a new run of held records
    bool mismatch = false;         // not erased, yet the terminal no longer begins with them
};

// `clock`: the terminal's clock at this download (unknown by default).
IngestPlan PlanIngest(const std::optional<HeldRecords>& held,
                      const std::vector<TerminalRecord>& delivered,
                      const ClockAtDownload& clock = {});

// How far the day that decides the years of short records may run ahead of
// the computer's, for a terminal clock that is ahead: two days, so that a
// clock that came back from a power cut up to a day and a half ahead still
// dates its cards by its own day.
inline constexpr int64_t kYearReferenceAheadSeconds = 2 * 86400;

struct DownloadFacts {
    std::string started;
    std::string finished;
    std::string timeZone;
    // The later of the terminal's and the computer's dates at the download,
    // for the years of short records (Ingest may move it later, by the
    // terminal's clock at the last download, and earlier, to the computer's
    // day after `finished` at the latest).
    CivilDate day;
    std::optional<int> driftSeconds;
};

struct IngestResult {
    int64_t download = 0;
    int delivered = 0;
    int stored = 0;
    int possibleRepeats = 0;
    bool mismatch = false;
};

// Plans the download against what the store holds and commits it.
IngestResult Ingest(StoreBackend& store, int64_t terminal,
                    const std::vector<TerminalRecord>& delivered, const DownloadFacts& facts);

}  // namespace kelo::store
