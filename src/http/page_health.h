#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/page_step.h"
#include "base/status_observer.h"

namespace dedar::http {

using SystemTime = std::chrono::system_clock::time_point;

// How the pages fare: how many were written and failed, which fail now, the last failure. A failure
// that repeats build after build is named once: a line when it begins, when its cause changes and when
// the page is written again, each saying how often it came. Told on the event thread, read by the HTTP
// server's threads.
class PageHealth {
public:
    using Log = std::function<void(LogLevel level, const std::string& text)>;

    explicit PageHealth(Log log) : log_(std::move(log)) {}

    void written(const std::string& page, SystemTime at);
    void failed(const std::string& page, PageStep step, const std::string& cause, SystemTime at);

    std::uint64_t writtenCount() const { return written_.load(std::memory_order_relaxed); }
    std::uint64_t failedCount() const { return failed_.load(std::memory_order_relaxed); }
    // "<page>: <cause>" of the last failure while a page fails, else empty.
    std::string lastFailureText() const;

    // {"written":N,"failed":N,"failing":[{"page","since","lastWritten","error"}...],
    //  "lastFailure":null|{"page","error","at"}}
    std::string json() const;

private:
    struct Failing {
        SystemTime since;
        PageStep step;
        std::string cause;
        std::uint64_t times = 0;  // since the cause last changed
    };
    struct Failure {
        std::string page;
        std::string error;
        SystemTime at;
    };

    Log log_;
    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::map<std::string, Failing> failing_;
    std::map<std::string, SystemTime> lastWritten_;
    std::optional<Failure> lastFailure_;
};

// "query", "template", "tag", "write".
const char* stepName(PageStep step);

}  // namespace dedar::http
