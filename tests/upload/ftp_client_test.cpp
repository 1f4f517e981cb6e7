/*
 * Drives FtpClient over local connections and checks both ends: what the client tells
 * (connected(), a thrown Error) and what the server noted as commands or kept as files. A test
 * usually starts its own server, gives the client that server's port, logs in through logIn(),
 * writes pages into a temporary folder and puts them. An account must be set before connect(),
 * which also does the login and announces the transfer type. Failures fall into two groups: a
 * failed connect leaves no connection, while a refused directory or a missing local file leaves
 * one that still works. Two suites run one body over a table, for line ends and for the pace of
 * the peer.
 */
#include "upload/ftp_client.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/ftp_peer.h"
#include "support/ftp_server.h"
#include "support/temp_folder.h"

namespace dedar::upload {
namespace {

using testing::FtpServer;
using testing::FtpServerOptions;
using testing::TempFolder;
using Lines = std::vector<std::string>;

// The folder is given relative to the server's root: "htdocs/dedar" here is what the client later
// enters as "/htdocs/dedar".
FtpServerOptions withSubfolder(std::string folder) {
    FtpServerOptions options;
    options.subfolder = std::move(folder);
    return options;
}

class FtpClientTest : public ::testing::Test {};

// Takes user and password from the server's own options, so the login is accepted. connect()
// throws when a step fails, so a caller gets past this only with a finished login.
void logIn(FtpClient& ftp, const FtpServer& server) {
    ftp.setAccount("127.0.0.1", server.options().user, server.options().password);
    ftp.connect();
}

// Compares only the beginning of each command, so "PASV" or "RMD" is found with or without an
// argument behind it.
bool received(const FtpServer& server, const std::string& verb) {
    const Lines commands = server.commands();
    return std::ranges::any_of(commands, [&](const std::string& c) { return c.starts_with(verb); });
}

// Every byte from 0x80 up, CR LF line ends, a lone LF and a lone CR.
std::string pageWithEveryHighByte() {
    std::string page = "<html>\r\n\xe4\xf6\xfc\xdf \x80\r\n";
    // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not
    // end. It adds 128 bytes, 0x80 to 0xFF.
    for (int c = 0x80; c <= 0xFF; ++c) page += static_cast<char>(c);
    // The single LF and the single CR have no partner next to them, so a conversion that touches
    // more than whole CR LF pairs changes the page and is noticed.
    return page + "\r\nlone LF\nlone CR\r</html>\r\n";
}

TEST_F(FtpClientTest, StoresIntoTheDirectoryAndReplacesAFileOfTheSameName) {
    FtpServer server(withSubfolder("htdocs/dedar"));
    TempFolder local;
    FtpClient ftp(server.port());
    logIn(ftp, server);
    ASSERT_TRUE(ftp.connected());
    ftp.changeDir("/htdocs/dedar");
    // The first content is longer on purpose, 22 bytes against 8: a store that wrote over the old
    // file without cutting it would leave 14 old bytes at the end.
    ftp.put(local.write("first.html", "longer first content\r\n"), "alarm.html");
    ftp.put(local.write("second.html", "second\r\n"), "alarm.html");
    ftp.disconnect();

    EXPECT_FALSE(ftp.connected());
    EXPECT_EQ(server.read("htdocs/dedar/alarm.html"), "second\r\n");
    // The full list also fixes the order: the type is set once after the login, and each STOR has
    // a PASV of its own before it.
    EXPECT_EQ(server.commands(), (Lines{"USER dedar", "PASS ******", "TYPE A", "CWD /htdocs/dedar", "PASV",
                                        "STOR alarm.html", "PASV", "STOR alarm.html", "QUIT"}));
}

// Type A is announced and never changed; the client sends the page as it lies on disk. What a server
// keeps of it depends on the server's own line end.
struct LineEndCase {
    const char* what;
    bool convertLineEnds;
    // The bytes the server's file must hold afterwards, compared in full.
    std::string stored;
};

// GoogleTest finds this by argument lookup and prints the case by its name instead of dumping the
// members.
void PrintTo(const LineEndCase& c, std::ostream* out) { *out << c.what; }

class TypeA : public FtpClientTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(TypeA, ServerKeepsWhatItsLineEndSays) {
    FtpServerOptions options;
    options.convertLineEnds = GetParam().convertLineEnds;
    FtpServer server(options);
    TempFolder local;
    FtpClient ftp(server.port());
    logIn(ftp, server);
    ftp.put(local.write("page.html", pageWithEveryHighByte()), "page.html");
    ftp.disconnect();
    EXPECT_EQ(server.read("page.html"), GetParam().stored);
}

// Erasing the CR leaves `at` on the LF, where the search goes on. "a\r\nb" becomes "a\nb", and in
// "\r\r\n" only the second CR goes, because the pair that forms afterwards begins before `at`.
std::string withLfForCrLf(std::string text) {
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

INSTANTIATE_TEST_SUITE_P(LineEnds, TypeA,
                         ::testing::Values(LineEndCase{"CrLfServerStoresEveryByte", false,
                                                       pageWithEveryHighByte()},
                                           LineEndCase{"LfServerOnlyTurnsCrLfIntoLf", true,
                                                       withLfForCrLf(pageWithEveryHighByte())}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(FtpClientTest, ReadsAMultiLineGreetingToItsLastLine) {
    // pyftpdlib sends "220-" before the banner and a closing "220 " after it; the lines between
    // look like replies of their own.
    const std::string banner =
        "Willkommen\r\n230 noch nicht das Ende\r\n220-auch nicht\r\n" + std::string(60, '=');
    // A client that took the inner "230 " line for the end would read the rest of the banner as
    // replies to its next commands. The exact command list below shows that replies and commands
    // stayed in step.
    FtpServerOptions options;
    options.banner = banner;
    FtpServer server(options);
    FtpClient ftp(server.port());
    logIn(ftp, server);
    ftp.changeDir("");
    ftp.disconnect();
    EXPECT_EQ(server.commands(), (Lines{"USER dedar", "PASS ******", "TYPE A", "CWD", "QUIT"}));
}

TEST_F(FtpClientTest, OnlyReplies200And250ChangeTheDirectory) {
    FtpServer server(withSubfolder("htdocs"));
    FtpClient ftp(server.port());
    logIn(ftp, server);
    // A refused CWD throws but does not hang up: the two changes below run on the same connection.
    EXPECT_THROW(ftp.changeDir("/fehlt"), Error);
    EXPECT_TRUE(ftp.connected());
    ftp.changeDir("htdocs");
    ftp.changeDir("");  // a bare "CWD", which pyftpdlib takes as its root
    EXPECT_EQ(server.commands().back(), "CWD");
}

TEST_F(FtpClientTest, RefusedLoginEndsTheConnectionAndKeepsThePasswordOutOfTheMessage) {
    FtpServer server;
    FtpClient ftp(server.port());
    const std::string wrong = "falsches-Kennwort";
    ftp.setAccount("127.0.0.1", server.options().user, wrong);
    try {
        ftp.connect();
        // FAIL() leaves the test at once. Without it a login that went through would skip the
        // checks in the handler and go unnoticed there.
        FAIL() << "login with a wrong password succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()).find(wrong), std::string::npos) << error.what();
        // The server's reply code has to reach the message, so that a refused login can be told
        // from other failures.
        EXPECT_NE(std::string(error.what()).find("530"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(ftp.connected());
    // Even after the refusal the client takes its leave with QUIT before it closes.
    EXPECT_EQ(server.commands().back(), "QUIT");
}

TEST_F(FtpClientTest, HostWithoutServerFailsToConnect) {
    // No server is started on this port, so the connection itself fails, before any greeting could
    // be awaited.
    FtpClient ftp(static_cast<std::uint16_t>(testing::freePort()));
    ftp.setAccount("127.0.0.1", "dedar", "x");
    EXPECT_THROW(ftp.connect(), Error);
    EXPECT_FALSE(ftp.connected());
}

TEST_F(FtpClientTest, GivesUpOnAPeerThatNeverGreets) {
    QTcpServer silent;  // takes connections into its backlog and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The system completes the connection for a listening socket, so it is the wait for the
    // greeting that runs out. Limits of 300 ms keep the test short.
    FtpClient ftp(silent.serverPort(), {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    ftp.setAccount("127.0.0.1", "dedar", "x");
    try {
        ftp.connect();
        FAIL() << "connected to a peer that never greeted";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("keine Antwort"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(ftp.connected());
}

TEST_F(FtpClientTest, MissingLocalFileFailsBeforeAnyTransferAndTheConnectionGoesOn) {
    FtpServer server;
    TempFolder local;
    FtpClient ftp(server.port());
    logIn(ftp, server);
    EXPECT_THROW(ftp.put(local.path() / "fehlt.html", "fehlt.html"), Error);
    // The file is checked before a data connection is asked for. Failing later would leave the
    // server waiting for data, and the put below might meet a leftover reply.
    EXPECT_FALSE(received(server, "PASV"));
    EXPECT_TRUE(ftp.connected());
    ftp.put(local.write("da.html", "da\r\n"), "da.html");
    EXPECT_EQ(server.read("da.html"), "da\r\n");
}

TEST_F(FtpClientTest, ArgumentsCannotCarryASecondCommand) {
    FtpServer server;
    TempFolder local;
    // A folder that a smuggled RMD could remove; that it still exists at the end is checked apart
    // from the command list.
    std::filesystem::create_directory(server.root() / "bleibt");
    FtpClient ftp(server.port());
    logIn(ftp, server);
    const auto file = local.write("a.html", "a\r\n");
    EXPECT_THROW(ftp.put(file, "a.html\r\nRMD bleibt"), Error);
    EXPECT_THROW(ftp.changeDir("/\r\nRMD bleibt"), Error);
    EXPECT_FALSE(received(server, "RMD"));
    // The bad name is turned down before PASV, so the put stops as a whole and not halfway.
    EXPECT_FALSE(received(server, "PASV"));
    EXPECT_TRUE(std::filesystem::is_directory(server.root() / "bleibt"));
}

TEST_F(FtpClientTest, DisconnectSaysQuitOnlyOnAnOpenConnection) {
    FtpServer server;
    FtpClient ftp(server.port());
    // Called before any connect, and below once more after the end: three calls, one QUIT.
    ftp.disconnect();
    logIn(ftp, server);
    ftp.disconnect();
    ftp.disconnect();
    EXPECT_EQ(std::ranges::count(server.commands(), std::string("QUIT")), 1);
}

FtpServerOptions withTls() {
    FtpServerOptions options;
    options.tls = true;
    return options;
}

// The server demands TLS: a page that arrives went encrypted, login and data alike.
TEST_F(FtpClientTest, OverTlsTheServerIsCheckedBeforeTheLoginAndThePagesGoEncrypted) {
    FtpServer server(withTls());
    TempFolder local;
    FtpClient ftp(server.port());
    // Trusts the test server's own CA. The host must be "localhost" here, as the next test shows
    // the same server failing under its address.
    ftp.setTls({true, server.caFile().string()});
    ftp.setAccount("localhost", server.options().user, server.options().password);
    ftp.connect();
    // A TLS record carries at most 16384 bytes, so the added 100000 spread the page over several
    // records and the end of the data must be handled too.
    const std::string page = pageWithEveryHighByte() + std::string(100000, 'x');
    ftp.put(local.write("a.html", page), "alarm.html");
    ftp.put(local.write("b.html", "b\r\n"), "b.html");
    ftp.disconnect();
    EXPECT_EQ(server.read("alarm.html"), page);
    EXPECT_EQ(server.read("b.html"), "b\r\n");
    // AUTH TLS comes before USER, so the login is already covered; PBSZ and PROT P come before the
    // first PASV, so the data connections are as well.
    EXPECT_EQ(server.commands(), (Lines{"AUTH TLS", "USER dedar", "PASS ******", "PBSZ 0", "PROT P", "TYPE A",
                                        "PASV", "STOR alarm.html", "PASV", "STOR b.html", "QUIT"}));
}

// A certificate that the trusted ones do not vouch for, or one for another name: no word of the login.
TEST_F(FtpClientTest, OverTlsAServerThatFailsTheCheckGetsNothing) {
    FtpServer server(withTls());
    const struct {
        const char* host;
        std::string certificates;
        const char* why;
    } cases[] = {
        {"localhost", "", "unable to get local issuer certificate"},
        {"127.0.0.1", server.caFile().string(), "IP address mismatch"},
    };
    for (const auto& c : cases) {
        FtpClient ftp(server.port());
        ftp.setTls({true, c.certificates});
        ftp.setAccount(c.host, server.options().user, server.options().password);
        try {
            ftp.connect();
            // ADD_FAILURE() goes on with the next case, where FAIL() would leave the loop.
            ADD_FAILURE() << c.host << ": connected";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "FTP: Zertifikat von " + std::string(c.host) + " nicht anerkannt: " + c.why);
        }
        EXPECT_FALSE(ftp.connected());
    }
    // One AUTH TLS per case and nothing after it, not even a QUIT.
    EXPECT_EQ(server.commands(), (Lines{"AUTH TLS", "AUTH TLS"}));
}

// Servers that take the page at their own pace. Limits of one second each stand for the 60 s: a transfer
// that keeps moving may take longer than any of them, one that stops moving fails, and one whose data
// connection the server resets fails as a step, the test program still alive.
struct DataPeerCase {
    const char* behaviour;
    // Whether the put must succeed; otherwise it has to throw an Error.
    bool stored;
};

void PrintTo(const DataPeerCase& c, std::ostream* out) { *out << c.behaviour; }

class DataPeer : public FtpClientTest, public ::testing::WithParamInterface<DataPeerCase> {};

TEST_P(DataPeer, TransferGoesOnWhileItMoves) {
    testing::FtpPeerOptions options;
    options.behaviour = GetParam().behaviour;
    const testing::FtpPeer peer(options);
    TempFolder local;
    // About three seconds through the slow reader, past both limits.
    std::string page;
    // Numbered lines make each part of the page different, so a lost or swapped block shows in the
    // comparison. The page ends with the line that reaches 1048576 bytes.
    for (int i = 0; page.size() < (std::size_t{1} << 20); ++i) page += "Zeile " + std::to_string(i) + "\r\n";
    const auto file = local.write("page.html", page);
    const std::chrono::seconds second(1);
    FtpClient ftp(peer.port(), {second, second});
    ftp.setAccount("127.0.0.1", "dedar", "x");
    ftp.connect();

    if (GetParam().stored) {
        ftp.put(file, "page.html");
        EXPECT_EQ(peer.stored("page.html"), page);
    } else {
        EXPECT_THROW(ftp.put(file, "page.html"), Error);
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, DataPeer,
                         ::testing::Values(DataPeerCase{"slow-reader", true},
                                           DataPeerCase{"stalled-reader", false},
                                           DataPeerCase{"closing-reader", false}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a case
                             // name: "slow-reader" becomes "slowreader".
                             std::string name = info.param.behaviour;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace dedar::upload
