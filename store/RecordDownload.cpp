/*
 * Reads every record a terminal holds through ColRecord, block by block, retrying a failed read,
 * and converts each record's Latin-1 text to UTF-8.
 */
#include "RecordDownload.h"

#include "common/Conversions.h"
#include "records/ColRecord.h"

namespace kelo::store {

std::optional<std::vector<TerminalRecord>> DownloadAllRecords(
    ColRecord& records, int retries, const std::function<void(int block)>& onBlock,
    std::string* failure) {
    std::vector<TerminalRecord> all;
    bool ok = records.Read();
    for (int block = 1;; ++block) {
        // A failed block is asked for again up to `retries` times; with retries 0 the first
        // failure ends the download, reported as after 0 retries.
        for (int retry = 0; !ok; ++retry) {
            if (retry == retries) {
                if (failure)
                    *failure = "download of block " + std::to_string(block) + " (after " +
                               std::to_string(retry) + " retries)";
                return std::nullopt;
            }
            ok = records.RetryRead();
        }
        // The read that reports end of data adds no records and gets no onBlock call.
        if (records.EOD()) break;
        for (int32_t i = 1; i <= records.Count(); ++i) {
            auto item = records.Item(i);
            all.push_back({Latin1ToUtf8(item->ID()), item->FunctionKey(),
                           Latin1ToUtf8(item->RecordDate()), Latin1ToUtf8(item->RecordTime())});
        }
        if (onBlock) onBlock(block);
        ok = records.ReadNext();
    }
    return all;
}

}  // namespace kelo::store
