// The real program, started headless on a fresh program folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "shell/ini_file.h"
#include "support/http_client.h"
#include "support/program_process.h"
#include "support/temp_folder.h"

namespace dedar::shell {
namespace {

using dedar::testing::ProgramProcess;
using dedar::testing::TempFolder;

// The dispatch server's end: a blocking listening socket on a free port of 127.0.0.1 and the link it
// accepts. Reads give up after a minute.
class DispatchListener {
public:
    DispatchListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~DispatchListener() {
        closeLink();
        ::close(fd_);
    }
    DispatchListener(const DispatchListener&) = delete;
    DispatchListener& operator=(const DispatchListener&) = delete;

    int port() const { return port_; }
    bool accept() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1) return false;
        link_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return link_ >= 0;
    }
    void send(const std::string& bytes) const {
        EXPECT_EQ(::write(link_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string receive(std::size_t size) const {
        std::string got;
        char buffer[256];
        while (got.size() < size) {
            pollfd p{link_, POLLIN, 0};
            if (::poll(&p, 1, 60000) != 1) break;
            const auto n = ::read(link_, buffer, std::min(sizeof buffer, size - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void closeLink() {
        if (link_ >= 0) ::close(link_);
        link_ = -1;
    }

private:
    int fd_;
    int link_ = -1;
    int port_ = 0;
};

std::string settingsWithPorts(int httpPort, int linkPort) {
    return "[Einstellungen]\r\nHTTP-Port=" + std::to_string(httpPort) +
           "\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(linkPort) + "\r\n";
}

class HeadlessRunTest : public ::testing::Test {
protected:
    // Without a display: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
    ProgramProcess start(const std::vector<std::string>& arguments) {
        return ProgramProcess(DEDAR_EXECUTABLE, arguments,
                              {{"XDG_CONFIG_HOME", config_.path().string()},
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

TEST_F(HeadlessRunTest, CloseThatCannotWriteIsReportedAndTheProgramGoesOn) {
    const int httpPort = dedar::testing::freePort();
    program_.write("hmtl.ini", settingsWithPorts(httpPort, dedar::testing::freePort()));
    auto dedar = start({"--dir", program_.path().string()});  // no display: headless all the same
    ASSERT_TRUE(dedar.waitForLine("httplabel: Aktiv"));

    const auto moved = program_.path().string() + ".away";
    std::filesystem::rename(program_.path(), moved);
    dedar.signal(SIGTERM);
    EXPECT_TRUE(
        dedar.waitForLine([](const std::string& line) { return line.starts_with("error: Schreiben in "); }));

    std::filesystem::rename(moved, program_.path());
    dedar.signal(SIGINT);
    EXPECT_EQ(dedar.waitForExit(), 0);
    EXPECT_EQ(IniFile(program_.path() / "hmtl.ini").read("FTP", "Interval"), "120");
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

TEST_F(HeadlessRunTest, WrongCommandLineEndsAtOnce) {
    EXPECT_EQ(start({"--window"}).waitForExit(), 2);
    EXPECT_EQ(start({"--dir"}).waitForExit(), 2);
    EXPECT_EQ(start({"--headless", "--dir", (program_.path() / "missing").string()}).waitForExit(), 2);
}

}  // namespace
}  // namespace dedar::shell
