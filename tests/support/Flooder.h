#pragma once
// A far end that never stops talking: on its own thread it writes the same
// bytes to a descriptor as fast as the other side takes them, and reads and
// drops whatever the other side sends, until it is destroyed.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace kelo::test {

class Flooder {
  public:
    // `fd` stays the caller's; it must outlive the flooder.
    Flooder(int fd, std::string bytes);
    ~Flooder();
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    // Bytes written so far.
    size_t Sent() const { return sent_.load(); }

  private:
    void Run();

    int fd_;
    std::string bytes_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

}  // namespace kelo::test
