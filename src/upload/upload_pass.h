#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/live_settings.h"
#include "upload/ftp_client.h"
#include "upload/ftp_worker.h"
#include "upload/upload_queue.h"

namespace dedar::upload {

// The upload pass ("ftp_timerTimer"): connects, changes directory, stores the queued pages first to
// last, disconnects. The FTP steps run on a worker; the queue and the label change only on the thread
// that made the pass, between events, so pages written meanwhile are queued as always. Never raises; the
// label, the queue and its report are its only traces.
class UploadPass {
public:
    using Label = std::function<void(const std::string&)>;

    UploadPass(const LiveSettings& settings, std::filesystem::path pageFolder, UploadQueue& queue,
               Label ftplabel, std::uint16_t port = 21, FtpLimits limits = {});

    // What a pass tells beside its label: a step that failed (what and why), a page stored, its end.
    struct Report {
        std::function<void(const std::string& step, const std::string& cause)> failed;
        std::function<void()> stored;
        std::function<void(bool succeeded)> ended;
    };
    void setReport(Report report) { report_ = std::move(report); }

    // Starts a pass and returns; does nothing while one runs.
    void ftp_timerTimer();
    bool running() const { return running_; }

private:
    void loggedIn(bool ok);
    void inDirectory(bool ok);
    void storeFirst();
    void stored(bool ok);
    // Stores nothing more: the pass ends, having stored all (succeeded) or not.
    void complete(bool succeeded);
    // Ends the pass after a failed step: disconnected, the label as it stands.
    void abandon();
    void failed(const std::string& step);
    void ended(bool succeeded);

    const LiveSettings& settings_;
    std::filesystem::path pageFolder_;
    UploadQueue& queue_;
    Label ftplabel_;
    Report report_;
    std::uint16_t port_;
    std::string sending_;  // the page being stored
    bool running_ = false;
    FtpWorker worker_;  // last: gone first, with every outcome not yet delivered
};

}  // namespace dedar::upload
