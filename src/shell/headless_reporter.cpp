#include "shell/headless_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "base/platform/calendar_time.h"
#include "base/platform/journal_stream.h"
#include "base/text/cp1252.h"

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

// A level's word in the line and its sd-daemon(3) prefix (error, warning, informational).
struct LevelNames {
    const char* word;
    const char* priority;
};

LevelNames namesOf(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return {"INFO", "<6>"};
        case LogLevel::Warn:
            return {"WARN", "<4>"};
        case LogLevel::Error:
            return {"ERROR", "<3>"};
    }
    return {"", ""};
}

std::string localStamp(std::chrono::system_clock::time_point at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::tm local = platform::localCalendarTime(std::chrono::system_clock::to_time_t(seconds));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// The names of `from` that `other` lacks, blank-separated.
std::string missingFrom(const std::vector<std::string>& from, const std::vector<std::string>& other) {
    std::string names;
    for (const auto& name : from)
        if (std::find(other.begin(), other.end(), name) == other.end())
            names += (names.empty() ? "" : " ") + name;
    return names;
}

}  // namespace

HeadlessReporter::Stamp stderrStamp() {
    return platform::stderrIsJournal() ? HeadlessReporter::Stamp::JournalPriority
                                       : HeadlessReporter::Stamp::LocalTime;
}

void HeadlessReporter::logged(LogLevel level, std::string_view about, const std::string& text) {
    const LevelNames names = namesOf(level);
    std::string line = stamp_ == Stamp::LocalTime ? localStamp(now_()) : names.priority;
    line += names.word;
    line += ' ';
    line += about;
    line += ": ";
    line += text::cp1252ToUtf8(escapeControls(text));
    line += '\n';
    const std::lock_guard lock(mutex_);
    out_ << line << std::flush;
}

void HeadlessReporter::queueChanged(const std::vector<std::string>& entries) {
    const std::string added = missingFrom(entries, queue_);
    const std::string gone = missingFrom(queue_, entries);
    queue_ = entries;
    const std::string waiting = " (" + std::to_string(entries.size()) + " waiting)";
    if (!gone.empty()) logged(LogLevel::Info, "ftp", "uploaded " + gone + waiting);
    if (!added.empty()) logged(LogLevel::Info, "ftp", "queued " + added + waiting);
}

void HeadlessReporter::errorRaised(std::string_view about, const std::string& message) {
    logged(LogLevel::Error, about, message);
}

// An attempt that ended says why after a colon ("Verbindung zu host:port getrennt: <cause>"); an attempt
// begun or a link made does not.
void HeadlessReporter::linkReported(const std::string& text) {
    logged(text.find(": ") == std::string::npos ? LogLevel::Info : LogLevel::Warn, "link", text);
}

}  // namespace dedar::shell
