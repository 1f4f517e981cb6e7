#include "pages/page_writer.h"

#include <exception>
#include <utility>

#include "pages/page_file.h"

namespace dedar::pages {

PageWriter::PageWriter() : thread_([this] { run(); }) {}

PageWriter::~PageWriter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PageWriter::write(std::filesystem::path file, std::string bytes,
                       std::function<void(bool written, std::string bytes)> then) {
    // Nothing overtakes a write of the same file, so that its follow-up finds its own page in place.
    settle(file);
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(file), std::move(bytes), std::move(then)});
    }
    changed_.notify_all();
}

void PageWriter::after(std::function<void()> step) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back({std::nullopt, {}, [step = std::move(step)](bool, std::string) { step(); }});
    }
    changed_.notify_all();
}

void PageWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        underWay_ = job.file;
        lock.unlock();
        if (job.file) {
            try {
                replacePageFile(*job.file, job.bytes);
                job.written = true;
            } catch (const std::exception&) {
                // the page keeps its previous content; the follow-up hears of it
            }
        }
        lock.lock();
        busy_ = false;
        underWay_.reset();
        done_.push_back(std::move(job));
        changed_.notify_all();
    }
}

void PageWriter::collect() {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            if (done_.empty()) return;
            job = std::move(done_.front());
            done_.pop_front();
        }
        try {
            job.then(job.written, std::move(job.bytes));
        } catch (const std::exception&) {
            // Page makers drop what fails after a page is written; so does the follow-up of a page.
        }
    }
}

bool PageWriter::pending(const std::filesystem::path& file) const {
    if (underWay_ == file) return true;
    for (const Job& job : waiting_)
        if (job.file == file) return true;
    return false;
}

void PageWriter::settle(const std::filesystem::path& file) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !pending(file); });
    }
    collect();
}

void PageWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
    }
    collect();
}

}  // namespace dedar::pages
