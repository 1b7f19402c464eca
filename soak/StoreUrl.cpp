#include "StoreUrl.h"

#include "SqliteStore.h"

namespace kelo::soak {

std::unique_ptr<store::StoreBackend> OpenStore(const std::string& url) {
    const std::string sqlite = "sqlite://";
    if (url.rfind(sqlite, 0) == 0) return std::make_unique<store::SqliteStore>(url.substr(7));
    if (url.find("://") != std::string::npos)
        throw store::StoreError("no store backend in this build takes " + url);
    return std::make_unique<store::SqliteStore>(url);
}

}  // namespace kelo::soak
