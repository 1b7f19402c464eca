/*
 * Keeps a file-backed cursor so that "kelo export --since-cursor" writes each clocking once across
 * runs. ReadExportCursor parses the file's two positions, or starts from zero when the file is
 * missing. ExportSinceCursor reads the store in pieces past the cursor and writes them to a new
 * output file. Only then does WriteExportCursor replace the cursor with the new place.
 */
#include "readers/ExportCursor.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "shared/OutputFile.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

constexpr const char* kHeader = "kelo export cursor 2";
// Its place only: every clocking up to it was exported.
constexpr const char* kHeaderBeforeHolds = "kelo export cursor 1";
// Clockings are fetched from the store this many at a time.
constexpr size_t kPiece = 10000;

}  // namespace

store::OutboxCursor ReadExportCursor(const std::string& path) {
    struct stat st {};
    // Only a missing file means starting from the first clocking. Any other lstat failure falls
    // through to ReadRegularFile, which reports it.
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    const std::string text = ReadRegularFile(path, 4096);
    std::istringstream in(text);
    std::string header;
    store::OutboxCursor cursor;
    auto place = [&in](store::OutboxPosition& p) {
        return static_cast<bool>(in >> p.sequence >> p.position) && p.sequence >= 0 &&
               p.position >= 0;
    };
    bool read = std::getline(in, header) && place(cursor.at);
    // A version-1 file holds one position, and repeats are taken as sent up to that same place.
    if (read && header == kHeaderBeforeHolds)
        cursor.repeatsSentTo = cursor.at;
    else
        read = read && header == kHeader && place(cursor.repeatsSentTo);
    std::string rest;
    // A negative or missing number, a wrong header or anything left over after the expected
    // numbers makes the file "not a cursor".
    if (!read || (in >> rest))
        throw UsageError("--since-cursor: " + path +
                         " is not a cursor kelo export wrote (give a new file to start from the "
                         "first clocking)");
    return cursor;
}

void WriteExportCursor(const std::string& path, const store::OutboxCursor& cursor) {
    auto line = [](const store::OutboxPosition& p) {
        return std::to_string(p.sequence) + " " + std::to_string(p.position) + "\n";
    };
    OutputFile(path, false)
        .Commit(std::string(kHeader) + "\n" + line(cursor.at) + line(cursor.repeatsSentTo));
}

size_t ExportSinceCursor(store::StoreBackend& store, const std::string& cursorPath,
                         const std::string& outPath, ExportFormat format,
                         const attendance::CardHolders& holders) {
    // Standard output is refused because the cursor may only move once the output has been
    // committed to a file.
    if (outPath.empty() || outPath == "-")
        throw UsageError(
            "--since-cursor needs --out FILE: the cursor moves only once the output is on disk");
    struct stat st {};
    if (lstat(outPath.c_str(), &st) == 0)
        throw UsageError("--out " + outPath +
                         " exists: the last export was not taken away yet (with --since-cursor "
                         "each export goes to a new file)");
    store::OutboxCursor cursor = ReadExportCursor(cursorPath);
    std::vector<store::StoredClocking> rows;
    for (;;) {
        const auto piece = store.ClockingsAfter(cursor, kPiece);
        for (const store::OutboxClocking& c : piece) rows.push_back(c.clocking);
        if (piece.empty()) break;
        // The cursor moves to the last clocking of each piece. A piece shorter than kPiece is the
        // last one, which saves an empty query at the end.
        cursor.at = piece.back().at;
        if (piece.size() < kPiece) break;
    }
    // The output is committed before the cursor is written. A stop between the two leaves the old
    // cursor, and the next run exports the same clockings again.
    OutputFile(outPath, false).Commit(FormatExport(format, rows, holders));
    WriteExportCursor(cursorPath, cursor);
    return rows.size();
}

}  // namespace kelo::cli
