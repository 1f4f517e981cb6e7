#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// A server's non-blocking listening sockets on one port of every local address: IPv6 sockets that also
// take IPv4, or IPv4 alone where the machine has no IPv6. The system spreads new connections over them,
// so that each of several event loops can own one and is woken for its own connections only.
struct ListeningSockets {
    std::vector<FileDescriptor> fds;
    std::uint16_t port = 0;  // the bound one (useful with 0)
    bool ipv6 = false;
};

// count sockets; raises dedar::Error("<whatFailed>: <the system's reason>") when the port cannot be
// taken, also when another program listens on it, even one that shares its own port the same way.
ListeningSockets listenOnEveryAddress(std::uint16_t port, unsigned count, const std::string& whatFailed);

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
