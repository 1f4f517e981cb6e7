#pragma once

#include <QTimer>

#include <optional>
#include <ostream>
#include <string>

#include "base/platform/notify_socket.h"
#include "shell/headless_reporter.h"

namespace dedar::shell {

// What a service manager that started the program is told: ready once start-up has run, watchdog pings
// from the event loop (which no page build holds: a hung loop stops them), the link state, stopping. Without
// NOTIFY_SOCKET nothing is sent and no timer runs.
class ServiceNotify {
public:
    ServiceNotify();

    // READY=1 with the first status; starts the watchdog pings when the manager asks for them.
    void ready(const std::string& status);
    // RELOADING=1 as a reload begins, READY=1 with the status once it is done.
    void reloading();
    void reloaded(const std::string& status);
    // STATUS=<text>; the text in Windows-1252, sent as UTF-8 on one line.
    void status(const std::string& text);
    void stopping();

private:
    void send(const std::string& message);

    std::optional<platform::NotifySocket> socket_;
    QTimer watchdog_;  // of the event thread
};

// Headless mode's log, which also gives every change of the link state to the service manager.
class ServiceReporter : public HeadlessReporter {
public:
    ServiceReporter(ServiceNotify& notify, std::ostream& out = std::cerr, Stamp stamp = Stamp::LocalTime)
        : HeadlessReporter(out, stamp), notify_(notify) {}
    void statusPanelChanged(const std::string& text) override;
    void httpServerDown(const std::string& why) override;
    // The link state, and the page server's failure when it does not listen.
    std::string status() const;

private:
    ServiceNotify& notify_;
    std::string linkState_ = "Disconnected";
    std::string httpDown_;
};

}  // namespace dedar::shell
