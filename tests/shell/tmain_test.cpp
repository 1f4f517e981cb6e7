/*
 * Runs Tmain against a local dispatch peer, and in the second fixture also a fixture database, and
 * compares what the observer recorded, what the probe reads and what the settings file holds. The
 * order of calls matters: hmtl.ini is written before makeTmain, because construction runs
 * start-up, and a peer must accept the link before it can send frames. Later reports arrive
 * through the event loop, so the tests wait for a condition before they compare. Path and account
 * messages then open the database, which leads to the identification, the page build and the
 * upload timer.
 */
#include "shell/tmain.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/ini_file.h"
#include "shell/tmain_world.h"
#include "support/http_client.h"
#include "support/tmain_probe.h"

namespace dedar::shell {
namespace {

using dedar::testing::DispatchPeer;
using dedar::testing::kIdentification;
using dedar::testing::Names;
using dedar::testing::RecordingObserver;
using dedar::testing::TempFolder;
using dedar::testing::waitUntil;

class TmainTest : public ::testing::Test {
protected:
    // A settings file that points the link at the peer; HTTP off unless a port is given.
    // more follows in the section "Server"; switches adds lines to "Einstellungen".
    void writeSettings(quint16 linkPort, int httpPort = 0, const std::string& more = "",
                       const std::string& switches = "") const {
        // The text in more comes last, so it can also open a section of its own, as the database
        // tests do with "[FTP]". The text in switches has to end its lines itself, or the
        // HTTPServer key would be glued to it.
        program_.write("hmtl.ini", "[Einstellungen]\r\n" + switches + "HTTPServer=" + (httpPort ? "1" : "0") +
                                       "\r\nHTTP-Port=" + std::to_string(httpPort) +
                                       "\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(linkPort) +
                                       "\r\n" + more);
    }
    std::unique_ptr<Tmain> makeTmain() {
        // Start-up errors and the first HTTP label are already in observer_ when this returns. The
        // key path lies in a second folder, so renaming the program folder does not move it.
        return std::make_unique<Tmain>(program_.path(), FormatSettings::german(), observer_,
                                       Tmain::BeforeStartUp(), localNow, keys_.path() / "key");
    }
    static dedar::testing::TmainProbe probe(Tmain& tmain) { return dedar::testing::TmainProbe(tmain); }

    TempFolder program_;
    TempFolder keys_;
    RecordingObserver observer_;
};

TEST_F(TmainTest, StartUpOpensTheLinkAndTheHttpServer) {
    DispatchPeer peer;
    const int httpPort = dedar::testing::freePort();
    writeSettings(peer.port(), httpPort);
    program_.write("html/index.html", "start page");
    auto tmain = makeTmain();

    EXPECT_TRUE(observer_.errors.empty());
    EXPECT_EQ(observer_.httpLabels, std::vector<std::string>{"Aktiv"});
    ASSERT_NE(probe(*tmain).http(), nullptr);
    EXPECT_EQ(probe(*tmain).link().host(), "127.0.0.1");
    // The file has no Key line, so this is the default; Key=17 in the next test gives 17.
    EXPECT_EQ(tmain->passwordKey(), 0xA5);

    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Connecting..."; }));
    EXPECT_EQ(observer_.buttons, std::vector<bool>{false});

    // the label text from the connection's thread arrives on the event thread
    const auto answer =
        dedar::testing::parseAnswer(dedar::testing::roundTrip(httpPort, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.body, "start page");
    ASSERT_TRUE(waitUntil([&] { return observer_.httpLabels.size() == 2; }));
    EXPECT_TRUE(observer_.httpLabels[1].ends_with(" Request \"/\"")) << observer_.httpLabels[1];

    peer.close();
    ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Getrennt..."; }));
    EXPECT_EQ(observer_.buttons.back(), true);

    tmain->settings().srvhost = "edited.invalid";  // applies at the next start only
    tmain->connect_buttonClick();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Connecting..."; }));

    EXPECT_TRUE(tmain->FormClose());
    EXPECT_EQ(IniFile(program_.path() / "hmtl.ini").read("Server", "Host"), "edited.invalid");
    EXPECT_TRUE(observer_.errors.empty());
}

TEST_F(TmainTest, StartUpErrorSkipsTheStepsBehindIt) {
    program_.write("hmtl.ini", "[Server]\r\nPort=abc\r\nKey=17\r\n");
    auto tmain = makeTmain();
    // The expected text is in single-byte characters: \xfc is the u umlaut, and the escape ends
    // there because the following l is no hex digit.
    EXPECT_EQ(observer_.errors,
              std::vector<std::string>{"'abc' ist kein g\xfcltiger Integerwert (hmtl.ini, [Server] Port)"});
    // A start without an HTTPServer line does serve when the other values are good, so a null
    // server here means that the step was skipped.
    EXPECT_EQ(probe(*tmain).http(), nullptr);
    EXPECT_TRUE(observer_.httpLabels.empty());
    EXPECT_EQ(tmain->passwordKey(), 17);
    EXPECT_EQ(tmain->settings().uploadtime, "120");  // the settings were read all the same
}

TEST_F(TmainTest, HttpPortThatIsTakenLeavesTheServerOffButTheLinkOpen) {
    DispatchPeer peer;
    QTcpServer occupant;
    // Port 0 lets the system choose a free port. The occupant keeps it until the test ends, so
    // Tmain cannot listen on it.
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    writeSettings(peer.port(), occupant.serverPort());
    auto tmain = makeTmain();
    EXPECT_EQ(observer_.errors.size(), 1U);
    EXPECT_EQ(probe(*tmain).http(), nullptr);
    EXPECT_TRUE(observer_.httpLabels.empty());
    EXPECT_TRUE(peer.accept());
}

TEST_F(TmainTest, CloseThatCannotWriteIsReportedAndAbandoned) {
    writeSettings(static_cast<quint16>(dedar::testing::freePort()));
    auto tmain = makeTmain();
    tmain->settings().user = "changed";

    const auto away = program_.path().string() + ".away";
    // Tmain keeps the old path, which now leads nowhere, so the write fails. Renaming the folder
    // back lets the same object close successfully, which shows that a refused close leaves the
    // edited user in memory.
    std::filesystem::rename(program_.path(), away);
    EXPECT_FALSE(tmain->FormClose());
    ASSERT_EQ(observer_.errors.size(), 1U);
    EXPECT_TRUE(observer_.errors[0].starts_with("Schreiben in ")) << observer_.errors[0];

    std::filesystem::rename(away, program_.path());
    EXPECT_TRUE(tmain->FormClose());
    EXPECT_EQ(IniFile(program_.path() / "hmtl.ini").read("FTP", "User"), "changed");
}

// With the real dispatch database behind the link.
class TmainDatabaseTest : public TmainTest {
protected:
    // One database serves all tests of the suite, so what one test changes in it stays visible to
    // the next.
    static void SetUpTestSuite() { database_ = std::make_unique<dedar::testing::FixtureDatabase>(); }
    static void TearDownTestSuite() { database_.reset(); }

    // Path (five fields: the link's host) and account, as the dispatch server sends them.
    static void sendConfiguration(DispatchPeer& peer) {
        peer.sendFrame("KONFIG|DBPATH|ignored|" + database_->path() + "|");
        // The account goes second because it is the message that opens the database, which needs
        // the path by then. XOR with 0xA5 undoes itself: 0x61 is sent as 0xC4 and read back as
        // 0x61.
        peer.sendFrame("KONFIG|DBACCOUNT|" + database_->user() + "|" +
                       dedar::testing::scrambledByTheServer(database_->password()));
    }

    // What the program sent on the link, once there are as many frames as its identification has.
    static Names identification(DispatchPeer& peer) {
        // The result of the wait is not checked: after a timeout the shorter list is returned, and
        // the caller's comparison shows what is absent.
        peer.waitForFrames(kIdentification.size());
        return peer.frames();
    }

    static std::unique_ptr<dedar::testing::FixtureDatabase> database_;
};

std::unique_ptr<dedar::testing::FixtureDatabase> TmainDatabaseTest::database_;

TEST_F(TmainDatabaseTest, AccountMessageRunsTheAfterConnectSequence) {
    DispatchPeer peer;
    writeSettings(peer.port(), 0, "[FTP]\r\nHTTP-Host=127.0.0.1\r\nInterval=120\r\n");
    program_.write("5ton.txt", "");
    std::filesystem::create_directory(program_.path() / "html");
    auto tmain = makeTmain();
    ASSERT_TRUE(peer.accept());

    sendConfiguration(peer);
    EXPECT_EQ(identification(peer), kIdentification);
    ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Verbunden"; }));
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(observer_.errors.empty()) << observer_.errors.front();
    EXPECT_TRUE(probe(*tmain).session().isOpen());
    EXPECT_EQ(probe(*tmain).session().host, "127.0.0.1");

    EXPECT_TRUE(std::filesystem::exists(program_.path() / "html" / "alarm.html"));
    EXPECT_EQ(probe(*tmain).liste().entries().front(), "alarm.html");  // the pass could not store it
    // Interval is in seconds and the timer in milliseconds: 120 becomes 120000.
    EXPECT_EQ(probe(*tmain).ftp_timer().interval(), 120000);
    EXPECT_TRUE(probe(*tmain).ftp_timer().isActive());
    EXPECT_TRUE(probe(*tmain).ftpTimerEnabled());
    EXPECT_EQ(observer_.ftpLabels, std::vector<std::string>{"Verbinde..."});  // nothing listens on port 21

    // a second account message while open only shows the status again: the next bytes on the link are
    // the answer to a later enquiry
    const auto statuses = observer_.statuses.size();
    sendConfiguration(peer);
    ASSERT_TRUE(waitUntil([&] { return observer_.statuses.size() == statuses + 1; }));
    EXPECT_EQ(observer_.status(), "Verbunden");
    ASSERT_TRUE(peer.enquire());
    // The frames add up over one link. A repeated identification would stand before the "\x06", so
    // this list shows that none was sent.
    EXPECT_EQ(peer.frames(), (Names{kIdentification[0], kIdentification[1], "\x06"}));
    EXPECT_EQ(observer_.ftpLabels.size(), 1U);

    peer.close();
    ASSERT_TRUE(waitUntil([&] { return !probe(*tmain).session().isOpen(); }));
    EXPECT_EQ(observer_.status(), "Getrennt...");
    EXPECT_TRUE(probe(*tmain).ftp_timer().isActive());  // the timer stays as it was

    tmain->connect_buttonClick();
    ASSERT_TRUE(peer.accept());
    sendConfiguration(peer);
    // The list holds only two frames again, since the peer starts a new one with each link it
    // accepts.
    EXPECT_EQ(identification(peer), kIdentification);
    ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Verbunden"; }));
    EXPECT_TRUE(probe(*tmain).session().isOpen());
}

TEST_F(TmainDatabaseTest, UploadIntervalIsSetAtEveryConnectAndTheTimerStartsOnlyWhenTicked) {
    // Each row is one start. "$A" is read as hexadecimal, so 10 seconds give 10000 even though the
    // unticked timer stays off. With "0" the timer is enabled but not active, and only the pass at
    // connect runs. "abc" fails after the database is open, so the interval stays 0 and no pass
    // starts.
    const struct {
        const char* interval;
        const char* ftpupload;
        int timerInterval;
        bool active;
        bool passRuns;
        const char* error;
    } cases[] = {
        {"120", "1", 120000, true, true, nullptr},
        {"$A", "0", 10000, false, false, nullptr},
        {"0", "1", 0, false, true, nullptr},
        {"abc", "1", 0, false, false, "'abc' ist kein g\xfcltiger Integerwert (hmtl.ini, [FTP] Interval)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        DispatchPeer peer;
        // Without this, the "Verbunden" of the row before would end the wait below at once. The
        // earlier Tmain is already destroyed here, so nothing else reports into the observer.
        observer_ = {};
        writeSettings(peer.port(), 0,
                      std::string("[FTP]\r\nHTTP-Host=127.0.0.1\r\nInterval=") + c.interval + "\r\n",
                      std::string("FTPUpload=") + c.ftpupload + "\r\n");
        auto tmain = makeTmain();
        ASSERT_TRUE(peer.accept());
        sendConfiguration(peer);
        EXPECT_EQ(identification(peer), kIdentification);
        if (c.error != nullptr) {
            // This row never reaches "Verbunden", so the wait is for the error instead.
            ASSERT_TRUE(waitUntil([&] { return !observer_.errors.empty(); }));
            EXPECT_EQ(observer_.errors, std::vector<std::string>{c.error});
            EXPECT_EQ(observer_.status(), "Connecting...");  // the status stays
            EXPECT_TRUE(probe(*tmain).session().isOpen());
        } else {
            ASSERT_TRUE(waitUntil([&] { return observer_.status() == "Verbunden"; }));
            EXPECT_TRUE(observer_.errors.empty());
        }
        EXPECT_EQ(probe(*tmain).ftp_timer().interval(), c.timerInterval);
        EXPECT_EQ(probe(*tmain).ftp_timer().isActive(), c.active);
        // Enabled and active are separate: the "0" row expects enabled without active.
        EXPECT_EQ(probe(*tmain).ftpTimerEnabled(), std::string(c.ftpupload) == "1" && c.error == nullptr);
        // A pass reports a label as soon as it starts, so an empty list means that none ran.
        EXPECT_EQ(!observer_.ftpLabels.empty(), c.passRuns);
    }
}

}  // namespace
}  // namespace dedar::shell
