#include "records/ColRecord.h"

#include <string>

#include "common/Conversions.h"
#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/KeloControl.h"
#include "records/internal/DownloadLoop.h"

namespace kelo {

namespace {

// The terminal writes its count as four digits counted from "0": "0" to "9"
// are 0 to 9 and ":" to "?" are 10 to 15. The sum is formed in 16 bits, step
// by step, so a count that does not fit overflows instead of wrapping.
int16_t CountFromAnswer(const std::string& answer) {
    if (answer.size() < 4) Raise(err::InvalidArgument);
    auto digit = [&](size_t i) { return int32_t{static_cast<unsigned char>(answer[i])} - 48; };
    int16_t sum = CheckInt16(digit(0) * 4096);
    sum = CheckInt16(int32_t{sum} + CheckInt16(digit(1) * 256));
    sum = CheckInt16(int32_t{sum} + CheckInt16(digit(2) * 16));
    return CheckInt16(int32_t{sum} + digit(3));
}

}  // namespace

bool ColRecord::GetDevRecordesNumber() {
    CommandResult r = Owner()->SendCommand("A", "");
    if (!r.Success) {
        Owner()->SetErrorCode(r.Code);
        return false;
    }
    recordsNum_ = CountFromAnswer(r.Answer);
    return true;
}

bool ColRecord::Clear() {
    items_.Clear();
    CommandResult r = Owner()->SendCommand("D", "");
    if (r.Success) return true;
    Owner()->SetErrorCode(r.Code);
    return false;
}

bool ColRecord::Read() {
    items_.Clear();
    auto owner = Owner();
    auto config = owner->Config();
    if (!config->Refresh()) return false;

    RecordLayout layout;
    layout.idLen = owner->IDLen();
    layout.idFieldWidth = IdFieldWidth(layout.idLen, config->StoreIDinASCII());
    layout.yearKeep = config->Yearkeep();
    layout_ = layout;
    eod_ = false;

    // The download holds the line from here to its end or failure.
    owner->BeginDialogue();
    CommandResult r = owner->SendCommand("I", "");
    if (r.Success && !HoldsWholeRecords(r.Answer)) r = RefusedBlock();
    if (!r.Success) {
        owner->EndDialogue();
        owner->SetErrorCode(r.Code);
        return false;
    }
    if (!r.Answer.empty()) TakeBlock(r.Answer);
    return true;
}

bool ColRecord::ReadNext() {
    return ReadBlock(">");
}

bool ColRecord::RetryRead() {
    return ReadBlock("&");
}

bool ColRecord::ReadBlock(const char* letter) {
    items_.Clear();
    auto owner = Owner();
    owner->BeginDialogue();  // a retry after a failure holds the line again
    CommandResult r = owner->SendCommand(letter, "");
    if (r.Success && !r.EndOfData && !HoldsWholeRecords(r.Answer)) r = RefusedBlock();
    if (!r.Success || r.EndOfData) owner->EndDialogue();
    if (!r.Success) {
        owner->SetErrorCode(r.Code);
        return false;
    }
    if (r.EndOfData) {
        eod_ = true;
        return true;
    }
    eod_ = false;
    TakeBlock(r.Answer);
    return true;
}

RecordLayout ColRecord::BlockLayout() const {
    if (layout_) return *layout_;
    RecordLayout layout;
    layout.idLen = Owner()->IDLen();
    layout.yearKeep = Owner()->Config()->Yearkeep();
    return layout;
}

bool ColRecord::HoldsWholeRecords(const std::string& block) const {
    if (block.empty()) return true;
    const RecordLayout layout = BlockLayout();
    // A negative ID field describes no record: cutting the block says so.
    if (layout.idFieldWidth < 0) return true;
    return block.size() % static_cast<size_t>(RecordLength(layout)) == 0;
}

// The terminal's blocks hold whole records. Two answers that came back to
// back pass the block check together (the check of two sound frames is 0),
// and their data holds three characters more than whole records (ETX, the
// block check, STX): it would be cut into records at the wrong places. Such
// an answer is a bad frame, asked for again once the line has fallen quiet.
CommandResult ColRecord::RefusedBlock() {
    Owner()->RefuseAnswer();
    return CommandResult{false, code::BadFrame, {}, false};
}

void ColRecord::TakeBlock(const std::string& block) {
    std::vector<RecordFields> records = ParseRecordBlock(block, BlockLayout());
    int32_t i = 0;
    for (RecordFields& f : records) {
        auto item = std::make_shared<RdItem>();
        item->SetID(f.ID);
        item->SetRecordTime(f.RecordTime);
        item->SetRecordDate(f.RecordDate);
        item->SetFunctionKey(f.FunctionKey);
        items_.Add(std::move(item), "Record " + std::to_string(++i));
    }
}

RecordDownload ColRecord::ReadAll(int retries, const BlockCallback& onBlock) {
    RecordDownload download;
    auto take = [&] {
        for (const ItemPtr& item : items_.Items())
            download.records.push_back(
                {item->ID(), item->FunctionKey(), item->RecordDate(), item->RecordTime()});
        return static_cast<size_t>(items_.Count());
    };
    download.outcome =
        internal::RunDownload(*this, retries, onBlock, take, [&] { return Owner()->ErrorCode(); });
    // A download the host stopped is given up: other programs may have the line.
    if (download.outcome.end == DownloadEnd::Stopped) Owner()->EndDialogue();
    return download;
}

}  // namespace kelo
