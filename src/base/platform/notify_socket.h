#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// The service manager's notification socket (NOTIFY_SOCKET, sd_notify's datagram protocol): one
// AF_UNIX datagram per message, "KEY=value" lines. A name that begins with '@' lies in the abstract
// namespace.
class NotifySocket {
public:
    // The socket that NOTIFY_SOCKET names; none when it is unset, empty or not a usable address.
    static std::optional<NotifySocket> fromEnvironment();
    explicit NotifySocket(std::string_view name);

    // Sends one message; false when it could not be sent (the manager is gone), which changes nothing.
    bool send(std::string_view message) const;

private:
    FileDescriptor socket_;
    sockaddr_un address_{};
    socklen_t addressLength_ = 0;
};

// How often the service manager wants a watchdog ping: half of WATCHDOG_USEC, when that is set and
// WATCHDOG_PID, if set, names this process.
std::optional<std::chrono::microseconds> watchdogInterval();

}  // namespace dedar::platform
