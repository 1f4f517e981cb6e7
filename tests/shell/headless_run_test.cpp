// The real program, started headless on a fresh program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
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

// Every log line starts with the local time to the millisecond.
const std::regex kStamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (INFO|WARN|ERROR) )");

// A log line that holds the text after its time.
std::function<bool(const std::string&)> logLine(std::string text) {
    return [text = std::move(text)](const std::string& line) {
        return std::regex_search(line, kStamped) && line.find(text, 24) == 24;
    };
}

const std::string kStartedPrefix = "INFO program: Dedar ";
const auto startedLine = logLine(kStartedPrefix);

std::string settingsWithPorts(int httpPort, int linkPort) {
    return "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
           "\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(linkPort) + "\r\n";
}

// The link to the dispatch server, page server and upload off.
std::string linkOnlySettings(int linkPort) {
    return "[Einstellungen]\r\nHTTPServer=0\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
           std::to_string(linkPort) + "\r\n";
}

// Waits up to a minute for the first page in the program's page folder.
bool firstPageWritten(const dedar::testing::ProgramFolder& program) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program.pageNames().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !program.pageNames().empty();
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

    // Takes the program's link and sends it the account of the database; true once it is open.
    static bool openDatabase(ProgramProcess& dedar, DispatchListener& dispatch,
                             const dedar::testing::FixtureDatabase& database) {
        if (!dispatch.accept()) return false;
        dispatch.send(link::Frame("KONFIG|DBPATH|127.0.0.1|" + database.path()) +
                      link::Frame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                                  dedar::testing::scrambledByTheServer(database.password())));
        return dedar.waitForLine(logLine("INFO database: open: 127.0.0.1:"));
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
    ASSERT_TRUE(dedar.waitForLine(startedLine));

    const auto answer =
        dedar::testing::parseAnswer(dedar::testing::roundTrip(httpPort, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(answer.body, "<p>Dedar</p>");

    ASSERT_TRUE(dispatch.accept());
    EXPECT_TRUE(
        dedar.waitForLine(logLine("INFO link: Verbunden mit 127.0.0.1:" + std::to_string(dispatch.port()))));
    dispatch.send("\x05");
    EXPECT_EQ(dispatch.receive(3), "\x02\x06\x03");
    dispatch.send("\x02UPDATE|EMITTEL\x03");
    EXPECT_TRUE(dedar.waitForLine(logLine("ERROR link: ")));
    dispatch.closeLink();
    EXPECT_TRUE(dedar.waitForLine(logLine("WARN link: Verbindung zu 127.0.0.1:")));

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_TRUE(dedar.waitForLine(logLine("INFO program: stopped: closed by SIGTERM, exit status 0"),
                                  std::chrono::seconds(0)));
    for (const auto& line : dedar.lines()) {
        EXPECT_TRUE(std::regex_search(line, kStamped)) << line;
        for (const char* control : {"statuspanel", "connect_button", "httplabel"})
            EXPECT_EQ(line.find(control), std::string::npos) << line;
    }
    // Nothing changed, nothing written.
    EXPECT_EQ(program_.read("hmtl.ini"), settingsWithPorts(httpPort, dispatch.port()));
}

// Headless, nobody edits the settings but the user in the file: a stop, by SIGTERM or SIGINT, keeps what
// they wrote while the program ran, byte for byte, and seals a clear-text password in its own line only.
TEST_F(HeadlessRunTest, StopKeepsTheFileAsEditedWhileRunningAndSealsAClearPassword) {
    const struct {
        int signal;
        std::string password;
    } cases[] = {{SIGTERM, ""}, {SIGINT, "geheim"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempFolder program;
        const int httpPort = dedar::testing::freePort();
        const std::string head = "; by hand\n" + settingsWithPorts(httpPort, dedar::testing::freePort()) +
                                 "[FTP]\r\nUser = ftp \r\nPasswort=";
        const std::string tail = "\r\nInterval=120\n\n[Mine]\r\nx=1";  // mixed line ends, none at the end
        program.write("hmtl.ini", head + c.password + tail);
        auto dedar = start({"--headless", "--dir", program.path().string()});
        ASSERT_TRUE(dedar.waitForLine(startedLine));

        std::string edited = tail;
        edited.replace(edited.find("120"), 3, "60");
        program.write("hmtl.ini", head + c.password + edited);
        dedar.signal(c.signal);
        EXPECT_EQ(dedar.waitForExit(), 0);

        const std::string after = program.read("hmtl.ini");
        if (c.password.empty()) {
            EXPECT_EQ(after, head + edited);
        } else {
            ASSERT_TRUE(after.starts_with(head + "enc1:")) << after;
            ASSERT_TRUE(after.ends_with(edited)) << after;
            const std::string sealed = after.substr(head.size(), after.size() - head.size() - edited.size());
            EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(IniFile(program.path() / "hmtl.ini").read("FTP", "Passwort"), sealed);
        }
    }
}

// SIGHUP reads hmtl.ini again: the page server moves to its new port, and a file that cannot be read
// leaves the running settings as they are. Neither counts as a close: the SIGTERM after them closes as
// a first one does.
TEST_F(HeadlessRunTest, SighupReadsTheSettingsAgainAndABrokenFileKeepsTheRunningOnes) {
    DispatchListener dispatch;
    const int oldPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(oldPort, dispatch.port()));
    auto dedar = start({"--headless", "--dir", program_.path().string()});
    ASSERT_TRUE(dedar.waitForLine(startedLine));
    ASSERT_TRUE(dispatch.accept());

    const int newPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(newPort, dispatch.port()));
    dedar.signal(SIGHUP);
    ASSERT_TRUE(dedar.waitForLine(
        logLine("INFO settings: hmtl.ini read again, page server on port " + std::to_string(newPort))));
    EXPECT_EQ(
        dedar::testing::parseAnswer(dedar::testing::roundTrip(newPort, "GET /.dedar/status HTTP/1.1\r\n\r\n"))
            .statusLine,
        "HTTP/1.1 200 OK");
    EXPECT_ANY_THROW(dedar::testing::RawConnection{oldPort});  // nothing listens there any more

    const auto file = program_.path() / "hmtl.ini";
    std::filesystem::rename(file, program_.path() / "kept.ini");
    std::filesystem::create_directory(file);
    dedar.signal(SIGHUP);
    EXPECT_TRUE(dedar.waitForLine(
        logLine("ERROR settings: Lesen aus " + file.string() +
                " nicht m\xc3\xb6glich: ein Ordner, keine Datei; the running settings stay")));
    EXPECT_EQ(
        dedar::testing::parseAnswer(dedar::testing::roundTrip(newPort, "GET /.dedar/status HTTP/1.1\r\n\r\n"))
            .statusLine,
        "HTTP/1.1 200 OK");
    std::filesystem::remove(file);
    std::filesystem::rename(program_.path() / "kept.ini", file);

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_TRUE(dedar.waitForLine(logLine("INFO program: stopped: closed by SIGTERM, exit status 0"),
                                  std::chrono::seconds(0)));
}

// Something at hmtl.ini that is no readable file, or a file in UTF-16, ends start-up with one clear line
// and status 3; a pipe holds nothing up.
TEST_F(HeadlessRunTest, SettingsThatCannotBeReadEndStartUpWithStatus3) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    } cases[] = {
        {"folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); },
         "ein Ordner, keine Datei"},
        {"pipe", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "eine Pipe, keine Datei"},
        // as Notepad saves "Unicode"
        {"UTF-16",
         [](const std::filesystem::path& at) {
             std::ofstream(at, std::ios::binary) << std::string("\xff\xfe[\0S\0]\0", 8);
         },
         "die Datei ist als UTF-16 gespeichert; sie muss ANSI (Windows-1252) oder UTF-8 sein"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        c.make(program.path() / "hmtl.ini");
        auto dedar = start({"--headless", "--dir", program.path().string()});
        EXPECT_EQ(dedar.waitForExit(), 3);
        EXPECT_TRUE(
            dedar.waitForLine(logLine("ERROR settings: Lesen aus " + (program.path() / "hmtl.ini").string() +
                                      " nicht m\xc3\xb6glich: " + c.reason),
                              std::chrono::seconds(0)));
        for (const auto& line : dedar.lines()) EXPECT_EQ(line.find(" started, "), std::string::npos) << line;
    }
}

// A close request does not wait for a backlog of builds: the signal is taken between two of them.
TEST_F(HeadlessRunTest, SigtermIsTakenBetweenTheBuildsOfABacklog) {
    const dedar::testing::FixtureDatabase database({"tableaus.sql", "alarms.sql", "operations.sql"});
    const dedar::testing::ProgramFolder program({"tableau", "operations"});
    DispatchListener dispatch;
    program.folder.write("hmtl.ini", linkOnlySettings(dispatch.port()));
    auto dedar = start({"--headless", "--dir", program.folder.path().string()});
    ASSERT_TRUE(openDatabase(dedar, dispatch, database));

    program.clearPages();
    std::string backlog;  // none of it can be merged; the alarm page comes last
    for (int i = 0; i < 200; ++i)
        backlog += link::Frame("UPDATE|ANZEIGE|x") + link::Frame("EINSATZ|UPDATE|47");
    dispatch.send(backlog + link::Frame("FUNK|a|02"));
    ASSERT_TRUE(firstPageWritten(program));

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(program.pageFolder() / "alarm.html"));
}

// A long build holds nothing of the link up: every ENQ meanwhile is answered at once (within 200 ms), and
// SIGTERM ends the program at the build's next page.
TEST_F(HeadlessRunTest, ALongBuildLeavesEveryEnquiryAnsweredAndEndsAtSigterm) {
    using std::chrono::steady_clock;
    const dedar::testing::FixtureDatabase database({"tableaus.sql", "alarms.sql", "operations.sql"});
    const dedar::testing::ProgramFolder program({"tableau", "operations"});
    DispatchListener dispatch;
    program.folder.write("hmtl.ini", linkOnlySettings(dispatch.port()));
    auto dedar = start({"--headless", "--dir", program.folder.path().string()});
    ASSERT_TRUE(openDatabase(dedar, dispatch, database));
    const std::string announced =
        link::Frame("KONFIG|PROGRAMM|ZIVEREZUZODI") + link::Frame("KONFIG|USER|ZIVEREZUZODI");
    EXPECT_EQ(dispatch.receive(announced.size()), announced);
    database.addOperations(4000);

    // The last 24 hours' report pages come first, their list after them.
    program.clearPages();
    dispatch.send(link::Frame("EINSATZ|UPDATE|47"));
    ASSERT_TRUE(firstPageWritten(program));

    steady_clock::duration longest{};
    for (int i = 0; i < 20; ++i) {
        const auto asked = steady_clock::now();
        dispatch.send("\x05");
        ASSERT_EQ(dispatch.receive(3), "\x02\x06\x03");
        longest = std::max(longest, steady_clock::now() - asked);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(std::filesystem::exists(program.pageFolder() / "last24.html"))
        << "the build ended too soon: " << program.pageNames().size();
    std::cout << "longest wait for an ACK during the build: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms\n";
    EXPECT_LT(longest, std::chrono::milliseconds(200));

    const auto stopped = steady_clock::now();
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_LT(steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_FALSE(std::filesystem::exists(program.pageFolder() / "last24.html"));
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
    ASSERT_TRUE(openDatabase(dedar, dispatch, database));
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
    EXPECT_TRUE(dedar.waitForLine(logLine("WARN link: Verbindung zu ")));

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
    ASSERT_TRUE(dedar.waitForLine(logLine("INFO link: Verbunden mit ")));
    const auto quiet = steady_clock::now();
    const auto status = [httpPort] {
        return dedar::testing::parseAnswer(
                   dedar::testing::roundTrip(httpPort, "GET /.dedar/status HTTP/1.1\r\n\r\n"))
            .body;
    };
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) {
        return line.find("getrennt: keine Daten seit 1 s; neuer Versuch in 1 s") != std::string::npos;
    })) << ::testing::PrintToString(dedar.lines());
    // the next attempt follows a second later
    const auto down = status();
    EXPECT_NE(down.find("\"link\":\"down\""), std::string::npos)
        << down << ::testing::PrintToString(dedar.lines());
    EXPECT_NE(down.find("\"linkError\":\"keine Daten seit 1 s\""), std::string::npos) << down;
    ASSERT_TRUE(dispatch.accept());
    EXPECT_GE(steady_clock::now() - quiet, std::chrono::seconds(1));
    EXPECT_LT(steady_clock::now() - quiet, std::chrono::seconds(10));
    ASSERT_TRUE(dedar.waitForLine(logLine("INFO link: Verbunden mit ")));
    // An enquiry answered restarts the silence, so the link is surely up while its status is asked.
    dispatch.send("\x05");
    EXPECT_EQ(dispatch.receive(3), "\x02\x06\x03");
    const auto up = status();
    EXPECT_NE(up.find("\"linkError\":null"), std::string::npos) << up;

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
}

// A hung dispatch server's system still accepts connections for it: the link counts as up only once the
// server itself has sent something on it, so that screens keep telling of the hung server meanwhile.
TEST_F(HeadlessRunTest, AConnectionThatTheServerHasNotTakenLeavesTheLinkDown) {
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dispatch.port()));
    auto dedar = start({"--headless", "--dir", program_.path().string()});
    ASSERT_TRUE(dedar.waitForLine(startedLine));
    // The connection waits in the listener's backlog.
    ASSERT_TRUE(dedar.waitForLine(logLine("INFO link: Verbunden mit ")));
    EXPECT_EQ(linkState(httpPort), "down");

    ASSERT_TRUE(dispatch.accept());
    dispatch.send("\x05");
    EXPECT_EQ(dispatch.receive(3), "\x02\x06\x03");
    EXPECT_EQ(linkState(httpPort), "up");

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
}

// Nobody can answer an error box here: the close reports the error, leaves the file as it was and ends
// the program with a failure status.
TEST_F(HeadlessRunTest, CloseThatCannotWriteTheSettingsEndsTheProgramWithAnError) {
    const struct {
        const char* name;
        const char* password;  // in clear text in the file: the close must seal it
        bool iniBecomesAFolder;
        bool keyFolderIsAFile;
        const char* ready;  // start-up is through once a line begins so
        const char* error;
    } cases[] = {
        {"hmtl.ini a folder by then", "geheim", true, false, "INFO program: Dedar ",
         "ERROR settings: Lesen aus "},
        {"key file cannot be made", "geheim", false, true, "INFO program: Dedar ", "ERROR settings: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder program;
        const std::string settings =
            settingsWithPorts(dedar::testing::freePort(), dedar::testing::freePort()) +
            "[FTP]\r\nPasswort=" + c.password + "\r\n";
        program.write("hmtl.ini", settings);
        std::string configHome;
        if (c.keyFolderIsAFile) {
            config_.write("not-a-folder", "");
            configHome = (config_.path() / "not-a-folder").string();
        }
        auto dedar = start({"--headless", "--dir", program.path().string()}, configHome);
        ASSERT_TRUE(dedar.waitForLine(logLine(c.ready)));

        if (c.iniBecomesAFolder) {
            std::filesystem::remove(program.path() / "hmtl.ini");
            std::filesystem::create_directory(program.path() / "hmtl.ini");
        }
        dedar.signal(SIGTERM);
        EXPECT_TRUE(dedar.waitForLine(logLine(c.error)));
        EXPECT_EQ(dedar.waitForExit(), 1);
        EXPECT_TRUE(dedar.waitForLine(
            logLine(
                "ERROR program: stopped: closed by SIGTERM, the settings were not written, exit status 1"),
            std::chrono::seconds(0)));

        if (c.iniBecomesAFolder) {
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
    ASSERT_TRUE(dedar.waitForLine(logLine("INFO program: Dedar ")));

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

// Every log line is one line, whatever a client puts into its request; the start line says where the
// program works, --log-requests logs every request, and Qt's own options are let through.
TEST_F(HeadlessRunTest, LogSaysWhereAndShowsOutsideTextEscaped) {
    DispatchListener dispatch;
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dispatch.port()));
    auto dedar = start({"--headless", "--log-requests", "-platform", "offscreen", "-style", "fusion", "--dir",
                        program_.path().string()});
    EXPECT_TRUE(dedar.waitForLine([&](const std::string& line) {
        return std::regex_search(line, kStamped) &&
               line.find(" INFO program: Dedar 2.1.3 started, program folder " + program_.path().string() +
                         ", dispatch server 127.0.0.1:" + std::to_string(dispatch.port()) +
                         ", pages at http://") != std::string::npos &&
               line.ends_with(":" + std::to_string(httpPort) + "/");
    }));

    dedar::testing::roundTrip(httpPort, "GET /x%0d%0aerror:%20forged%1b[2J HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(dedar.waitForLine([](const std::string& line) {
        return std::regex_search(line, kStamped) &&
               line.find(R"( INFO http: 127.0.0.1 "GET /x\r\nerror: forged\x1b[2J" 500 )") !=
                   std::string::npos;
    }));
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    for (const auto& line : dedar.lines()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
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
    ASSERT_TRUE(dedar.waitForLine(
        logLine("INFO program: Dedar 2.1.3 started, program folder " + program_.path().string())));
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
        {{"--help"}, 0, "usage: " + kName + " [--headless] [--dir FOLDER] [--log-requests]"},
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
