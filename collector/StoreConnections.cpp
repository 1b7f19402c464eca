/*
 * Pools store connections behind a mutex: Take reuses the connection given back last or opens a
 * new one through the Open function, and Give returns one to the pool.
 */
#include "collector/StoreConnections.h"

namespace kelo::collector {

StoreConnections::StoreConnections(Open open) : open_(std::move(open)) {}

StoreConnections::StoreConnections(const std::string& where, store::StoreOptions options)
    : StoreConnections([where, options] {
          return store::OpenStore(where, store::StoreAccess::ReadWrite, options);
      }) {}

std::unique_ptr<store::StoreBackend> StoreConnections::Take() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            auto connection = std::move(free_.back());
            free_.pop_back();
            return connection;
        }
    }
    // The open runs outside the lock, so a slow connect does not hold up other lines taking or
    // giving connections.
    return open_();
}

void StoreConnections::Give(std::unique_ptr<store::StoreBackend> connection) {
    if (!connection) return;
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(connection));
}

}  // namespace kelo::collector
