/*
 * Keeps the upload's failure record behind one mutex and turns it into log lines and a JSON
 * status. failed() starts or extends a run of equal errors, and passEnded() closes the run on
 * success. Both build their line under the lock but log it after release, so a slow log does not
 * hold up json().
 */
#include "http/ftp_health.h"

#include "base/text/json_text.h"
#include "http/live_status.h"

namespace dedar::http {

using text::jsonText;

void FtpHealth::failed(const std::string& step, const std::string& cause, SystemTime at) {
    failures_.fetch_add(1, std::memory_order_relaxed);
    const std::string error = step + ": " + cause;
    std::optional<std::string> line;
    {
        const std::lock_guard lock(mutex_);
        lastFailure_ = {error, at};
        // Step and cause are compared together. After A, A, B the third call logs B with "before:
        // A, again, 2 times", and the count restarts at 1.
        if (failingCause_ != error) {
            line = "upload failed at " + error;
            if (!failingCause_.empty())
                line = *line + " (before: " + failingCause_ + ", again, " + std::to_string(failingTimes_) +
                       " times)";
            failingCause_ = error;
            failingTimes_ = 0;
        }
        ++failingTimes_;
    }
    if (line) log_(LogLevel::Warn, *line);
}

void FtpHealth::passEnded(bool succeeded, SystemTime at) {
    std::optional<std::string> line;
    {
        const std::lock_guard lock(mutex_);
        // Failed passes set this too; success ends the run but leaves lastFailure_ for json() to
        // report.
        lastPass_ = at;
        if (succeeded && !failingCause_.empty()) {
            line = "upload works again; it had failed " + std::to_string(failingTimes_) + " times at " +
                   failingCause_;
            failingCause_.clear();
            failingTimes_ = 0;
        }
    }
    if (line) log_(LogLevel::Info, *line);
}

std::string FtpHealth::json() const {
    const std::lock_guard lock(mutex_);
    return std::string("{\"enabled\":") + (enabled_.load(std::memory_order_relaxed) ? "true" : "false") +
           ",\"waiting\":" + std::to_string(waiting_.load(std::memory_order_relaxed)) +
           ",\"lastPass\":" + (lastPass_ ? jsonText(isoUtc(*lastPass_)) : std::string("null")) +
           ",\"lastFailure\":" +
           (lastFailure_ ? "{\"error\":" + jsonText(lastFailure_->first) +
                               ",\"at\":" + jsonText(isoUtc(lastFailure_->second)) + "}"
                         : std::string("null")) +
           "}";
}

}  // namespace dedar::http
