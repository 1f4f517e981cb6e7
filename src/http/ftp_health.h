#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/status_observer.h"

namespace dedar::http {

// How the upload fares: whether it is switched on, how many pages wait, the last pass, the last failure.
// A failure that repeats pass after pass is logged once: when it begins, when its cause changes and when
// a pass succeeds again, each saying how often it came. Told on the event thread, read by the HTTP
// server's threads.
class FtpHealth {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using Log = std::function<void(LogLevel level, const std::string& text)>;

    explicit FtpHealth(Log log) : log_(std::move(log)) {}

    void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    void setWaiting(std::size_t pages) { waiting_.store(pages, std::memory_order_relaxed); }
    void uploaded() { uploads_.fetch_add(1, std::memory_order_relaxed); }
    // A step of a pass failed ("connect to host:21", "store 1.html"); the pass ends.
    void failed(const std::string& step, const std::string& cause, SystemTime at);
    // A pass ended, after a failure or not.
    void passEnded(bool succeeded, SystemTime at);

    std::uint64_t uploads() const { return uploads_.load(std::memory_order_relaxed); }
    std::uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

    // {"enabled":bool,"waiting":N,"lastPass":ISO|null,"lastFailure":null|{"error","at"}}
    std::string json() const;

private:
    Log log_;
    std::atomic<bool> enabled_{false};
    std::atomic<std::size_t> waiting_{0};
    std::atomic<std::uint64_t> uploads_{0};
    std::atomic<std::uint64_t> failures_{0};
    mutable std::mutex mutex_;
    std::optional<SystemTime> lastPass_;
    std::optional<std::pair<std::string, SystemTime>> lastFailure_;
    std::string failingCause_;        // of the passes failing now; empty while they succeed
    std::uint64_t failingTimes_ = 0;  // passes failed with it
};

}  // namespace dedar::http
