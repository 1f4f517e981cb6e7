#pragma once

#include <QTimer>

#include "db/session.h"
#include "http/event_stream.h"
#include "http/http_server.h"
#include "http/live_status.h"
#include "link/server_link.h"
#include "pages/page_context.h"
#include "shell/tmain.h"
#include "upload/upload_pass.h"
#include "upload/upload_queue.h"

namespace dedar::testing {

// What tests and benchmarks look at inside Tmain, which shows the program nothing of its parts.
class TmainProbe {
public:
    explicit TmainProbe(shell::Tmain& tmain) : tmain_(tmain) {}

    link::ServerLink& link() const { return *tmain_.link_; }
    // No message waits or is being dispatched and no other work holds the session: what the build thread
    // did has been shown on the event thread.
    bool idle() const {
        return tmain_.link_->waiting() == 0 && !tmain_.link_->dispatching() && !tmain_.watch_.busy();
    }
    db::Session& session() const { return tmain_.session_; }
    shell::DatabaseWatch& databaseWatch() const { return tmain_.watch_; }
    upload::UploadQueue& liste() const { return tmain_.liste_; }
    pages::PageContext& pageContext() const { return tmain_.context_; }
    // The timer's interval is the upload interval; it runs while enabled with an interval above 0.
    const QTimer& ftp_timer() const { return tmain_.ftp_timer_; }
    bool ftpTimerEnabled() const { return tmain_.ftpTimerEnabled_; }
    const upload::UploadPass& uploadPass() const { return tmain_.uploadPass_; }
    // The HTTP server, when start-up started it.
    const http::HttpServer* http() const { return tmain_.http_.get(); }
    // Link and database state for open screens, and the events that tell them of changes.
    const http::LiveStatus& liveStatus() const { return tmain_.liveStatus_; }
    http::EventBroadcaster& events() const { return tmain_.events_; }

private:
    shell::Tmain& tmain_;
};

}  // namespace dedar::testing
