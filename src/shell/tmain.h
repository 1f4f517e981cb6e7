#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/live_settings.h"
#include "base/status_observer.h"
#include "db/session.h"
#include "link/dispatch_target.h"
#include "link/server_link.h"
#include "pages/page_context.h"
#include "publish/event_stream.h"
#include "publish/http_server.h"
#include "publish/live_status.h"
#include "publish/upload_pass.h"
#include "publish/upload_queue.h"
#include "shell/latest_text.h"
#include "shell/settings_file.h"

namespace dedar::shell {

// The owner of every long-lived component and the carrier of their event handlers, free of any window:
// the window and headless mode both drive it and show what it reports through the StatusObserver.
// Everything runs on the event thread; errors that escape a handler go to the observer's errorRaised.
class Tmain : public QObject, public link::DispatchTarget {
    Q_OBJECT
public:
    // The program always uploads to FTP port 21; only tests name another.
    Tmain(std::filesystem::path programFolder, FormatSettings format, StatusObserver& observer,
          Clock clock = localNow, std::filesystem::path keyFile = PasswordVault::defaultKeyFile(),
          std::uint16_t ftpPort = 21, QObject* parent = nullptr);
    ~Tmain() override;

    // Start-up: reads the settings file, opens the link to the dispatch server, starts the HTTP server
    // when switched on. An error ends start-up at that step and is reported.
    void FormCreate();
    // Writes the settings file; false (the error reported) when it cannot be written, so the close is
    // abandoned and the program goes on.
    bool FormClose();
    // "&Verbinden": reconnects to the host and port that start-up gave the link.
    void connect_buttonClick();
    // Run by the session after every successful open; its errors pass to the caller.
    void databaseAfterConnect();
    // Starts an upload pass unless one runs; never raises.
    void ftp_timerTimer();

    LiveSettings& settings() { return settings_; }
    const std::filesystem::path& programFolder() const { return programFolder_; }
    const FormatSettings& format() const { return format_; }
    link::ServerLink& link() { return *link_; }
    db::Session& session() { return session_; }
    publish::UploadQueue& liste() { return liste_; }
    pages::PageContext& pageContext() { return context_; }
    // The timer's interval is the upload interval; it runs while enabled with an interval above 0.
    const QTimer& ftp_timer() const { return ftp_timer_; }
    const publish::UploadPass& uploadPass() const { return uploadPass_; }
    bool ftpTimerEnabled() const { return ftpTimerEnabled_; }
    // The HTTP server, when start-up started it.
    const publish::HttpServer* http() const { return http_.get(); }
    // Link and database state for open screens, and the events that tell them of changes.
    const publish::LiveStatus& liveStatus() const { return liveStatus_; }
    publish::EventBroadcaster& events() { return events_; }
    // Whether the database can be read; every open screen is told of a change.
    void setDatabaseState(bool up);

    // link::DispatchTarget
    void setDatabaseUser(const std::string& user) override;
    void setDatabasePassword(const std::string& password) override;
    void setDatabasePath(const std::string& path) override;
    void setDatabaseHost(const std::string& host) override;
    void openDatabase() override;
    void setStatusPanel(const std::string& text) override;
    std::string linkHost() const override;
    unsigned char passwordKey() const override;
    const std::string& displayOperation() const override { return displayOperation_; }
    void alarm() override;
    void fms(const std::string& callSign) override;
    void anzeige() override;
    void makeoffene(bool withReportPages) override;
    void makeeinsatz(const std::string& number) override;

private:
    // Runs one page build of the link's dispatch. A connection lost during it is reported (its error
    // raised) and shown in the status; the session then opens again at the next build or account message.
    void runBuild(const std::function<void()>& build);
    void raiseIfSessionLost();
    void makeLink(const std::string& host, quint16 port);
    void activateLink();
    void startHttpServer();
    void report(const std::string& message) { observer_.errorRaised(message); }
    void setLinkState(bool up);

    std::filesystem::path programFolder_;
    FormatSettings format_;
    StatusObserver& observer_;
    Clock clock_;
    LiveSettings settings_;
    SettingsFile settingsFile_;
    db::Session session_;
    publish::UploadQueue liste_;
    std::string displayOperation_;
    publish::LiveStatus liveStatus_;
    publish::EventBroadcaster events_;
    pages::PageContext context_;
    publish::UploadPass uploadPass_;
    QTimer ftp_timer_;
    bool ftpTimerEnabled_ = false;
    std::unique_ptr<link::ServerLink> link_;
    LatestText httpLabel_;  // declared before http_, whose threads put texts into it
    std::unique_ptr<publish::HttpServer> http_;
};

}  // namespace dedar::shell
