#pragma once
// UfmtData: the reader of the terminal's unformatted data. Each block is
// handed on whole, exactly as it arrived, in Data. The download runs as the
// record download does (Read, then ReadNext until EOD, RetryRead to have a
// block sent again); its end, or Break, resets the terminal.
//
// Read, ReadNext and RetryRead return false on failure with the reason in the
// control's ErrorCode and an empty Data; on success ErrorCode is left as the
// exchange (and, after the end of the data, the reset) left it.

#include <string>
#include <vector>

#include "KeloCtrlExport.h"
#include "link/ChildObject.h"
#include "records/DownloadOutcome.h"

namespace kelo {

// The blocks of a whole unformatted download, each as it arrived, and how it
// ended: a download that did not complete keeps what had arrived.
struct RawDownload {
    std::vector<std::string> blocks;
    DownloadOutcome outcome;
};

class KELO_API UfmtData : public ChildObject {
  public:
    // --- Public interface, in interface order (dispatch ids beside) ------------

    // Abandons the download: empties Data and resets the terminal, whose
    // answer is not looked at. EOD is kept.
    void Break();  // 0x60030002
    // True once the terminal has signalled the end of the current download.
    bool EOD() const { return eod_; }  // 0x68030000
    // Accepts the last block and fetches the next (">"). At the end of the
    // data the terminal is reset and true is returned whatever the reset gave.
    bool ReadNext();  // 0x60030003
    // Rejects the last block and fetches it again ("&"); the end of the data
    // is handled as by ReadNext.
    bool RetryRead();  // 0x60030004
    // Starts the download ("L"); the answer is the first block.
    bool Read();  // 0x60030005
    // The last block received, unchanged (default member).
    const std::string& Data() const { return data_; }  // 0

    // --- For hosts written in C++ ----------------------------------------------

    // Runs a whole download: Read, then ReadNext until EOD, asking for a
    // failed block again with RetryRead up to `retries` times. `onBlock`, when
    // given, hears of every block and may stop the download. A download that
    // fails or is stopped is left with Break, which resets the terminal as
    // the end of the data does.
    RawDownload ReadAll(int retries, const BlockCallback& onBlock = {});

    // --- Services to the control ----------------------------------------------

    // Forgets the downloaded block; the terminal is not touched.
    void ClearData() { data_.clear(); }

  private:
    bool ReadBlock(const char* letter);

    std::string data_;
    bool eod_ = false;
};

}  // namespace kelo
