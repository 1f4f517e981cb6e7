// Tmain's start-up and close: settings file, link, HTTP server, and the settings written back.
#include <gtest/gtest.h>

#include <QTcpSocket>

#include <string>

#include "shell/ini_file.h"
#include "shell/password_vault.h"
#include "shell/tmain_world.h"
#include "support/http_client.h"

namespace dedar::shell {
namespace {

using testing::Names;
using testing::ProgramSettings;
using testing::TmainWorld;
using testing::waitUntil;

// A connect to a closed local port is refused at once. Once the refusal of one started now has arrived,
// a connect that start-up had begun would have been answered too.
bool settleLocalConnects() {
    QTcpSocket witness;
    bool refused = false;
    QObject::connect(&witness, &QAbstractSocket::errorOccurred, [&] { refused = true; });
    witness.connectToHost("127.0.0.1", static_cast<quint16>(testing::freePort()));
    return waitUntil([&] { return refused; });
}

// An error in start-up skips the steps behind it: a link port that is no number leaves the link closed
// and the HTTP server off; an HTTP port that cannot be used leaves only the HTTP server off.
TEST(TmainStart, StartUpErrorSkipsTheStepsBehindIt) {
    const struct {
        const char* name;
        std::string srvPort;   // empty: the peer's
        std::string httpPort;  // empty: a free one; "peer": the peer's, which is taken
        bool linkOpened;
        std::string error;  // a part of the message; every one ends with the setting's name
        const char* setting;
    } cases[] = {
        {"link port no number", "abc", "", false, "'abc' ist kein g\xfcltiger Integerwert", "[Server] Port"},
        {"link port out of range", "70000", "", false, "70000", "[Server] Port"},
        {"HTTP port no number", "", "x80", true, "'x80' ist kein g\xfcltiger Integerwert",
         "[Einstellungen] HTTP-Port"},
        {"HTTP port taken", "", "peer", true, "kann nicht belegt werden", "[Einstellungen] HTTP-Port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TmainWorld world;
        ProgramSettings settings;
        settings.httpServer = true;
        settings.srvPort = c.srvPort;
        const int freeHttpPort = testing::freePort();
        settings.httpPort = c.httpPort.empty()     ? std::to_string(freeHttpPort)
                            : c.httpPort == "peer" ? std::to_string(world.peer.port())
                                                   : c.httpPort;
        world.writeSettings(settings);
        world.start();

        ASSERT_EQ(world.observer.errors.size(), 1u);
        EXPECT_NE(world.observer.errors.front().find(c.error), std::string::npos)
            << world.observer.errors.front();
        EXPECT_TRUE(world.observer.errors.front().ends_with(std::string(" (hmtl.ini, ") + c.setting + ")"))
            << world.observer.errors.front();
        EXPECT_EQ(world.probe().http(), nullptr);
        EXPECT_EQ(world.observer.httpLabels, Names{});
        if (c.linkOpened) {
            EXPECT_TRUE(world.linkUp());
        } else {
            ASSERT_TRUE(settleLocalConnects());
            EXPECT_EQ(world.observer.statuses, Names{});
            EXPECT_EQ(world.observer.buttons, std::vector<bool>{});
            EXPECT_FALSE(world.probe().link().isConnected());
            EXPECT_EQ(world.peer.accepted(), 0);
            // Nothing listens on the HTTP port either.
            EXPECT_THROW(testing::roundTrip(freeHttpPort, "GET / HTTP/1.1\r\n\r\n"), std::exception);
        }
    }
}

TEST(TmainStart, ServesWrittenPagesOverHttpAndWritesTheSettingsOnClose) {
    TmainWorld world;
    ProgramSettings settings;
    settings.httpServer = true;
    settings.httpPort = std::to_string(testing::freePort());
    settings.ftpPassword = "ge heim!42";
    world.writeSettings(settings);
    world.start();
    EXPECT_EQ(world.observer.errors, Names{});
    EXPECT_EQ(world.observer.httpLabels, Names{"Aktiv"});
    ASSERT_NE(world.probe().http(), nullptr);
    EXPECT_EQ(std::to_string(world.probe().http()->port()), settings.httpPort);

    ASSERT_TRUE(world.linkUp());
    ASSERT_TRUE(world.openDatabase());

    const auto answer = testing::parseAnswer(
        testing::roundTrip(std::stoi(settings.httpPort), "GET /alarm.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.body, world.page("alarm.html"));
    ASSERT_TRUE(waitUntil([&] { return world.observer.httpLabels.size() == 2; }));
    EXPECT_EQ(world.observer.httpLabels.back(), "15:30:00 Request \"/alarm.html\"");
    EXPECT_EQ(world.observer.offEventThread, 0);

    world.tmain->settings().uploadtime = "75";
    EXPECT_TRUE(world.tmain->FormClose());
    const IniFile ini(world.folder.path() / "hmtl.ini");
    EXPECT_EQ(ini.read("FTP", "Interval"), "75");
    EXPECT_EQ(ini.read("Einstellungen", "HTTPServer"), "1");
    EXPECT_EQ(ini.read("Einstellungen", "FTPUpload"), "0");
    EXPECT_EQ(ini.read("Server", "Port"), std::to_string(world.peer.port()));
    const auto stored = ini.read("FTP", "Passwort");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(PasswordVault::isSealed(*stored)) << "the password is stored in clear";
    EXPECT_EQ(PasswordVault(world.keys.path() / "ftp-password.key").open(*stored), "ge heim!42");
    EXPECT_EQ(world.observer.errors, Names{});
}

}  // namespace
}  // namespace dedar::shell
