#include "readers/ExportCursor.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "shared/OutputFile.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

constexpr const char* kHeader = "kelo export cursor 1";
constexpr size_t kPiece = 10000;

}  // namespace

store::OutboxPosition ReadExportCursor(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    const std::string text = ReadRegularFile(path, 4096);
    std::istringstream in(text);
    std::string header;
    store::OutboxPosition cursor;
    std::string rest;
    if (!std::getline(in, header) || header != kHeader ||
        !(in >> cursor.sequence >> cursor.position) || cursor.sequence < 0 || cursor.position < 0 ||
        (in >> rest))
        throw UsageError("--since-cursor: " + path +
                         " is not a cursor kelo export wrote (give a new file to start from the "
                         "first clocking)");
    return cursor;
}

void WriteExportCursor(const std::string& path, const store::OutboxPosition& cursor) {
    OutputFile(path, false)
        .Commit(std::string(kHeader) + "\n" + std::to_string(cursor.sequence) + " " +
                std::to_string(cursor.position) + "\n");
}

size_t ExportSinceCursor(store::StoreBackend& store, const std::string& cursorPath,
                         const std::string& outPath, ExportFormat format,
                         const attendance::CardHolders& holders) {
    if (outPath.empty() || outPath == "-")
        throw UsageError(
            "--since-cursor needs --out FILE: the cursor moves only once the output is on disk");
    struct stat st {};
    if (lstat(outPath.c_str(), &st) == 0)
        throw UsageError("--out " + outPath +
                         " exists: the last export was not taken away yet (with --since-cursor "
                         "each export goes to a new file)");
    store::OutboxPosition cursor = ReadExportCursor(cursorPath);
    std::vector<store::StoredClocking> rows;
    for (;;) {
        const auto piece = store.ClockingsAfter(cursor, kPiece);
        for (const store::OutboxClocking& c : piece) rows.push_back(c.clocking);
        if (piece.empty()) break;
        cursor = piece.back().at;
        if (piece.size() < kPiece) break;
    }
    OutputFile(outPath, false).Commit(FormatExport(format, rows, holders));
    WriteExportCursor(cursorPath, cursor);
    return rows.size();
}

}  // namespace kelo::cli
