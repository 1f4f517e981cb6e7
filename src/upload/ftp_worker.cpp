#include "upload/ftp_worker.h"

#include <exception>
#include <string>

namespace dedar::upload {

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
        std::string error;
        try {
            next.first(client_);
        } catch (const std::exception& e) {
            ok = false;
            error = e.what();
        } catch (...) {
            ok = false;
        }
        // Dropped unseen when the worker has gone by the time the making thread gets to it.
        QMetaObject::invokeMethod(
            &home_,
            [this, done = std::move(next.second), ok, error = std::move(error)]() mutable {
                lastError_ = std::move(error);
                done(ok);
            },
            Qt::QueuedConnection);
    }
    // The connection, if one is left, ends here where it was made.
    client_.disconnect();
}

}  // namespace dedar::upload
