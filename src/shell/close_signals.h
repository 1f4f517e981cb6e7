#pragma once

#include <QObject>

#include <functional>
#include <thread>

namespace dedar::shell {

// SIGINT and SIGTERM, taken on a thread of their own. The first runs the close handler on the event
// thread. A second one ends the program at once, whatever the event thread is doing (an error box
// waiting for an answer, a long page build, the end of the run), without writing the settings; the exit
// status is then 128 + the signal's number.
class CloseSignals {
public:
    // Blocks both signals for the calling thread and every thread started after. Call it at the top of
    // main, before any thread starts: the Firebird client's own handlers must never see these signals.
    static void block();

    // Made on the event thread. Raises dedar::Error when the signals cannot be watched.
    CloseSignals();
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // What the first signal does; set and cleared on the event thread. While none is set, the first
    // signal does nothing but count.
    void setCloseHandler(std::function<void()> handler) { handler_ = std::move(handler); }

private:
    void watch();

    QObject receiver_;  // of the event thread: the close handler runs there
    std::function<void()> handler_;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

}  // namespace dedar::shell
