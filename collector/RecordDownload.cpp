/*
 * Reads a terminal's records block by block through ColRecord, converting each record's text
 * fields from Latin-1 to UTF-8. The hooks decide whether a failed read is retried and whether to
 * go on after each block.
 */
#include "collector/RecordDownload.h"

#include "common/Conversions.h"
#include "records/ColRecord.h"

namespace kelo::collector {

DownloadedRecords DownloadAllRecords(ColRecord& records, const BlockHooks& hooks) {
    DownloadedRecords out;
    bool ok = records.Read();
    for (int block = 1;; ++block) {
        // failures counts this block's failed reads, so without a retry hook the first failure
        // ends the download "after 0 retries".
        for (int failures = 1; !ok; ++failures) {
            if (!hooks.retry || !hooks.retry(block, failures)) {
                out.failure = "download of block " + std::to_string(block) + " (after " +
                              std::to_string(failures - 1) + " retries)";
                return out;
            }
            ok = records.RetryRead();
        }
        // The end is checked only after a successful read, so complete is set only when the
        // terminal reported it.
        if (records.EOD()) break;
        for (int32_t i = 1; i <= records.Count(); ++i) {
            auto item = records.Item(i);
            out.records.push_back({Latin1ToUtf8(item->ID()), item->FunctionKey(),
                                   Latin1ToUtf8(item->RecordDate()),
                                   Latin1ToUtf8(item->RecordTime())});
        }
        if (hooks.afterBlock && !hooks.afterBlock(block, static_cast<int>(out.records.size()))) {
            out.broken = true;
            return out;
        }
        ok = records.ReadNext();
    }
    out.complete = true;
    return out;
}

}  // namespace kelo::collector
