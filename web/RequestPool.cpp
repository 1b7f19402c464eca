/*
 * Runs httplib's connection jobs on a fixed set of worker threads, fed from one deque guarded by
 * one mutex. enqueue blocks the caller while maxQueued jobs are waiting, and each worker that
 * takes a job wakes one blocked caller through placeFree_. shutdown sets stopping_, wakes both
 * sides and joins the workers.
 */
#include "web/RequestPool.h"

namespace kelo::web {

RequestPool::RequestPool(size_t threads, size_t maxQueued) : maxQueued_(maxQueued) {
    // The workers start here. They use the mutex, the queue and the flag, and all of these are
    // constructed before the body runs.
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

RequestPool::~RequestPool() {
    shutdown();
}

void RequestPool::enqueue(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    // stopping_ also releases a waiting caller, so shutdown cannot hang on a full queue.
    placeFree_.wait(lock, [this] { return jobs_.size() < maxQueued_ || stopping_; });
    jobs_.push_back(std::move(job));
    jobReady_.notify_one();
}

void RequestPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Once the pool has stopped and its threads are joined, a later call (the destructor's)
        // does nothing.
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    jobReady_.notify_all();
    placeFree_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

// The jobs queued before the shutdown still run: each holds a connection
// that it closes.
void RequestPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            // A worker exits only when stopping_ is set and the queue is empty, so the jobs
            // already queued run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            placeFree_.notify_one();
        }
        // The job runs outside the lock, so other workers and enqueue are not held up by it.
        job();
    }
}

}  // namespace kelo::web
