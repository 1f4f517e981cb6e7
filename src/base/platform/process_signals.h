#pragma once

#include <functional>
#include <thread>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// Writing to a connection the peer has closed fails with an error instead of ending the process.
void ignoreBrokenPipe();

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread started after. Call it before any
// thread starts: no thread's own handlers may see these signals (the Firebird client installs some).
void blockCloseSignals();

// Takes SIGINT, SIGTERM and SIGHUP on a thread of its own. SIGHUP calls onHangUp on that thread, each time
// it comes. The first SIGINT or SIGTERM calls onFirst on that thread; a second one ends the process at
// once, whatever its other threads are doing, with a line on stderr and the exit status 128 + the
// signal's number.
class CloseSignalWatch {
public:
    // Raises dedar::Error when the signals cannot be watched.
    CloseSignalWatch(std::function<void(int signal)> onFirst, std::function<void()> onHangUp);
    // Ends the watching thread.
    ~CloseSignalWatch();
    CloseSignalWatch(const CloseSignalWatch&) = delete;
    CloseSignalWatch& operator=(const CloseSignalWatch&) = delete;

private:
    void watch();

    std::function<void(int signal)> onFirst_;
    std::function<void()> onHangUp_;
    FileDescriptor signalFd_;
    FileDescriptor stopFd_;
    std::thread watcher_;
};

}  // namespace dedar::platform
