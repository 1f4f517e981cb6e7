#pragma once

#include <QObject>

#include <functional>

#include "base/platform/process_signals.h"

namespace dedar::shell {

// SIGINT, SIGTERM and SIGHUP (blocked at the start with platform::blockCloseSignals), taken on a thread of
// their own. The first SIGINT or SIGTERM runs the close handler on the event thread. A second one ends the
// program at once, whatever the event thread is doing (an error box waiting for an answer, the end of the
// run), without writing the settings; the exit status is then 128 + the signal's number. SIGHUP runs the
// reload handler on the event thread, each time.
class CloseSignals {
public:
    // Made on the event thread. Raises dedar::Error when the signals cannot be watched.
    CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // What the first signal does; set and cleared on the event thread. While none is set, the first
    // signal does nothing but count.
    void setCloseHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    // What SIGHUP does; set and cleared on the event thread. While none is set, SIGHUP does nothing.
    void setReloadHandler(std::function<void()> handler) { reloadHandler_ = std::move(handler); }
    // The number of the first close signal taken, 0 before one is; read on the event thread.
    int taken() const { return taken_; }

private:
    QObject receiver_;  // of the event thread: the close handler runs there
    std::function<void()> handler_;
    std::function<void()> reloadHandler_;
    int taken_ = 0;
    platform::CloseSignalWatch watch_;  // last, so that it stops before the others go
};

}  // namespace dedar::shell
