#pragma once
// The server's threads: a fixed number, and a bounded queue of connections
// waiting for one. When the queue is full the accepting thread waits for a
// free place, so that further connections wait in the kernel's listen
// backlog instead of in memory.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelo::web {

class RequestPool final : public httplib::TaskQueue {
  public:
    RequestPool(size_t threads, size_t maxQueued);
    ~RequestPool() override;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

  private:
    void Work();

    size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable placeFree_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelo::web
