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

    // The wait before this attempt; the one after it is twice as long.
    std::chrono::milliseconds next() {
        const auto delay = next_;
        next_ = std::min(next_ * 2, kLongest);
        return delay;
    }
    void reset() { next_ = kFirst; }

private:
    std::chrono::milliseconds next_ = kFirst;
};

}  // namespace dedar::link
