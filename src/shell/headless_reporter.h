#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "base/status_observer.h"

namespace dedar::shell {

// Headless mode's view: one line per change ("statuspanel: Verbunden", "queue: alarm.html 1.html",
// "connect_button: enabled", "error: ...", "link: localhost:2200"), texts in UTF-8 for the terminal.
// Control bytes in a text are shown escaped (\r, \n, \t, \x1b), so that every line is one line.
class HeadlessReporter : public StatusObserver {
public:
    explicit HeadlessReporter(std::ostream& out = std::cerr) : out_(out) {}

    void statusPanelChanged(const std::string& text) override;
    void httpLabelChanged(const std::string& text) override;
    void ftpLabelChanged(const std::string& text) override;
    void queueChanged(const std::vector<std::string>& entries) override;
    void connectButtonEnabled(bool enabled) override;
    void errorRaised(const std::string& message) override;
    void linkReported(const std::string& text) override;
    void locationChanged(const std::string& name, const std::string& location) override;

private:
    void line(const char* name, const std::string& text);

    std::ostream& out_;
};

}  // namespace dedar::shell
