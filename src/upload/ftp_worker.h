#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/platform/stop_signal.h"
#include "upload/ftp_client.h"

namespace dedar::upload {

// A thread that owns an FTP client and runs the steps given to it one after the other, so that a slow
// server never holds up the thread that gives them. Each step's outcome goes back to the thread that
// made the worker, through its event loop. Destroying the worker ends a running step at once, drops the
// steps still waiting and joins the thread.
class FtpWorker {
public:
    using Step = std::function<void(FtpClient&)>;
    // true when the step returned, false when it raised.
    using Done = std::function<void(bool)>;

    explicit FtpWorker(std::uint16_t port = 21, FtpLimits limits = {});
    ~FtpWorker();
    FtpWorker(const FtpWorker&) = delete;
    FtpWorker& operator=(const FtpWorker&) = delete;

    void post(Step step, Done done);
    // Why the step whose Done runs now failed; read inside that Done.
    const std::string& lastError() const { return lastError_; }

private:
    void run();

    QObject home_;           // lives on the making thread; outcomes are delivered through it
    std::string lastError_;  // written and read on the making thread
    platform::StopSignal stop_;
    FtpClient client_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Step, Done>> steps_;
    bool ending_ = false;
    std::thread thread_;  // last: starts once everything above is made
};

}  // namespace dedar::upload
