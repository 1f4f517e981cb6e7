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
// Everything runs on the event thread; errors that escape a handler go to the observer's errorRaised.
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
    // "&Verbinden": reconnects to the host and port that start-up gave the link.
    void connect_buttonClick();
    // Before start-up: every HTTP request gets a log line.
    void logRequests() { logRequests_ = true; }
    // Asked between two builds and two pages of one: once it holds, the link drops whatever waits and a
    // build under way ends at its next page, so that a close asked for meanwhile is served at once.
    void setCloseCheck(std::function<bool()> closeWaiting);
    // The live settings, which the window's controls edit.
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

    // Start-up: reads the settings file, opens the link to the dispatch server, starts the HTTP server
    // when switched on. An error ends start-up at that step and is reported.
    void FormCreate();
    // Run by the session after every successful open; its errors pass to the caller.
    void databaseAfterConnect();
    // Starts an upload pass unless one runs; never raises.
    void ftp_timerTimer();
    // Whether the database can be read, and why not; every open screen is told of a change.
    void setDatabaseState(bool up, const std::string& error = {});
    // Runs one page build of the link's dispatch. A connection lost during it is reported (its error
    // raised) and shown in the status; the session then opens again at the next build or account message.
    void runBuild(const std::function<void()>& build);
    void raiseIfSessionLost();
    // The watch's check of the open session, and its new open after a loss or a failed open.
    void checkDatabase();
    void reopenDatabase();
    // After an open or a loss: shows how the session stands and, when it is closed against the dispatch
    // server's wish, has the watch open it again; failure is why it is closed.
    void databaseSettled(const std::string& failure);
    // Tells open screens when a board build found another operation on display; run once the build's
    // pages are in place, so that a screen taking over finds the new board.
    void noteDisplay();
    void makeLink(const std::string& host, quint16 port);
    void activateLink();
    void startHttpServer();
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
    SettingsFile settingsFile_;
    db::Session session_;
    DatabaseWatch watch_;
    upload::UploadQueue liste_;
    std::string displayOperation_;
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
    std::function<bool()> closeWaiting_;
    LatestText httpLabel_;  // declared before http_, whose threads put texts into it
    std::unique_ptr<http::HttpServer> http_;
};

}  // namespace dedar::shell
