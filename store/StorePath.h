#pragma once
// Where the store lives unless a path is given: the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), kelo/attendance.db.

#include <string>

namespace kelo::store {

std::string DefaultStorePath();
// Makes the folder the store's file goes in, and those above it: 0700 for the
// default's (private to the user), else 0750 (for a group that reads the
// reports). Folders that exist are left as they are. Raises StoreError.
void MakeStoreFolder(const std::string& path);

}  // namespace kelo::store
