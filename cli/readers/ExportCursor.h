#pragma once
// `kelo export --since-cursor FILE`: each clocking once across runs. The
// cursor file holds the place in the store's push order after the last
// clocking exported (a possible repeat comes once kept, Outbox.h); it moves
// only after the output file is on disk (synced and renamed into place),
// and is itself replaced in one step. A run that stops between the two
// exports the same clockings again: an importer knows them by their id.
// A file from before possible repeats waited for review (its first line
// "kelo export cursor 1") exported them with the rest up to its place.

#include <string>

#include "readers/StoreReports.h"
#include "store/Outbox.h"
#include "store/StoreBackend.h"

namespace kelo::cli {

// {0, 0} when the file does not exist yet; raises UsageError for a file
// that is not a cursor, FileError for one that cannot be read.
store::OutboxCursor ReadExportCursor(const std::string& path);
void WriteExportCursor(const std::string& path, const store::OutboxCursor& cursor);

// Writes the clockings past the cursor to `outPath` (a new file), each with
// its card's holder on its day, then moves the cursor; the number written.
size_t ExportSinceCursor(store::StoreBackend& store, const std::string& cursorPath,
                         const std::string& outPath, ExportFormat format,
                         const attendance::CardHolders& holders);

}  // namespace kelo::cli
