#include "shell/headless_reporter.h"

#include <string_view>

#include "shell/cp1252.h"

namespace dedar::shell {
namespace {

// Bytes that a terminal would act on: C0 controls, DEL, and the five bytes that Windows-1252 leaves
// undefined, which reach the terminal as C1 controls.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

// Outside text (request paths, server messages) must not start a line of its own or move the cursor.
std::string escapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!isControl(c)) {
            escaped += ch;
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += "\\x";
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}

}  // namespace

void HeadlessReporter::line(const char* name, const std::string& text) {
    out_ << name << ": " << cp1252ToUtf8(escapeControls(text)) << std::endl;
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

void HeadlessReporter::locationChanged(const std::string& name, const std::string& location) {
    line(name.c_str(), location);
}

}  // namespace dedar::shell
