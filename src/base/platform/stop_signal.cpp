#include "base/platform/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/error.h"

namespace dedar::platform {

StopSignal::StopSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw Error("Pipe kann nicht angelegt werden");
    readEnd_ = FileDescriptor(fds[0]);
    writeEnd_ = FileDescriptor(fds[1]);
}

void StopSignal::request() {
    const char byte = 1;
    // A full pipe is requested all the same.
    [[maybe_unused]] const auto written = ::write(writeEnd_.get(), &byte, 1);
}

bool StopSignal::requested() const {
    pollfd p{readEnd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace dedar::platform
