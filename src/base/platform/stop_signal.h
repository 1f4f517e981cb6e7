#pragma once

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// A one-way switch that blocking waits can poll beside their socket: once requested, its descriptor
// stays readable, so every wait that watches it ends at once.
class StopSignal {
public:
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Safe from any thread.
    void request();
    bool requested() const;
    int fd() const { return readEnd_.get(); }

private:
    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
};

}  // namespace dedar::platform
