#pragma once

#include <QCoreApplication>
#include <QThread>

#include <string_view>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/status_observer.h"
#include "shell/tmain.h"
#include "support/dispatch_peer.h"
#include "support/fixture_database.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/tmain_probe.h"

namespace dedar::testing {

using Names = std::vector<std::string>;

// What Tmain reports, in order. Calls that arrive off the event thread are counted, not trusted.
class RecordingObserver : public StatusObserver {
public:
    Names statuses, httpLabels, ftpLabels, errors, linkReports, pageFailures, log;
    std::vector<Names> queues;
    std::vector<bool> buttons;
    int offEventThread = 0;
    // Runs inside statusPanelChanged, to see the world at the moment a status is shown.
    std::function<void(const std::string&)> onStatus;

    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }

    void statusPanelChanged(const std::string& text) override {
        note();
        statuses.push_back(text);
        if (onStatus) onStatus(text);
    }
    void httpLabelChanged(const std::string& text) override {
        note();
        httpLabels.push_back(text);
    }
    void ftpLabelChanged(const std::string& text) override {
        note();
        ftpLabels.push_back(text);
    }
    void queueChanged(const std::vector<std::string>& entries) override {
        note();
        queues.push_back(entries);
    }
    void connectButtonEnabled(bool enabled) override {
        note();
        buttons.push_back(enabled);
    }
    void errorRaised(std::string_view /*about*/, const std::string& message) override {
        note();
        errors.push_back(message);
    }
    void linkReported(const std::string& text) override {
        note();
        linkReports.push_back(text);
    }
    void pageFailureShown(const std::string& text) override {
        note();
        pageFailures.push_back(text);
    }
    // Log lines, "<about>: <text>". Without request logging they all come on the event thread.
    void logged(LogLevel, std::string_view about, const std::string& text) override {
        note();
        log.push_back(std::string(about) + ": " + text);
    }

private:
    void note() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offEventThread;
    }
};

// The settings file as a test writes it: the link goes to the test's dispatch peer, HTTP and FTP are off.
struct ProgramSettings {
    bool httpServer = false;
    bool ftpUpload = false;
    std::string httpPort = "80";
    std::string ftpHost;
    std::string ftpUser;
    std::string ftpPassword;
    std::string interval = "120";
    std::string dir = "/htdocs/dedar";
    std::string srvHost = "127.0.0.1";
    std::string srvPort;    // empty: the dispatch peer's port
    bool reconnect = true;  // false writes "Reconnect=0"
    // Seconds between two checks of the database attachment; empty writes none.
    std::string databaseCheck;

    std::string text(quint16 peerPort) const {
        const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
        return "[Einstellungen]\r\n"
               "Offene_Eins\xe4tze_darstellen=1\r\n"
               "Letzte_24_h=1\r\n"
               "Tableaus_darstellen=1\r\n"
               "HTTPServer=" +
               flag(httpServer) +
               "\r\n"
               "FTPUpload=" +
               flag(ftpUpload) +
               "\r\n"
               "HTTP-Port=" +
               httpPort +
               "\r\n"
               "[FTP]\r\n"
               "HTTP-Host=" +
               ftpHost +
               "\r\n"
               "User=" +
               ftpUser +
               "\r\n"
               "Passwort=" +
               ftpPassword +
               "\r\n"
               "Interval=" +
               interval +
               "\r\n"
               "Dir=" +
               dir +
               "\r\n"
               "[Server]\r\n"
               "Host=" +
               srvHost +
               "\r\n"
               "Port=" +
               (srvPort.empty() ? std::to_string(peerPort) : srvPort) + "\r\n" +
               (reconnect ? "" : "Reconnect=0\r\n") +
               (databaseCheck.empty() ? "" : "DatenbankPruefung=" + databaseCheck + "\r\n");
    }
};

// The password as the dispatch server sends it: every byte XOR-ed with the key both sides use, 0xA5.
// Worked out here, not with the program's own XorText, so that a wrong key shows.
inline std::string scrambledByTheServer(const std::string& password) {
    std::string scrambled = password;
    for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA5);
    return scrambled;
}

// The two messages the program announces itself with after every database connect.
inline const Names kIdentification{"KONFIG|PROGRAMM|ZIVEREZUZODI", "KONFIG|USER|ZIVEREZUZODI"};

// Every page a connect builds from the fixture data: five tableaus, the alarm page, both lists, the report
// pages of the last 24 hours (42, 43, 45) and of the open operations (42, 46, 47), the board page.
inline const Names kPagesAtConnect{"1.html",     "2.html",      "3.html",      "4.html",    "42.html",
                                   "43.html",    "45.html",     "46.html",     "47.html",   "5.html",
                                   "alarm.html", "last24.html", "offene.html", "tafel.html"};

// A program folder with the tableau and operation templates and an empty page folder, a fixture database
// (text stored in the given character set) with tableaus, today's alarms and operations (operation 46 on
// display), the dispatch peer, and Tmain
// with German regional settings and a clock that stands at 05.03.2024 15:30:00.
class TmainWorld : public ProgramFolder {
public:
    explicit TmainWorld(const std::string& characterSet = "WIN1252")
        : ProgramFolder({"tableau", "operations"}),
          database({"tableaus.sql", "alarms.sql", "operations.sql"}, characterSet) {
        database.execute(
            "DELETE FROM OPTIONEN WHERE NAME = 'EINSATZANZEIGE';"
            "INSERT INTO OPTIONEN (NAME, WERT) VALUES ('EINSATZANZEIGE', '46');");
        peer.setSettled([this] { return tmain == nullptr || probe().idle(); });
    }
    ~TmainWorld() {
        tmain.reset();
        // The window may be told only on its own thread, whatever the build thread did.
        EXPECT_EQ(observer.offEventThread, 0);
    }
    TmainWorld(const TmainWorld&) = delete;
    TmainWorld& operator=(const TmainWorld&) = delete;

    void writeSettings(const ProgramSettings& settings) const {
        folder.write("hmtl.ini", settings.text(peer.port()));
    }

    // Makes Tmain, which runs its start-up; its uploads go to the given FTP port.
    void start(std::uint16_t ftpPort = 21) {
        tmain = std::make_unique<shell::Tmain>(
            folder.path(), format, observer, shell::Tmain::BeforeStartUp(),
            [] { return DateTime{2024, 3, 5, 15, 30, 0}; }, keys.path() / "ftp-password.key", ftpPort);
    }

    TmainProbe probe() const { return TmainProbe(*tmain); }

    // Accepts the program's link and waits until it reports it.
    bool linkUp() {
        return peer.accept() && waitUntil([this] { return observer.status() == "Connecting..."; });
    }

    // After the peer ended the link: waits until the program shows it and has closed the session.
    bool linkDown() {
        return waitUntil([this] {
            return observer.status() == "Getrennt..." && probe().idle() && !probe().session().isOpen();
        });
    }

    std::string pathMessage() const { return "KONFIG|DBPATH|" + database.host() + "|" + database.path(); }
    std::string accountMessage(const std::string& password) const {
        return "KONFIG|DBACCOUNT|" + database.user() + "|" + scrambledByTheServer(password);
    }
    std::string accountMessage() const { return accountMessage(database.password()); }

    // True once no upload pass runs.
    bool uploadEnded() {
        return waitUntil([this] { return !probe().uploadPass().running(); });
    }

    // Path and account; true once the program shows "Verbunden".
    bool openDatabase() {
        peer.sendFrame(pathMessage());
        peer.sendFrame(accountMessage());
        return waitUntil([this] { return observer.status() == "Verbunden"; });
    }

    // Default settings, the program started, its link up and its database open, and everything sent so far
    // handled.
    bool startConnected() {
        writeSettings({});
        start();
        return linkUp() && openDatabase() && peer.enquire();
    }

    FixtureDatabase database;
    TempFolder keys;
    DispatchPeer peer;
    FormatSettings format = FormatSettings::german();
    RecordingObserver observer;
    std::unique_ptr<shell::Tmain> tmain;
};

}  // namespace dedar::testing
