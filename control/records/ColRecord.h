#pragma once
// ColRecord: "This Collection is the collection of the record of formated
// data." Downloads the terminal's attendance records block by block; after
// every successful read call the collection holds exactly the records of the
// block just received, under the keys "Record 1", "Record 2", ... It also asks
// the terminal for its record count and erases its record memory.
//
// A download: Read (first block), then ReadNext until EOD; RetryRead asks for
// the same block again after a failed ReadNext or RetryRead. The download's
// position lives in the terminal; no order of calls is enforced here.
//
// Operations that talk to the terminal return false on failure with the
// reason in the control's ErrorCode; on success ErrorCode is left as the
// exchange left it. A block that is not a whole number of records is no
// block of the terminal (two answers glued together): the read fails with
// a bad frame (5), and the block is asked for again once the line is quiet.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KeloCtrlExport.h"
#include "common/KeyedCollection.h"
#include "link/ChildObject.h"
#include "link/CommandResult.h"
#include "records/DownloadOutcome.h"
#include "records/RdItem.h"
#include "records/RecordBlock.h"

namespace kelo {

// The records of a whole download, in the order the terminal sent them, and
// how it ended: a download that did not complete keeps what had arrived.
struct RecordDownload {
    std::vector<RecordFields> records;
    DownloadOutcome outcome;
};

class KELO_API ColRecord : public ChildObject {
  public:
    using ItemPtr = std::shared_ptr<RdItem>;

    // --- Public interface, in interface order (dispatch ids beside) ------------

    // True once the terminal has signalled the end of the records.
    bool EOD() const { return eod_; }  // 0x68030002
    // Asks the terminal for its record count ("A") into RecordsNum. Raises
    // invalid argument (5) for an answer shorter than four characters and
    // overflow (6) for a count that does not fit 16 bits; RecordsNum is then
    // unchanged.
    bool GetDevRecordesNumber();  // 0x60030004
    // The record count last reported by the terminal.
    int16_t RecordsNum() const { return recordsNum_; }  // 0x68030001
    // Erases every record stored in the terminal ("D").
    bool Clear();  // 0x60030005
    // Accepts the last block and fetches the next (">").
    bool ReadNext();  // 0x60030007
    // Rejects the last block and fetches it again ("&").
    bool RetryRead();  // 0x60030008
    // Refreshes the configuration ("M"), then starts the download ("I").
    bool Read();  // 0x60030009
    // The record at a position (1-based) or under a key (default member).
    ItemPtr Item(const IndexKey& vntIndexKey) const { return items_.Item(vntIndexKey); }  // 0
    int32_t Count() const { return items_.Count(); }  // 0x68030000
    // The items in position order, kept apart from later changes (hidden).
    std::vector<ItemPtr> NewEnum() const { return items_.Items(); }  // -4

    // --- For hosts written in C++ ----------------------------------------------

    // Runs a whole download: Read, then ReadNext until EOD, asking for a
    // failed block again with RetryRead up to `retries` times. `onBlock`, when
    // given, hears of every block and may stop the download. The terminal is
    // not erased.
    RecordDownload ReadAll(int retries, const BlockCallback& onBlock = {});

    // --- Services to the control ----------------------------------------------

    // Empties the downloaded items; the terminal is not touched.
    void ClearItems() { items_.Clear(); }

  private:
    bool ReadBlock(const char* letter);
    // The layout the blocks are cut by.
    RecordLayout BlockLayout() const;
    bool HoldsWholeRecords(const std::string& block) const;
    CommandResult RefusedBlock();
    void TakeBlock(const std::string& block);

    KeyedCollection<RdItem> items_;
    bool eod_ = false;
    int16_t recordsNum_ = 0;
    // The layout the terminal reported when the download began; the blocks
    // that follow are cut the same way. Before any Read the ID field is
    // empty and the year setting is the configuration's current one.
    std::optional<RecordLayout> layout_;
};

}  // namespace kelo
