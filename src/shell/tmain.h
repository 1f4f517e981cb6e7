#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/live_settings.h"
#include "base/status_observer.h"
#include "base/work_thread.h"
#include "db/session.h"
#include "http/event_stream.h"
#include "http/ftp_health.h"
#include "http/http_server.h"
#include "http/live_status.h"
#include "http/metrics.h"
#include "http/page_health.h"
#include "link/dispatch_target.h"
#include "link/server_link.h"
#include "pages/page_context.h"
#include "pages/page_writer.h"
#include "shell/database_watch.h"
#include "shell/latest_text.h"
#include "shell/settings_file.h"
#include "upload/upload_pass.h"
#include "upload/upload_queue.h"

namespace dedar::testing {
class TmainProbe;
}

namespace dedar::shell {

// The owner of every long-lived component and the carrier of their event handlers, free of any window:
// the window and headless mode both drive it and show what it reports through the StatusObserver.
// Two threads share the work. The event thread (the one that made it) keeps the link, the timers, the
// settings, the status and the observer, and never waits for the database or a disk. The build thread
// owns the database session and runs one piece of work at a time on it: the dispatch of a message, the
// database watch's check and new open, the close after a link. What a build has to show goes to the event
// thread as a posted call. Errors that escape a handler go to the observer's errorRaised.
class Tmain : public QObject, public link::DispatchTarget {
    Q_OBJECT
public:
    // Runs once the owner is made and before its start-up, for what must be bound to it while start-up
    // runs: the window's controls, and its close, which a signal may ask for while start-up's error box
    // waits.
    using BeforeStartUp = std::function<void(Tmain&)>;

    // Makes every component and runs start-up (FormCreate). The program always uploads to FTP port 21;
    // only tests name another.
    Tmain(std::filesystem::path programFolder, FormatSettings format, StatusObserver& observer,
          const BeforeStartUp& beforeStartUp = {}, Clock clock = localNow,
          std::filesystem::path keyFile = PasswordVault::defaultKeyFile(), std::uint16_t ftpPort = 21);
    ~Tmain() override;

    // Writes the settings file; false (the error reported) when it cannot be written, so the close is
    // abandoned and the program goes on.
    bool FormClose();
    // The close of headless mode, where nobody edits the settings: writes only what the program itself
    // changed in them, into the file as it is now. False (the error reported) when that cannot be written.
    bool closeHeadless();
    // False when start-up found the settings file there but could not read it (a folder, a pipe, no
    // permission): start-up then went no further.
    bool settingsRead() const { return settingsRead_; }
    // Reads the settings file again and applies it as edits in the window apply: the upload settings at
    // once, the link's reconnect and silence limit, and the page server, started again when it is switched
    // on or off, its port changed or it was down. The link keeps the host and port it was started with.
    // A file that cannot be read leaves the running settings as they are and says why.
    void reloadSettings();
    // "&Verbinden": reconnects to the host and port that start-up gave the link.
    void connect_buttonClick();
    // Before start-up: every HTTP request gets a log line.
    void logRequests() { logRequests_ = true; }
    // The live settings, which the window's controls edit; each piece of work on the build thread sees them
    // as they were when it was given.
    LiveSettings& settings() { return settings_; }

    // link::DispatchTarget
    void setDatabaseUser(const std::string& user) override;
    void setDatabasePassword(const std::string& password) override;
    void setDatabasePath(const std::string& path) override;
    void setDatabaseHost(const std::string& host) override;
    unsigned char passwordKey() const override;
    void openDatabase() override;
    const std::string& displayOperation() const override { return displayOperation_; }
    void alarm() override;
    void fms(const std::string& callSign) override;
    void anzeige() override;
    void makeoffene(bool withReportPages) override;
    void makeeinsatz(const std::string& number) override;
    void setStatusPanel(const std::string& text) override;

private:
    friend class testing::TmainProbe;  // what tests look at inside

    // What the event thread is told of the session after an open, a loss or a close.
    struct SessionView {
        bool open = false;
        std::string target;   // host:path
        std::string account;  // host:path as user
    };

    // Runs on the event thread, after what was posted before.
    void onEventThread(std::function<void()> call);
    // Runs the work on the build thread with the settings as they are now, the database watch held off
    // until its done has run on the event thread.
    void onBuildThread(std::function<void()> work, WorkThread::Done done = {});
    SessionView sessionView() const;
    // Start-up: reads the settings file, opens the link to the dispatch server, starts the HTTP server
    // when switched on. An error ends start-up at that step and is reported.
    void FormCreate();
    // Run by the session after every successful open (build thread); its errors pass to the caller.
    void databaseAfterConnect();
    // The upload interval and tick as a connect sets them (event thread).
    void armUploads(std::int32_t seconds);
    // Starts an upload pass unless one runs; never raises.
    void ftp_timerTimer();
    // Whether the database can be read, and why not; every open screen is told of a change.
    void setDatabaseState(const SessionView& session, bool up, const std::string& error = {});
    // Runs one page build of the link's dispatch (build thread). A connection lost during it is reported
    // (its error raised) and shown in the status; the session then opens again at the next build or
    // account message.
    void runBuild(const std::function<void()>& build);
    // The time a build took and the display it found, given to the event thread.
    void buildEnded(std::chrono::steady_clock::time_point began);
    void raiseIfSessionLost();
    // The watch's check of the open session, and its new open after a loss or a failed open (build thread).
    void checkDatabase();
    void reopenDatabase();
    // The session's state after an open or a loss, posted from the build thread to databaseSettled.
    void settle(const std::string& failure);
    // After an open or a loss: shows how the session stands and, when it is closed against the dispatch
    // server's wish, has the watch open it again; failure is why it is closed.
    void databaseSettled(const SessionView& session, const std::string& failure);
    // Tells open screens when a board build found another operation on display; run once the build's
    // pages are in place, so that a screen taking over finds the new board.
    void noteDisplay(const std::string& display);
    void makeLink(const std::string& host, quint16 port);
    // The link's reconnect and silence limit from the settings.
    void applyLinkSettings();
    // Closes the session once everything an ended link brought is built.
    void linkFinished();
    void activateLink();
    void startHttpServer();
    // Starts the page server when it is switched on; when it cannot listen, says why (httpDown_).
    void startHttpServerOrReport();
    void showHttpLabel();
    void report(std::string_view about, const std::string& message) { observer_.errorRaised(about, message); }
    void log(LogLevel level, std::string_view about, const std::string& text) {
        observer_.logged(level, about, text);
    }
    // The log's line at start: version, program folder and ports.
    void logStart();
    void setLinkState(bool up, const std::optional<std::string>& why);
    // Wires the page and upload health into the status, the log and the window.
    void watchHealth();
    void showPageFailure();

    std::filesystem::path programFolder_;
    FormatSettings format_;
    StatusObserver& observer_;
    Clock clock_;
    LiveSettings settings_;
    LiveSettings buildSettings_;  // the build thread's copy, taken when a piece of work is given to it
    SettingsFile settingsFile_;
    db::Session session_;
    DatabaseWatch watch_;
    upload::UploadQueue liste_;
    std::string displayOperation_;  // of the build thread
    http::LiveStatus liveStatus_;
    http::EventBroadcaster events_;
    http::PageHealth pageHealth_;
    http::FtpHealth ftpHealth_;
    http::BuildTimes buildTimes_;
    std::string pageFailureShown_;
    pages::PageWriter pageWriter_;
    pages::PageContext context_;
    upload::UploadPass uploadPass_;
    QTimer ftp_timer_;
    bool ftpTimerEnabled_ = false;
    bool settingsRead_ = false;
    std::unique_ptr<link::ServerLink> link_;
    bool logRequests_ = false;
    std::string httpDown_;  // why the page server that is switched on does not listen
    LatestText httpLabel_;  // declared before http_, whose threads put texts into it
    std::unique_ptr<http::HttpServer> http_;
    // Stopped first, so that no work runs on what goes after it.
    WorkThread builds_;
};

}  // namespace dedar::shell
