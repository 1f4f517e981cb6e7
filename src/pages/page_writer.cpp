#include "pages/page_writer.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "pages/page_file.h"

namespace dedar::pages {

namespace {

constexpr std::size_t kMostWaiting = 64;

}  // namespace

PageWriter::PageWriter() : thread_([this] { run(); }) {}

PageWriter::~PageWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workWaiting_.notify_all();
    thread_.join();
}

void PageWriter::write(std::filesystem::path file, std::string bytes,
                       std::function<void(bool written, std::string bytes)> then) {
    // Nothing overtakes a write of the same file, so that its follow-up finds its own page in place.
    settle(file);
    std::unique_lock lock(mutex_);
    jobs_.push_back({std::move(file), std::move(bytes), std::move(then)});
    const std::size_t waiting = jobs_.size() - taken_;
    // A page that waits alone is woken for only once the build hands over another: most builds write a
    // single page, which the build's end then writes without a thread to wake and wait for.
    if (waiting > 1) workWaiting_.notify_all();
    // A build that outruns the disk writes pages itself rather than holding ever more of them.
    if (waiting > kMostWaiting) perform(jobs_[taken_], lock);
}

void PageWriter::after(std::function<void()> step) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::nullopt, {}, [step = std::move(step)](bool, const std::string&) { step(); }});
    }
}

void PageWriter::perform(Job& job, std::unique_lock<std::mutex>& lock) {
    ++taken_;
    lock.unlock();
    std::optional<std::filesystem::path> replaced;
    if (job.file) {
        try {
            replaced = replacePageFile(*job.file, job.bytes);
            job.written = true;
        } catch (const std::exception& e) {
            // the page keeps its previous content; the follow-up hears why
            job.bytes = e.what();
        }
    }
    lock.lock();
    job.done = true;
    jobDone_.notify_all();
    if (replaced) {
        replaced_.push_back(std::move(*replaced));
        workWaiting_.notify_all();
    }
}

void PageWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workWaiting_.wait(lock, [this] { return stopping_ || taken_ < jobs_.size() || !replaced_.empty(); });
        if (taken_ < jobs_.size()) {
            perform(jobs_[taken_], lock);
        } else if (!replaced_.empty()) {
            const std::filesystem::path file = std::move(replaced_.front());
            replaced_.pop_front();
            lock.unlock();
            std::error_code ignored;  // a page left behind is served by nobody and harms nothing
            std::filesystem::remove(file, ignored);
            lock.lock();
        } else {
            return;
        }
    }
}

void PageWriter::collect() {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            if (jobs_.empty() || !jobs_.front().done) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            --taken_;
        }
        try {
            job.then(job.written, std::move(job.bytes));
        } catch (const std::exception&) {
            // Page makers drop what fails after a page is written; so does the follow-up of a page.
        }
    }
}

bool PageWriter::holds(const std::filesystem::path& file) const {
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.file == file; });
}

void PageWriter::settle(const std::filesystem::path& file) {
    completeWhile([&] { return holds(file); });
}

void PageWriter::finish() {
    completeWhile([this] { return !jobs_.empty(); });
}

void PageWriter::completeWhile(const std::function<bool()>& unfinished) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!unfinished()) break;
            // The thread is not woken for a page that waits alone, and the caller would wait anyway.
            if (!jobs_.front().done) {
                if (taken_ < jobs_.size())
                    perform(jobs_[taken_], lock);
                else
                    jobDone_.wait(lock);
            }
        }
        collect();
    }
    collect();
}

}  // namespace dedar::pages
