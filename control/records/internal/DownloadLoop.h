#pragma once
// The block loop both downloads share: the first block, then the next until
// the end, asking again for a block that failed as often as the host allows.

#include "records/DownloadOutcome.h"

namespace kelo::internal {

// `reader` offers Read, ReadNext, RetryRead and EOD; `take` copies the block
// just received and returns how many items it held; `errorCode` reads the
// control's result code. A failed first request is repeated with RetryRead
// too: when only the answer was lost, the terminal is already in the download
// and waits for a repeat request.
template <class Reader, class Take, class ErrorCode>
DownloadOutcome RunDownload(Reader& reader, int retries, const BlockCallback& onBlock, Take take,
                            ErrorCode errorCode) {
    DownloadOutcome outcome;
    DownloadProgress& got = outcome.received;
    bool ok = reader.Read();
    for (int block = 1;; ++block) {
        for (int retry = 0; !ok; ++retry) {
            if (retry >= retries) {
                outcome.end = DownloadEnd::Failed;
                outcome.failedBlock = block;
                outcome.errorCode = errorCode();
                return outcome;
            }
            ++got.retries;
            ok = reader.RetryRead();
        }
        if (reader.EOD()) break;
        got.items += take();
        ++got.blocks;
        if (onBlock && !onBlock(got)) {
            outcome.end = DownloadEnd::Stopped;
            return outcome;
        }
        ok = reader.ReadNext();
    }
    outcome.end = DownloadEnd::Complete;
    return outcome;
}

}  // namespace kelo::internal
