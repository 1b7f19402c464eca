#pragma once
// The store connections of one round. A line takes one and gives it back
// when it is done, for the next line and, last, for the round's figures:
// a round opens no more connections than it runs lines at once, and one
// when it runs one line. A connection that failed is not given back: the
// next taker opens a fresh one (a server restarted, a standby promoted).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/OpenStore.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

class StoreConnections {
  public:
    // Opens one connection; raises StoreError.
    using Open = std::function<std::unique_ptr<store::StoreBackend>()>;
    explicit StoreConnections(Open open);
    // `where` as --store gives it ("" the default file), opened read-write.
    StoreConnections(const std::string& where, store::StoreOptions options);

    // A free connection, or a new one. Raises StoreError.
    std::unique_ptr<store::StoreBackend> Take();
    // Back for the next taker; null is ignored.
    void Give(std::unique_ptr<store::StoreBackend> connection);

  private:
    Open open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<store::StoreBackend>> free_;
};

}  // namespace kelo::collector
