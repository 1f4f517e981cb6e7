#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dedar {

// How much a log line asks of an administrator.
enum class LogLevel { Info, Warn, Error };

// What the program shows to its user. The window implements it with its controls, headless mode as a log.
// Every call arrives on the event thread, except logged, which the HTTP server's threads call as well.
// Texts are Windows-1252 bytes.
class StatusObserver {
public:
    virtual ~StatusObserver() = default;
    virtual void statusPanelChanged(const std::string& text) = 0;
    virtual void httpLabelChanged(const std::string& text) = 0;
    virtual void ftpLabelChanged(const std::string& text) = 0;
    virtual void queueChanged(const std::vector<std::string>& entries) = 0;
    virtual void connectButtonEnabled(bool enabled) = 0;
    // An error that escaped an event handler; the window shows the error box. `about` names what it
    // concerns, as for logged.
    virtual void errorRaised(std::string_view about, const std::string& message) = 0;
    // A connection attempt of the link, its outcome, or why the link ended ("<what>: <cause>"), with
    // host and port.
    virtual void linkReported(const std::string& text) = 0;
    // Why the page server that is switched on does not listen (its port is taken, say), or "" once it does.
    virtual void httpServerDown(const std::string& /*why*/) {}
    // A page that failed to be built or written, or "" once no page fails any more.
    virtual void pageFailureShown(const std::string& /*text*/) {}
    // A line for the log: what it is about ("program", "link", "database", "pages", "http", "ftp",
    // "settings") and what happened. Safe from any thread.
    virtual void logged(LogLevel /*level*/, std::string_view /*about*/, const std::string& /*text*/) {}
};

}  // namespace dedar
