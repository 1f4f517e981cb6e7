#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace dedar::shell {

// Carries texts from other threads to the event thread when only the latest one matters: while one
// delivery is on its way, newer texts replace the one it will take.
class LatestText {
public:
    // Keeps the text; true when no delivery is on its way, so the caller must schedule one.
    bool put(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        return !std::exchange(pending_, true);
    }
    // The text to show, for the delivery.
    std::string take() {
        std::lock_guard lock(mutex_);
        pending_ = false;
        return std::move(text_);
    }

private:
    std::mutex mutex_;
    std::string text_;
    bool pending_ = false;
};

}  // namespace dedar::shell
