#pragma once
// How a whole download went, for hosts that let the library run the block
// loop (ColRecord::ReadAll, UfmtData::ReadAll) instead of calling Read,
// ReadNext and RetryRead themselves.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelo {

// What has arrived so far, handed to the host after every block.
struct DownloadProgress {
    int blocks = 0;    // blocks received, the first included
    size_t items = 0;  // records (formatted) or characters (unformatted)
    int retries = 0;   // repeat requests sent so far
};

// Called after every block received. Returning false stops the download
// there, before the next block is asked for.
using BlockCallback = std::function<bool(const DownloadProgress&)>;

enum class DownloadEnd {
    Complete,  // the terminal signalled the end of the data
    Failed,    // a block did not come within its retries
    Stopped,   // the host's callback asked to stop
};

struct DownloadOutcome {
    DownloadEnd end = DownloadEnd::Failed;
    DownloadProgress received;
    // The block asked for when the retries ran out (1-based); 0 unless Failed.
    int failedBlock = 0;
    // The control's result code after that block's last request; 0 unless Failed.
    int32_t errorCode = 0;

    bool Complete() const { return end == DownloadEnd::Complete; }
};

}  // namespace kelo
