#pragma once
// A full disk for the test's own process: no file may grow past a mark.

#include <csignal>

#include <sys/resource.h>

namespace kelo::manager::test {

// While it lives, no file may grow past `bytes`, as on a full disk: a write
// that crosses the mark writes what fits, the next one fails.
class DiskFullAt {
  public:
    explicit DiskFullAt(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAt() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    DiskFullAt(const DiskFullAt&) = delete;
    DiskFullAt& operator=(const DiskFullAt&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace kelo::manager::test
