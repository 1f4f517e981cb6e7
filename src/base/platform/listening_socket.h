#pragma once

#include <cstdint>
#include <string>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// A server's non-blocking listening socket on every local address: one IPv6 socket that also takes IPv4,
// or IPv4 alone where the machine has no IPv6.
struct ListeningSocket {
    FileDescriptor fd;
    std::uint16_t port = 0;  // the bound one (useful with 0)
    bool ipv6 = false;
};

// Raises dedar::Error("<whatFailed>: <the system's reason>") when the port cannot be taken.
ListeningSocket listenOnEveryAddress(std::uint16_t port, const std::string& whatFailed);

// Another descriptor for the same socket, so that each of several event loops can own one; raises
// dedar::Error("<whatFailed>: <the system's reason>").
FileDescriptor duplicate(const FileDescriptor& fd, const std::string& whatFailed);

// What taking one waiting connection gave.
struct Accepted {
    enum class Outcome {
        connection,   // fd holds it
        none,         // nobody waits: wait for readiness
        again,        // interrupted, or the client gave up before it was taken: try at once
        outOfMemory,  // descriptors or buffers run out: retry once running connections had a moment
    };
    Outcome outcome;
    FileDescriptor fd;
};
// listener: a listening socket's descriptor (an event loop may own it).
Accepted acceptConnection(int listener);

// Each connection holds a descriptor, so the soft limit (often 1024) would cap connections long before a
// server's own cap: it is raised to the hard limit, as other servers do.
void raiseOpenFileLimit();

}  // namespace dedar::platform
