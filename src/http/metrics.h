#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace dedar::http {

class EventBroadcaster;
class FtpHealth;
class LiveStatus;
class PageHealth;

// Answers of the page server by status code. Counted on the server's threads with relaxed atomics, so
// that counting costs a request next to nothing.
class HttpCounts {
public:
    void count(int code) {
        if (code >= 100 && code < kCodes) counts_[code].fetch_add(1, std::memory_order_relaxed);
    }
    std::uint64_t of(int code) const { return counts_[code].load(std::memory_order_relaxed); }

    static constexpr int kCodes = 600;

private:
    std::array<std::atomic<std::uint64_t>, kCodes> counts_{};
};

// How long page builds take, in the buckets of a Prometheus histogram.
class BuildTimes {
public:
    static constexpr std::array<double, 11> kBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    void observe(std::chrono::duration<double> took);

    std::uint64_t bucket(std::size_t index) const { return buckets_[index].load(std::memory_order_relaxed); }
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    double sum() const { return static_cast<double>(sumMicros_.load(std::memory_order_relaxed)) / 1e6; }

private:
    std::array<std::atomic<std::uint64_t>, kBounds.size()> buckets_{};
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> sumMicros_{0};
};

// What /.dedar/metrics tells.
struct MetricsSources {
    const LiveStatus& status;
    const PageHealth& pages;
    const BuildTimes& builds;
    const EventBroadcaster& events;
    const FtpHealth& ftp;
    const HttpCounts& http;
};

// The Prometheus text format 0.0.4, with HELP and TYPE for every metric.
std::string metricsText(const MetricsSources& sources);

}  // namespace dedar::http
