#pragma once
// The SQLite store's file on the disk. Attendance data is personal: a new
// store is readable by its owner and group only (0640; 0600 in the user's
// own data folder, which is made 0700), however wide the umask. A path that
// someone else could have prepared is refused with the reason: a symbolic
// link (give the real path), anything but a regular file, or a file in a
// folder every user may write to that another user owns (they could read
// or change the clockings, or swap the file).

#include <string>

namespace kelo::store {

// Whether a file is at `path`, once it passed the checks above. Raises
// StoreError.
bool CheckStoreFile(const std::string& path);

// Makes an empty store file at `path` (an empty file is an empty SQLite
// database), never through a link. Raises StoreError.
void CreateStoreFile(const std::string& path);

// The mode a new file beside the store gets (the claims of terminals): the
// store's own, without execute bits.
unsigned StoreFileMode(const std::string& path);

}  // namespace kelo::store
