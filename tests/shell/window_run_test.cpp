// The real program with its window, on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/ini_file.h"
#include "support/dispatch_listener.h"
#include "support/http_client.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

namespace dedar::shell {
namespace {

using dedar::testing::TempFolder;

// The HTTP server answers once start-up is through; the limit only keeps a broken run from hanging.
bool serves(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            if (!dedar::testing::roundTrip(port, "HEAD / HTTP/1.1\r\n\r\n").empty()) return true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return false;
}

class WindowRunTest : public ::testing::Test {
protected:
    // The platform comes from Qt's own option, beside ours.
    dedar::testing::ProgramProcess start(const std::string& configHome = {}) {
        return dedar::testing::ProgramProcess(
            DEDAR_EXECUTABLE,
            {"-platform", "offscreen", "--dir", program_.path().string(), "-style", "fusion"},
            {{"QT_QPA_PLATFORM", ""},
             {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""},
             {"XDG_CONFIG_HOME", configHome.empty() ? config_.path().string() : configHome}});
    }

    TempFolder program_;
    TempFolder config_;
};

TEST_F(WindowRunTest, SigtermClosesTheWindowWhichWritesTheSettings) {
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
                                   "\r\nLetzte_24_h=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                                   std::to_string(dedar::testing::freePort()) + "\r\n");
    auto dedar = start();
    ASSERT_TRUE(serves(httpPort));

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    const IniFile ini(program_.path() / "hmtl.ini");
    EXPECT_EQ(ini.read("Einstellungen", "Letzte_24_h"), "0");
    EXPECT_EQ(ini.read("Einstellungen", "FTPUpload"), "1");
    EXPECT_EQ(ini.read("FTP", "Dir"), "/htdocs/dedar");
    for (const auto& line : dedar.lines())
        EXPECT_FALSE(line.starts_with("httplabel: ")) << "window mode printed " << line;
}

// Start-up's error box waits for an answer; a SIGTERM meanwhile closes the program all the same.
TEST_F(WindowRunTest, SigtermWhileTheStartUpErrorBoxWaitsClosesTheProgram) {
    dedar::testing::DispatchListener dispatch;
    program_.write("hmtl.ini", "[Einstellungen]\r\nHTTP-Port=x80\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                                   std::to_string(dispatch.port()) + "\r\n");
    auto dedar = start();
    ASSERT_TRUE(dispatch.accept());  // the link opens before the HTTP port fails

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_EQ(IniFile(program_.path() / "hmtl.ini").read("FTP", "Interval"), "120");
}

// The settings cannot be written: the first SIGTERM leaves the window open with its error box, as a
// close by hand would; the second ends the program, the file as it was.
TEST_F(WindowRunTest, SecondSigtermEndsTheProgramWhoseSettingsCannotBeWritten) {
    const int httpPort = dedar::testing::freePort();
    const std::string settings = "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
                                 "\r\n[FTP]\r\nPasswort=geheim\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                                 std::to_string(dedar::testing::freePort()) + "\r\n";
    program_.write("hmtl.ini", settings);
    config_.write("not-a-folder", "");
    auto dedar = start((config_.path() / "not-a-folder").string());
    ASSERT_TRUE(serves(httpPort));

    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(std::chrono::seconds(2)), -1);
    EXPECT_TRUE(dedar.running());
    dedar.signal(SIGTERM);
    EXPECT_EQ(dedar.waitForExit(), 128 + SIGTERM);
    EXPECT_EQ(program_.read("hmtl.ini"), settings);
}

// The workstation build names itself and Qt's options; the server build's texts are tested headless.
TEST_F(WindowRunTest, CommandLineNamesTheWorkstationBuild) {
    const struct {
        const char* argument;
        int exitCode;
        std::string line;
    } cases[] = {
        {"--window", 2, "dedar: unknown option --window"},
        {"--help", 0, "usage: dedar [--headless] [--dir FOLDER] [--log-requests] [Qt options]"},
        {"--version", 0, "dedar 2.1.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        dedar::testing::ProgramProcess dedar(DEDAR_EXECUTABLE, {c.argument}, {});
        EXPECT_EQ(dedar.waitForExit(), c.exitCode);
        EXPECT_TRUE(dedar.waitForLine(c.line, std::chrono::seconds(0)));
    }
}

}  // namespace
}  // namespace dedar::shell
