#include "records/UfmtData.h"

#include "link/KeloControl.h"
#include "records/internal/DownloadLoop.h"

namespace kelo {

void UfmtData::Break() {
    data_.clear();
    Owner()->Reset();  // whatever the terminal says, the download is over
    Owner()->EndDialogue();
}

bool UfmtData::Read() {
    eod_ = false;
    auto owner = Owner();
    // The download holds the line from here to its end or failure.
    owner->BeginDialogue();
    CommandResult r = owner->SendCommand("L", "");
    if (!r.Success) {
        owner->EndDialogue();
        owner->SetErrorCode(r.Code);
        data_.clear();
        return false;
    }
    data_ = std::move(r.Answer);
    return true;
}

bool UfmtData::ReadNext() {
    return ReadBlock(">");
}

bool UfmtData::RetryRead() {
    return ReadBlock("&");
}

bool UfmtData::ReadBlock(const char* letter) {
    auto owner = Owner();
    owner->BeginDialogue();  // a retry after a failure holds the line again
    CommandResult r = owner->SendCommand(letter, "");
    if (!r.Success) {
        owner->EndDialogue();
        owner->SetErrorCode(r.Code);
        data_.clear();
        return false;
    }
    if (r.EndOfData) {
        eod_ = true;
        data_.clear();
        owner->Reset();  // leaves the terminal's download state behind
        owner->EndDialogue();
        return true;
    }
    data_ = std::move(r.Answer);
    return true;
}

RawDownload UfmtData::ReadAll(int retries, const BlockCallback& onBlock) {
    RawDownload download;
    auto take = [&] {
        download.blocks.push_back(data_);
        return data_.size();
    };
    download.outcome =
        internal::RunDownload(*this, retries, onBlock, take, [&] { return Owner()->ErrorCode(); });
    if (!download.outcome.Complete()) Break();
    return download;
}

}  // namespace kelo
