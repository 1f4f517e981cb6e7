#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/live_settings.h"

namespace dedar::upload {

// The upload queue ("liste"): page file names waiting for the next upload pass, in the order written,
// no two equal without regard to case. Lives in memory only.
class UploadQueue {
public:
    using ChangeListener = std::function<void(const std::vector<std::string>&)>;

    UploadQueue(const LiveSettings& settings, ChangeListener onChange);

    // Appends the name unless FTP upload is unticked, an entry equal without regard to case waits, or
    // the name is not a bare file name.
    void addeintrag(std::string_view name);

    const std::vector<std::string>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // The first entry, now being sent. Written again before it is removed, it is queued anew at the end
    // then: what was sent may be the older page.
    const std::string& takeFront();
    // The first entry was not sent; it stays first.
    void releaseFront();
    void removeFront();

private:
    const LiveSettings& settings_;
    ChangeListener onChange_;
    std::vector<std::string> entries_;
    std::unordered_set<std::string> waiting_;  // sameTextKey of every entry, so that a name is found at once
    bool sendingFront_ = false;
    bool frontWrittenAgain_ = false;
};

}  // namespace dedar::upload
