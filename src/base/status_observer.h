#pragma once

#include <string>
#include <vector>

namespace dedar {

// What the program shows to its user. The window implements it with its controls, headless mode by
// printing one line per change. Every call arrives on the event thread. Texts are Windows-1252 bytes.
class StatusObserver {
public:
    virtual ~StatusObserver() = default;
    virtual void statusPanelChanged(const std::string& text) = 0;
    virtual void httpLabelChanged(const std::string& text) = 0;
    virtual void ftpLabelChanged(const std::string& text) = 0;
    virtual void queueChanged(const std::vector<std::string>& entries) = 0;
    virtual void connectButtonEnabled(bool enabled) = 0;
    // An error that escaped an event handler; the window shows the error box.
    virtual void errorRaised(const std::string& message) = 0;
    // A connection attempt of the link, its outcome, or why the link ended, with host and port.
    virtual void linkReported(const std::string& text) = 0;
    // Where the program works: "folder" (the program folder) and "pages" (where the pages are seen) at
    // start, "link" (host:port of the dispatch server) at each connect. Only status lines show it.
    virtual void locationChanged(const std::string& /*name*/, const std::string& /*location*/) {}
};

}  // namespace dedar
