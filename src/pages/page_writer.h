#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace dedar::pages {

// Writes pages on a thread of its own, one after the other in the order given, so that a build goes on
// with its next statements while the last page goes to disk. What follows a write (telling the page
// server and the wall screens, queueing the upload) runs on the build's thread, in the order given, when
// the build collects it: a build collects whenever it hands over a page and waits for all at its end, so
// that every page of a build is in place and followed up when the build ends, as if written at once.
class PageWriter {
public:
    // Told whether the page is in place; false leaves the previous file as it was.
    using FollowUp = std::function<void(bool written)>;

    PageWriter();
    // Finishes the writes still waiting; their follow-ups are dropped.
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Replaces the file by the bytes atomically (see replacePageFile); then is called with the bytes
    // still in hand, so that the follow-up can pass them on. Collects what is done first and waits for a
    // write of the same file still under way: a follow-up finds its own page in place, never a later one.
    void write(std::filesystem::path file, std::string bytes,
               std::function<void(bool written, std::string bytes)> then);
    // Runs the step once every write handed over before it is followed up.
    void after(std::function<void()> step);
    // Waits until no write of the file is waiting or under way, then collects.
    void settle(const std::filesystem::path& file);
    // Waits for every write handed over and runs every follow-up.
    void finish();

private:
    struct Job {
        std::optional<std::filesystem::path> file;  // none: a step that only follows the writes before it
        std::string bytes;
        std::function<void(bool written, std::string bytes)> then;
        bool written = false;
    };

    void run();
    // Runs the follow-ups of the writes done so far, in order, without waiting.
    void collect();
    bool pending(const std::filesystem::path& file) const;  // under the lock

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;  // handed over, not yet taken by the thread
    std::optional<std::filesystem::path> underWay_;
    bool busy_ = false;     // the thread holds a job
    std::deque<Job> done_;  // written or failed, follow-up not yet run
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace dedar::pages
