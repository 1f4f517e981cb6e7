#include "publish/ftp_worker.h"

namespace dedar::publish {

FtpWorker::FtpWorker(std::uint16_t port, FtpLimits limits)
    : client_(port, limits, &stop_), thread_([this] { run(); }) {}

FtpWorker::~FtpWorker() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        steps_.clear();
    }
    stop_.request();
    wake_.notify_all();
    thread_.join();
}

void FtpWorker::post(Step step, Done done) {
    {
        const std::lock_guard lock(mutex_);
        steps_.emplace_back(std::move(step), std::move(done));
    }
    wake_.notify_all();
}

void FtpWorker::run() {
    while (true) {
        std::pair<Step, Done> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !steps_.empty(); });
            if (ending_) break;
            next = std::move(steps_.front());
            steps_.pop_front();
        }
        bool ok = true;
        try {
            next.first(client_);
        } catch (...) {
            ok = false;
        }
        // Dropped unseen when the worker has gone by the time the making thread gets to it.
        QMetaObject::invokeMethod(
            &home_, [done = std::move(next.second), ok] { done(ok); }, Qt::QueuedConnection);
    }
    // The connection, if one is left, ends here where it was made.
    client_.disconnect();
}

}  // namespace dedar::publish
