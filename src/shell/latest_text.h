#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dedar::shell {

// Carries texts from other threads to the event thread when only the latest one matters. A delivery,
// once scheduled, stays scheduled for as long as it keeps finding new texts, so that a stream of texts
// costs the event thread one delivery per round, not one per text.
class LatestText {
public:
    // Keeps the text; true when no delivery is scheduled, so the caller must schedule one.
    bool put(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        fresh_ = true;
        return !std::exchange(scheduled_, true);
    }
    // For the delivery: the newest text, or nothing when none came since the last take, which ends the
    // delivery (the next put schedules a new one).
    std::optional<std::string> take() {
        std::lock_guard lock(mutex_);
        if (!std::exchange(fresh_, false)) {
            scheduled_ = false;
            return std::nullopt;
        }
        return std::move(text_);
    }

private:
    std::mutex mutex_;
    std::string text_;
    bool fresh_ = false;
    bool scheduled_ = false;
};

}  // namespace dedar::shell
