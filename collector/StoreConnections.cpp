#include "collector/StoreConnections.h"

namespace kelo::collector {

StoreConnections::StoreConnections(std::string where, store::StoreOptions options)
    : where_(std::move(where)), options_(options) {}

std::unique_ptr<store::StoreBackend> StoreConnections::Take() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            auto connection = std::move(free_.back());
            free_.pop_back();
            return connection;
        }
    }
    return store::OpenStore(where_, store::StoreAccess::ReadWrite, options_);
}

void StoreConnections::Give(std::unique_ptr<store::StoreBackend> connection) {
    if (!connection) return;
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(connection));
}

}  // namespace kelo::collector
