#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/status_observer.h"

namespace dedar::shell {

// Headless mode's view, a log an administrator reads: one line per event,
// "2026-12-17 14:02:46.123 WARN pages: 1.html not built (query): <cause>", texts in UTF-8. Under the
// system journal the time gives way to the journal's priority prefix ("<4>WARN pages: ..."). Window
// controls (the connect button, the status panel, the labels) leave no line; the upload queue is logged
// as what changed. Control bytes in a text are shown escaped (\r, \n, \t, \x1b), so that every line is
// one line.
class HeadlessReporter : public StatusObserver {
public:
    enum class Stamp { LocalTime, JournalPriority };
    using Now = std::function<std::chrono::system_clock::time_point()>;

    explicit HeadlessReporter(std::ostream& out = std::cerr, Stamp stamp = Stamp::LocalTime,
                              Now now = std::chrono::system_clock::now)
        : out_(out), stamp_(stamp), now_(std::move(now)) {}

    void statusPanelChanged(const std::string&) override {}
    void httpLabelChanged(const std::string&) override {}
    void ftpLabelChanged(const std::string&) override {}
    void queueChanged(const std::vector<std::string>& entries) override;
    void connectButtonEnabled(bool) override {}
    void errorRaised(std::string_view about, const std::string& message) override;
    void linkReported(const std::string& text) override;
    void logged(LogLevel level, std::string_view about, const std::string& text) override;

private:
    std::ostream& out_;
    const Stamp stamp_;
    const Now now_;
    std::mutex mutex_;  // the HTTP server's threads log requests
    std::vector<std::string> queue_;
};

// How stderr is stamped: with the journal's priorities when it is the journal's stream.
HeadlessReporter::Stamp stderrStamp();

}  // namespace dedar::shell
