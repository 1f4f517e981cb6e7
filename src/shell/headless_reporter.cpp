#include "shell/headless_reporter.h"

#include "shell/cp1252.h"

namespace dedar::shell {

void HeadlessReporter::line(const char* name, const std::string& text) {
    out_ << name << ": " << cp1252ToUtf8(text) << std::endl;
}

void HeadlessReporter::statusPanelChanged(const std::string& text) { line("statuspanel", text); }

void HeadlessReporter::httpLabelChanged(const std::string& text) { line("httplabel", text); }

void HeadlessReporter::ftpLabelChanged(const std::string& text) { line("ftplabel", text); }

void HeadlessReporter::queueChanged(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) joined += (joined.empty() ? "" : " ") + entry;
    line("queue", joined);
}

void HeadlessReporter::connectButtonEnabled(bool enabled) {
    line("connect_button", enabled ? "enabled" : "disabled");
}

void HeadlessReporter::errorRaised(const std::string& message) { line("error", message); }

void HeadlessReporter::linkReported(const std::string& text) { line("link", text); }

}  // namespace dedar::shell
