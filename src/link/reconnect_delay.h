#pragma once

#include <algorithm>
#include <chrono>

namespace dedar::link {

// The wait before the next connection attempt: 1 s after the first failure, doubling up to 30 s, and from
// 1 s again once a connection succeeded.
class ReconnectDelay {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{30000};

    // Tests shorten the first wait; the waits still double up to the longest.
    explicit ReconnectDelay(std::chrono::milliseconds first = kFirst,
                            std::chrono::milliseconds longest = kLongest)
        : first_(first), longest_(longest), next_(first) {}

    // The wait before this attempt; the one after it is twice as long.
    std::chrono::milliseconds next() {
        const auto delay = next_;
        next_ = std::min(next_ * 2, longest_);
        return delay;
    }
    void reset() { next_ = first_; }

private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds next_;
};

}  // namespace dedar::link
