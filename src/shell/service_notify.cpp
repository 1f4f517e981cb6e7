/*
 * Tells a service manager how the headless program fares, as lines of KEY=value text.
 * ServiceNotify puts its messages through send(), which drops them when the environment named no
 * socket. ServiceReporter logs first, remembers the last link state and HTTP failure, and sends
 * both joined, so that news of one does not hide the other.
 */
#include "shell/service_notify.h"

#include <algorithm>
#include <chrono>

#include "base/text/cp1252.h"

namespace dedar::shell {
namespace {

// A status is one line of UTF-8.
std::string statusLine(const std::string& text) {
    std::string line = text::cp1252ToUtf8(text);
    // A line break would end the STATUS value early, and the rest would count as an assignment of
    // its own.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return "STATUS=" + line;
}

}  // namespace

ServiceNotify::ServiceNotify() : socket_(platform::NotifySocket::fromEnvironment()) {
    QObject::connect(&watchdog_, &QTimer::timeout, [this] { send("WATCHDOG=1"); });
}

void ServiceNotify::ready(const std::string& status) {
    if (!socket_) return;
    send("READY=1\n" + statusLine(status));
    if (const auto interval = platform::watchdogInterval()) {
        watchdog_.setTimerType(Qt::PreciseTimer);
        // An interval of 500 microseconds casts to 0 ms, which would fire on every pass of the
        // event loop; it becomes 1 ms.
        watchdog_.start(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*interval),
                                 std::chrono::milliseconds(1)));
    }
}

void ServiceNotify::reloading() { send("RELOADING=1"); }

void ServiceNotify::reloaded(const std::string& status) { send("READY=1\n" + statusLine(status)); }

void ServiceNotify::status(const std::string& text) { send(statusLine(text)); }

void ServiceNotify::stopping() {
    watchdog_.stop();
    send("STOPPING=1");
}

void ServiceNotify::send(const std::string& message) {
    if (socket_) socket_->send(message);
}

void ServiceReporter::statusPanelChanged(const std::string& text) {
    HeadlessReporter::statusPanelChanged(text);
    linkState_ = text;
    notify_.status(status());
}

void ServiceReporter::httpServerDown(const std::string& why) {
    HeadlessReporter::httpServerDown(why);
    httpDown_ = why;
    notify_.status(status());
}

std::string ServiceReporter::status() const {
    return httpDown_.empty() ? linkState_ : linkState_ + "; HTTP server down: " + httpDown_;
}

}  // namespace dedar::shell
