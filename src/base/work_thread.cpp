/*
 * Runs queued jobs on one thread: run puts a job and its callback into the queue under the mutex,
 * and loop takes them out in order and posts the outcome.
 */
#include "base/work_thread.h"

namespace dedar {

WorkThread::WorkThread(Post post)
    : post_(std::move(post)), thread_([this](const std::stop_token& stop) { loop(stop); }) {}

WorkThread::~WorkThread() { stop(); }

void WorkThread::stop() {
    thread_.request_stop();
    // A job must not call stop, since a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
}

void WorkThread::run(std::function<void()> job, Done done) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.emplace_back(std::move(job), std::move(done));
    }
    wake_.notify_one();
}

void WorkThread::loop(const std::stop_token& stop) {
    while (true) {
        std::pair<std::function<void()>, Done> next;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            next = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock, so run can queue more meanwhile. An exception leaving the
        // thread function would end the program, so it is kept for the callback.
        std::exception_ptr failure;
        try {
            next.first();
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop.stop_requested()) return;
        if (next.second) post_([done = std::move(next.second), failure] { done(failure); });
    }
}

}  // namespace dedar
