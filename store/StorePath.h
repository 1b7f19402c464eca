#pragma once
// Where the store lives unless a path is given: the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), kelo/attendance.db.

#include <string>

namespace kelo::store {

std::string DefaultStorePath();
// Makes the folder the store's file goes in. Raises StoreError.
void MakeStoreFolder(const std::string& path);

}  // namespace kelo::store
