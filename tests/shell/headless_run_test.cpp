// The real program, started headless on a fresh program folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "link/framing.h"
#include "shell/ini_file.h"
#include "shell/tmain_world.h"
#include "support/dispatch_listener.h"
#include "support/http_client.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

namespace dedar::shell {
namespace {

using dedar::testing::DispatchListener;
using dedar::testing::ProgramProcess;
using dedar::testing::TempFolder;

const std::string kName = DEDAR_EXECUTABLE_NAME;

std::string settingsWithPorts(int httpPort, int linkPort) {
    return "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
           "\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(linkPort) + "\r\n";
}

class HeadlessRunTest : public ::testing::Test {
protected:
    // Without a display: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
    ProgramProcess start(const std::vector<std::string>& arguments, const std::string& configHome = {}) {
        return ProgramProcess(DEDAR_EXECUTABLE, arguments,
                              {{"XDG_CONFIG_HOME", configHome.empty() ? config_.path().string() : configHome},
                               {"DISPLAY", ""},
                               {"WAYLAND_DISPLAY", ""},
                               {"QT_QPA_PLATFORM", ""}});
    }

    TempFolder program_;
    TempFolder config_;
};

TEST_F(HeadlessRunTest, ServesPagesTalksToTheDispatchServerAndClosesOnSigterm) {
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program_.write("html/index.html", "<p>Dedar</p>");
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dispatch.port()));

    auto dedar = start({"--headless", "--dir", program_.path().string()});
    ASSERT_TRUE(dedar.waitForLine("httplabel: Aktiv"));

    const auto answer =
        dedar::testing::parseAnswer(dedar::testing::roundTrip(httpPort, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.body, "<p>Dedar</p>");
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) {
        return line.starts_with("httplabel: ") && line.ends_with(" Request \"/\"");
    }));

    ASSERT_TRUE(dispatch.accept());
    EXPECT_TRUE(dedar.waitForLine("statuspanel: Connecting..."));
    dispatch.send("\x05");
    EXPECT_EQ(dispatch.receive(3), "\x02\x06\x03");
    dispatch.send("\x02UPDATE|EMITTEL\x03");
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) { return line.starts_with("error: "); }));
    dispatch.closeLink();
    EXPECT_TRUE(dedar.waitForLine("statuspanel: Getrennt..."));

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);

    const IniFile ini(program_.path() / "hmtl.ini");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } written[] = {{"Einstellungen", "Offene_Eins\xe4tze_darstellen", "1"},
                   {"Einstellungen", "Letzte_24_h", "1"},
                   {"Einstellungen", "Tableaus_darstellen", "1"},
                   {"Einstellungen", "HTTPServer", "1"},
                   {"Einstellungen", "FTPUpload", "1"},
                   {"Einstellungen", "HTTP-Port", nullptr},
                   {"FTP", "HTTP-Host", ""},
                   {"FTP", "User", ""},
                   {"FTP", "Passwort", ""},
                   {"FTP", "Interval", "120"},
                   {"FTP", "Dir", "/htdocs/dedar"},
                   {"Server", "Host", "127.0.0.1"},
                   {"Server", "Port", nullptr}};
    for (const auto& w : written) {
        const auto value = ini.read(w.section, w.key);
        ASSERT_TRUE(value.has_value()) << w.key;
        if (w.value != nullptr) {
            EXPECT_EQ(*value, w.value) << w.key;
        }
    }
    EXPECT_EQ(ini.read("Einstellungen", "HTTP-Port"), std::to_string(httpPort));
}

// A close request does not wait for a backlog of builds: the signal is taken between two of them.
TEST_F(HeadlessRunTest, SigtermIsTakenBetweenTheBuildsOfABacklog) {
    const dedar::testing::FixtureDatabase database({"tableaus.sql", "alarms.sql", "operations.sql"});
    const dedar::testing::ProgramFolder program({"tableau", "operations"});
    DispatchListener dispatch;
    program.folder.write(
        "hmtl.ini", "[Einstellungen]\r\nHTTPServer=0\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                        std::to_string(dispatch.port()) + "\r\n");
    auto dedar = start({"--headless", "--dir", program.folder.path().string()});
    ASSERT_TRUE(dispatch.accept());
    dispatch.send(link::Frame("KONFIG|DBPATH|127.0.0.1|" + database.path()) +
                  link::Frame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                              dedar::testing::scrambledByTheServer(database.password())));
    ASSERT_TRUE(dedar.waitForLine("statuspanel: Verbunden"));

    program.clearPages();
    std::string backlog;  // none of it can be merged; the alarm page comes last
    for (int i = 0; i < 200; ++i)
        backlog += link::Frame("UPDATE|ANZEIGE|x") + link::Frame("EINSATZ|UPDATE|47");
    dispatch.send(backlog + link::Frame("FUNK|a|02"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.pageNames().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(program.pageNames().empty());

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(program.pageFolder() / "alarm.html"));
}

// The link state as the live status gives it: "up" or "down".
std::string linkState(int httpPort) {
    const auto body = dedar::testing::parseAnswer(
                          dedar::testing::roundTrip(httpPort, "GET /.dedar/status HTTP/1.1\r\n\r\n"))
                          .body;
    const auto at = body.find("\"link\":\"");
    return at == std::string::npos ? body : body.substr(at + 8, body.find('"', at + 8) - at - 8);
}

// A link dropped with a thousand messages waiting is down at once and tried again at once; a close
// request then ends the program without building them.
TEST_F(HeadlessRunTest, ALinkDroppedWithABacklogIsDownAtOnceAndSigtermDoesNotWaitForTheBacklog) {
    using std::chrono::steady_clock;
    const dedar::testing::FixtureDatabase database({"tableaus.sql", "alarms.sql", "operations.sql"});
    const dedar::testing::ProgramFolder program({"tableau", "operations"});
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program.folder.write("hmtl.ini", "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
                                         "\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                                         std::to_string(dispatch.port()) + "\r\n");
    auto dedar = start({"--headless", "--dir", program.folder.path().string()});
    ASSERT_TRUE(dispatch.accept());
    dispatch.send(link::Frame("KONFIG|DBPATH|127.0.0.1|" + database.path()) +
                  link::Frame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                              dedar::testing::scrambledByTheServer(database.password())));
    ASSERT_TRUE(dedar.waitForLine("statuspanel: Verbunden"));
    EXPECT_EQ(linkState(httpPort), "up");

    std::string backlog;  // none of it can be merged
    for (int i = 0; i < 500; ++i)
        backlog += link::Frame("UPDATE|ANZEIGE|x") + link::Frame("EINSATZ|UPDATE|47");
    dispatch.send(backlog);
    dispatch.closeLink();
    const auto dropped = steady_clock::now();
    while (linkState(httpPort) != "down" && steady_clock::now() - dropped < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(steady_clock::now() - dropped, std::chrono::seconds(2));
    ASSERT_TRUE(dispatch.accept());
    EXPECT_LT(steady_clock::now() - dropped, std::chrono::seconds(2));
    EXPECT_TRUE(dedar.waitForLine("statuspanel: Getrennt..."));

    const auto stopped = steady_clock::now();
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_LT(steady_clock::now() - stopped, std::chrono::seconds(3));
}

// A dispatch server that stops sending anything, ENQs included, counts as gone once the silence limit
// has passed: the link is dropped, reported down with its reason and tried again.
TEST_F(HeadlessRunTest, ASilentDispatchServerIsDroppedAfterTheSilenceLimit) {
    using std::chrono::steady_clock;
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dispatch.port()) + "Stille=1\r\n");
    auto dedar = start({"--headless", "--dir", program_.path().string()});
    ASSERT_TRUE(dispatch.accept());
    ASSERT_TRUE(dedar.waitForLine("statuspanel: Connecting..."));
    const auto quiet = steady_clock::now();
    const auto status = [httpPort] {
        return dedar::testing::parseAnswer(
                   dedar::testing::roundTrip(httpPort, "GET /.dedar/status HTTP/1.1\r\n\r\n"))
            .body;
    };
    EXPECT_TRUE(dedar.waitForLine("statuspanel: Getrennt..."));
    // the next attempt follows a second later
    const auto down = status();
    EXPECT_NE(down.find("\"link\":\"down\""), std::string::npos) << down << ::testing::PrintToString(dedar.lines());
    EXPECT_NE(down.find("\"linkError\":\"keine Daten seit 1 s\""), std::string::npos) << down;
    ASSERT_TRUE(dispatch.accept());
    EXPECT_GE(steady_clock::now() - quiet, std::chrono::seconds(1));
    EXPECT_LT(steady_clock::now() - quiet, std::chrono::seconds(10));
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) {
        return line.find("getrennt: keine Daten seit 1 s; neuer Versuch in 1 s") != std::string::npos;
    })) << ::testing::PrintToString(dedar.lines());
    ASSERT_TRUE(dedar.waitForLine("statuspanel: Connecting..."));
    const auto up = status();
    EXPECT_NE(up.find("\"linkError\":null"), std::string::npos) << up;

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
}

// Nobody can answer an error box here: the close reports the error, leaves the file as it was and ends
// the program with a failure status.
TEST_F(HeadlessRunTest, CloseThatCannotWriteTheSettingsEndsTheProgramWithAnError) {
    const struct {
        const char* name;
        const char* password;  // in clear text in the file: the close must seal it
        bool iniIsAFolder;
        bool folderGoesAway;
        bool keyFolderIsAFile;
        const char* ready;  // start-up is through once a line begins so
        const char* error;
    } cases[] = {
        {"program folder gone", "", false, true, false, "httplabel: Aktiv", "error: Schreiben in "},
        {"hmtl.ini a folder", "", true, false, false, "error: Lesen aus ", "error: Lesen aus "},
        {"key file cannot be made", "geheim", false, false, true, "httplabel: Aktiv", "error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        const std::string settings =
            settingsWithPorts(dedar::testing::freePort(), dedar::testing::freePort()) +
            "[FTP]\r\nPasswort=" + c.password + "\r\n";
        if (c.iniIsAFolder) {
            std::filesystem::create_directory(program.path() / "hmtl.ini");
        } else {
            program.write("hmtl.ini", settings);
        }
        std::string configHome;
        if (c.keyFolderIsAFile) {
            config_.write("not-a-folder", "");
            configHome = (config_.path() / "not-a-folder").string();
        }
        auto dedar = start({"--headless", "--dir", program.path().string()}, configHome);
        ASSERT_TRUE(dedar.waitForLine([&c](const std::string& line) { return line.starts_with(c.ready); }));

        const auto away = program.path().string() + ".away";
        if (c.folderGoesAway) std::filesystem::rename(program.path(), away);
        dedar.signal(SIGTERM);
        EXPECT_TRUE(dedar.waitForLine([&c](const std::string& line) { return line.starts_with(c.error); }));
        EXPECT_EQ(dedar.waitForExit(), 1);
        if (c.folderGoesAway) std::filesystem::rename(away, program.path());

        if (c.iniIsAFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(program.path() / "hmtl.ini"));
        } else {
            EXPECT_EQ(program.read("hmtl.ini"), settings);
        }
    }
}

TEST_F(HeadlessRunTest, ClientDroppingABigDownloadLeavesTheProgramServing) {
    const int httpPort = dedar::testing::freePort();
    const std::string big(8 * 1024 * 1024, 'b');
    program_.write("html/big.bin", big);
    program_.write("html/index.html", "<p>Dedar</p>");
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dedar::testing::freePort()));
    auto dedar = start({"--headless", "--dir", program_.path().string()});
    ASSERT_TRUE(dedar.waitForLine("httplabel: Aktiv"));

    // Closing with the answer unread resets the connection while the server is still sending.
    for (int drop = 0; drop < 5; ++drop) {
        dedar::testing::RawConnection download(httpPort);
        download.send("GET /big.bin HTTP/1.1\r\n\r\n");
        EXPECT_EQ(download.receive(100).size(), 100u);
    }
    const auto answer =
        dedar::testing::parseAnswer(dedar::testing::roundTrip(httpPort, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.body, "<p>Dedar</p>");
    ASSERT_TRUE(dedar.running());
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
}

// Every status line is one line, whatever a client puts into its request; at start the lines say where
// the program works, and Qt's own options are let through.
TEST_F(HeadlessRunTest, StatusLinesSayWhereAndShowOutsideTextEscaped) {
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dispatch.port()));
    auto dedar = start(
        {"--headless", "-platform", "offscreen", "-style", "fusion", "--dir", program_.path().string()});
    EXPECT_TRUE(dedar.waitForLine("folder: " + program_.path().string()));
    EXPECT_TRUE(dedar.waitForLine("link: 127.0.0.1:" + std::to_string(dispatch.port())));
    EXPECT_TRUE(dedar.waitForLine([httpPort](const std::string& line) {
        return line.starts_with("pages: http://") && line.ends_with(":" + std::to_string(httpPort) + "/");
    }));
    ASSERT_TRUE(dedar.waitForLine("httplabel: Aktiv"));

    dedar::testing::roundTrip(httpPort, "GET /x%0d%0aerror:%20forged%1b[2J HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) {
        return line.starts_with("httplabel: ") && line.ends_with(R"( Request "/x\r\nerror: forged\x1b[2J")");
    }));
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    for (const auto& line : dedar.lines()) {
        EXPECT_FALSE(line.starts_with("error:")) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

// The server build has no window to open: without --headless, and beside a display, it runs headless.
TEST_F(HeadlessRunTest, ServerBuildRunsHeadlessBesideADisplay) {
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dedar::testing::freePort()));
    ProgramProcess dedar(
        DEDAR_EXECUTABLE, {"--dir", program_.path().string()},
        {{"XDG_CONFIG_HOME", config_.path().string()}, {"DISPLAY", ":99"}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_TRUE(dedar.waitForLine("folder: " + program_.path().string()));
    ASSERT_TRUE(dedar.waitForLine("httplabel: Aktiv"));
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
}

TEST_F(HeadlessRunTest, CommandLineIsExplainedOrItsFaultNamed) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;  // a line the program prints
    } cases[] = {
        {{"--window"}, 2, kName + ": unknown option --window"},
        {{"--headless", "-x"}, 2, kName + ": unknown option -x"},
        {{"somewhere"}, 2, kName + ": unexpected argument somewhere"},
        {{"--dir"}, 2, kName + ": option --dir needs a folder"},
        {{"--headless", "--dir", (program_.path() / "missing").string()},
         2,
         kName + ": " + (program_.path() / "missing").string() + " is not a folder"},
        {{"--help"}, 0, "usage: " + kName + " [--headless] [--dir FOLDER]"},
        {{"--version"}, 0, kName + " 2.1.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto dedar = start(c.arguments);
        EXPECT_EQ(dedar.waitForExit(), c.exitCode);
        EXPECT_TRUE(dedar.waitForLine(c.line, std::chrono::seconds(0)));
    }
    auto help = start({"--help"});
    EXPECT_EQ(help.waitForExit(), 0);
    for (const char* option : {"--headless", "--dir FOLDER", "--version", "hmtl.ini", "html"}) {
        EXPECT_TRUE(help.waitForLine(
            [option](const std::string& line) { return line.find(option) != std::string::npos; },
            std::chrono::seconds(0)))
            << option;
    }
}

}  // namespace
}  // namespace dedar::shell
