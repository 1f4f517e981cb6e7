#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// Sockets the system watches for incoming bytes, each reported once by a number its caller chose. The
// set is itself one descriptor, readable while a member is ready, so that an event loop watches them all
// with one wait. Closing a socket takes it out of the set (its descriptor must never be duplicated).
class ReadinessSet {
public:
    ReadinessSet();  // raises dedar::Error when the system has none to give
    int descriptor() const { return fd_.get(); }

    // Watches socket until bytes, the peer's end or an error arrive; then key is reported once and the
    // socket is no longer watched. False when the system refuses it.
    bool add(int socket, std::uint64_t key);
    static constexpr std::size_t kBatch = 64;
    // The keys of sockets that became ready, without waiting; returns how many it put into keys. When
    // it filled keys, more may be ready.
    std::size_t takeReady(std::span<std::uint64_t, kBatch> keys);

private:
    FileDescriptor fd_;
};

}  // namespace dedar::platform
