#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace dedar {

// A thread of its own that runs jobs one after the other, in the order given, so that long work (a page
// build and the database session it uses) never holds up the thread that gives it. Each job's outcome goes
// back through `post`, which hands a call to the giving thread's event loop; outcomes arrive in the order
// of the jobs. Stopping it (or destroying it) asks the running job to stop (see stopRequested), drops the
// jobs that wait and their outcomes, and joins.
class WorkThread {
public:
    using Post = std::function<void(std::function<void()>)>;
    // Called on the giving thread with the job's exception, or none when it returned.
    using Done = std::function<void(std::exception_ptr)>;

    explicit WorkThread(Post post);
    ~WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    void run(std::function<void()> job, Done done);
    // Returns once the thread has ended; no job runs after it.
    void stop();
    // Asked by a running job between its steps: once it holds, the job ends early.
    bool stopRequested() const { return thread_.get_stop_token().stop_requested(); }
    // Whether the calling thread is this one.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop(const std::stop_token& stop);

    Post post_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::pair<std::function<void()>, Done>> jobs_;
    std::jthread thread_;  // last: starts once everything above is made
};

}  // namespace dedar
