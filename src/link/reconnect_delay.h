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

    ReconnectDelay() = default;
    // Tests start shorter than a second.
    explicit ReconnectDelay(std::chrono::milliseconds first) : first_(first), next_(first) {}

    // The wait before this attempt; the one after it is twice as long.
    std::chrono::milliseconds next() {
        const auto delay = next_;
        next_ = std::min(next_ * 2, kLongest);
        return delay;
    }
    void reset() { next_ = first_; }

private:
    std::chrono::milliseconds first_ = kFirst;
    std::chrono::milliseconds next_ = kFirst;
};

}  // namespace dedar::link
