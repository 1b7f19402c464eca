#pragma once
// A store named the way `kelo collect --store` names one: a path (or
// "sqlite://PATH") for SQLite. A server URL needs its backend in the build.

#include <memory>
#include <string>

#include "StoreBackend.h"

namespace kelo::soak {

// Raises store::StoreError when the store cannot be opened or no backend
// of this build takes the URL.
std::unique_ptr<store::StoreBackend> OpenStore(const std::string& url);

}  // namespace kelo::soak
