#pragma once

#include <QObject>

#include <functional>
#include <thread>

namespace dedar::shell {

// SIGINT and SIGTERM, taken on a thread of their own. The first asks for the program's close, which
// runs on the event thread of the context object. A second one ends the program at once, whatever the
// event thread is doing (an error box waiting for an answer, a long page build), without writing the
// settings; the exit status is 128 + the signal's number.
class CloseSignals {
public:
    // Blocks both signals for the calling thread and every thread started after. Call it at the top of
    // main, before any thread starts: the Firebird client's own handlers must never see these signals.
    static void block();

    // Raises dedar::Error when the signals cannot be watched.
    CloseSignals(QObject& context, std::function<void()> closeRequested);
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

private:
    void watch(QObject& context, const std::function<void()>& closeRequested) const;

    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

}  // namespace dedar::shell
