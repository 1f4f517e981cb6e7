#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dedar::pages {

// Writes pages on a thread of its own, one after the other in the order given, so that a build goes on
// with its next statements while its pages go to disk. What follows a write (telling the page server and
// the wall screens, queueing the upload) runs on the build's thread, in the order given, when the build
// collects it: a build collects whenever it hands over a page and completes all at its end, so that
// every page of a build is in place and followed up when the build ends, as if written at once.
class PageWriter {
public:
    // Told whether the page is in place; false leaves the previous file as it was.
    using FollowUp = std::function<void(bool written)>;

    PageWriter();
    // Finishes the writes still waiting and removes the pages they replaced; their follow-ups are dropped.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Replaces the file by the bytes atomically (see replacePageFile); then is called with the bytes
    // still in hand, so that the follow-up can pass them on, or, when the write failed, with its cause.
    // Settles the file first: a follow-up finds its own page in place, never a later one.
    void write(std::filesystem::path file, std::string bytes,
               std::function<void(bool written, std::string bytes)> then);
    // Runs the step once every write handed over before it is followed up.
    void after(std::function<void()> step);
    // Returns once every write of the file handed over is followed up (and every one before it), writing
    // what waits itself or waiting for the thread.
    void settle(const std::filesystem::path& file);
    // Waits for every write handed over and runs every follow-up. Writes that the thread has not begun yet
    // are done here, which spares waking the thread and waiting for it.
    void finish();

private:
    struct Job {
        std::optional<std::filesystem::path> file;  // none: a step that only follows the writes before it
        std::string bytes;
        std::function<void(bool written, std::string bytes)> then;
        bool done = false;
        bool written = false;
    };

    void run();
    // Writes the job outside the lock and marks it done; the lock is held before and after.
    void perform(Job& job, std::unique_lock<std::mutex>& lock);
    // Runs the follow-ups of the writes done so far, in order, without waiting.
    void collect();
    // Whether a job of the file is still waiting, being written or waiting for its follow-up; under the
    // lock.
    bool holds(const std::filesystem::path& file) const;
    // While `unfinished` holds (asked under the lock): collects, writes the oldest waiting job itself or
    // waits for the thread.
    void completeWhile(const std::function<bool()>& unfinished);

    std::mutex mutex_;
    std::condition_variable workWaiting_;  // the thread waits for it
    std::condition_variable jobDone_;
    // In the order handed over: the first `taken_` are written or being written, the rest wait; the
    // front ones that are done wait for their follow-up.
    std::deque<Job> jobs_;
    std::size_t taken_ = 0;
    // Pages replaced, left for the thread to remove: that waits for the disk when they were written
    // shortly before, which no build needs to wait for.
    std::deque<std::filesystem::path> replaced_;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace dedar::pages
