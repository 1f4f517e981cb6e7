/*
 * Keeps the state of page builds and turns it into log lines, a short text and JSON. A failure
 * enters its page in failing_ and the next successful write removes it, so that map holds just the
 * pages failing now. The maps and lastFailure_ are guarded by mutex_, while the two totals are
 * atomics that can be read without it. Log lines are prepared under the lock but handed to log_
 * after it is released, so a slow log does not hold up readers.
 */
#include "http/page_health.h"

#include "base/text/json_text.h"
#include "http/live_status.h"

namespace dedar::http {

using text::jsonText;

namespace {

std::string timesText(std::uint64_t times) { return times == 1 ? "once" : std::to_string(times) + " times"; }

std::string failureText(const std::string& page, PageStep step, const std::string& cause) {
    return page + (step == PageStep::Write ? " not written (" : " not built (") + stepName(step) +
           "): " + cause;
}

}  // namespace

const char* stepName(PageStep step) {
    switch (step) {
        case PageStep::Template:
            return "template";
        case PageStep::Tag:
            return "tag";
        case PageStep::Query:
            return "query";
        case PageStep::Write:
            return "write";
    }
    return "";
}

// Logs only when the page was failing before; an ordinary write just updates the total and the
// time.
void PageHealth::written(const std::string& page, SystemTime at) {
    written_.fetch_add(1, std::memory_order_relaxed);
    std::optional<Failing> ended;
    {
        const std::lock_guard lock(mutex_);
        lastWritten_[page] = at;
        if (const auto found = failing_.find(page); found != failing_.end()) {
            // Moved out before the erase, because the log line needs it after the lock is gone.
            ended = std::move(found->second);
            failing_.erase(found);
        }
    }
    if (ended)
        log_(LogLevel::Info, page + " written again; it had failed " + timesText(ended->times) + " since " +
                                 isoUtc(ended->since) + " (" + stepName(ended->step) + "): " + ended->cause);
}

void PageHealth::failed(const std::string& page, PageStep step, const std::string& cause, SystemTime at) {
    failed_.fetch_add(1, std::memory_order_relaxed);
    std::optional<std::string> line;
    {
        const std::lock_guard lock(mutex_);
        lastFailure_ = Failure{page, std::string(stepName(step)) + ": " + cause, at};
        // Starts at 0 because the increment below counts this failure too. For a page already
        // failing, nothing is inserted and since keeps its first time.
        auto [entry, first] = failing_.try_emplace(page, Failing{at, step, cause, 0});
        Failing& failing = entry->second;
        if (first) {
            line = failureText(page, step, cause);
        } else if (failing.step != step || failing.cause != cause) {
            // Built before the fields are overwritten, as it names the old cause. After three
            // failures with one cause, a new one logs "3 times" for the old, and times goes from 0
            // to 1.
            line = failureText(page, step, cause) + " (before: " + stepName(failing.step) + ": " +
                   failing.cause + ", again, " + timesText(failing.times) + ")";
            failing.step = step;
            failing.cause = cause;
            failing.times = 0;
        }
        ++failing.times;
    }
    if (line) log_(LogLevel::Warn, *line);
}

std::string PageHealth::lastFailureText() const {
    const std::lock_guard lock(mutex_);
    // lastFailure_ outlives a recovery, so the empty map is what silences it here; json still
    // reports it.
    if (failing_.empty() || !lastFailure_) return {};
    return lastFailure_->page + ": " + lastFailure_->error;
}

std::string PageHealth::json() const {
    // The mutex is not recursive: writtenCount and failedCount may be called under it,
    // lastFailureText may not.
    const std::lock_guard lock(mutex_);
    std::string text = "{\"written\":" + std::to_string(writtenCount()) +
                       ",\"failed\":" + std::to_string(failedCount()) + ",\"failing\":[";
    bool first = true;
    for (const auto& [page, failing] : failing_) {
        // A page not written since this object was made has no entry and gets null.
        const auto written = lastWritten_.find(page);
        text += std::string(first ? "" : ",") + "{\"page\":" + jsonText(page) +
                ",\"since\":" + jsonText(isoUtc(failing.since)) + ",\"lastWritten\":" +
                (written == lastWritten_.end() ? std::string("null") : jsonText(isoUtc(written->second))) +
                ",\"error\":" + jsonText(std::string(stepName(failing.step)) + ": " + failing.cause) + "}";
        first = false;
    }
    text += "],\"lastFailure\":";
    if (lastFailure_) {
        text += "{\"page\":" + jsonText(lastFailure_->page) + ",\"error\":" + jsonText(lastFailure_->error) +
                ",\"at\":" + jsonText(isoUtc(lastFailure_->at)) + "}";
    } else {
        text += "null";
    }
    return text + "}";
}

}  // namespace dedar::http
