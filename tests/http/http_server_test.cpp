/*
 * Runs a page server on a local port and compares its answers, mostly byte for byte, with expected
 * ones built by small helpers. Raw sockets send requests that curl would tidy up or refuse, while
 * curl shows that an ordinary client gets the same. Many tests also check the label texts, which
 * record the requested path, or "Fehler!" for a request that could not be read. Since the label
 * log grows with the requests of a test, the order of requests matters wherever its last entry or
 * whole contents are compared.
 */
#include "http/http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "http/http_fixture.h"
#include "support/http_client.h"

namespace dedar::http {
namespace {

using dedar::testing::parseAnswer;
using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using dedar::testing::runProgram;
using testing::PageServer;

// The whole answer is compared with this text, so an added, missing or reordered header fails a
// test just as a wrong body does.
std::string okAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The byte f6 is the o-umlaut in windows-1252, the charset the failure answer declares. It stands
// as a character of its own because within one literal the hex escape would take the two letters f
// after it as further digits.
std::string failureBody(const std::string& path) {
    return "Datei " + path + " kann nicht ge" + '\xf6' + "ffnet werden";
}

// Without the body this is the answer to HEAD: Content-Length still gives the size that a GET
// would receive.
std::string failureAnswer(const std::string& path, bool withBody = true) {
    const std::string body = failureBody(path);
    return "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/html; "
           "charset=windows-1252\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + (withBody ? body : "");
}

// There is no Content-Length here; the closing of the connection ends the answer.
const std::string kEmptyOk = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

std::string getRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: dedar\r\n\r\n";
}

// Every byte value, and more than one socket buffer's worth.
std::string binaryPage() {
    // 1200 rounds of 256 values make 307200 bytes, including zero bytes and line breaks that text
    // handling would damage.
    std::string page;
    for (int round = 0; round < 1200; ++round)
        for (int byte = 0; byte < 256; ++byte) page += static_cast<char>(byte);
    return page;
}

// The test framework builds a new fixture for each test, so pages and labels left by one test
// cannot affect another.
class HttpServerTest : public ::testing::Test {
protected:
    std::string curl(std::vector<std::string> arguments) {
        // With --raw curl does not undo a transfer encoding, so a chunked answer would show up as
        // a difference. The time limit turns a hanging server into a failed exit code.
        arguments.insert(arguments.begin(), {"curl", "-sS", "--raw", "--max-time", "60"});
        const auto result = runProgram(arguments);
        EXPECT_EQ(result.exitCode, 0);
        return result.output;
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(server.port) + target;
    }

    PageServer server;
    const std::string page = binaryPage();
};

TEST_F(HttpServerTest, GetSendsThePageByteForByteWithOnlyTheTwoHeaders) {
    server.writePage("alarm.html", page);
    EXPECT_EQ(roundTrip(server.port, getRequest("/alarm.html")), okAnswer(page));
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>{PageServer::requestText("/alarm.html")});
}

TEST_F(HttpServerTest, CurlGetHeadAndPostGetThePage) {
    server.writePage("alarm.html", page);
    EXPECT_EQ(curl({"-i", url("/alarm.html")}), okAnswer(page));
    EXPECT_EQ(curl({"-I", url("/alarm.html")}), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                                    std::to_string(page.size()) + "\r\n\r\n");
    // --data-binary makes curl send a POST. Its form fields must change neither the page nor the
    // label.
    EXPECT_EQ(curl({"-i", "--data-binary", "field=1&other=%C3%A4", url("/alarm.html")}), okAnswer(page));
    // GET, HEAD and POST each set the label once, so three equal entries are expected.
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>(3, PageServer::requestText("/alarm.html")));
}

TEST_F(HttpServerTest, PostBodyIsReadWhateverItsFraming) {
    server.writePage("alarm.html", "<p>alarm</p>");
    // The size must match the Content-Length of 5000 written out in the request below.
    const std::string body(5000, 'b');
    EXPECT_EQ(roundTrip(server.port,
                        "POST /alarm.html HTTP/1.1\r\nHost: dedar\r\nContent-Length: 5000\r\n\r\n" + body),
              okAnswer("<p>alarm</p>"));
    // One chunk of 5 bytes, then the chunk of size 0 that ends the body.
    EXPECT_EQ(roundTrip(server.port,
                        "POST /alarm.html HTTP/1.1\r\nHost: dedar\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\nhello\r\n0\r\n\r\n"),
              okAnswer("<p>alarm</p>"));
}

TEST_F(HttpServerTest, OtherMethodsGetAnEmptyAnswerAndLeaveTheLabel) {
    server.writePage("alarm.html", page);
    EXPECT_EQ(curl({"-i", "-X", "PUT", "--data-binary", "new content", url("/alarm.html")}), kEmptyOk);
    EXPECT_EQ(curl({"-i", "-X", "DELETE", url("/alarm.html")}), kEmptyOk);
    // The target here is an asterisk and not a path; the method alone decides the answer.
    EXPECT_EQ(roundTrip(server.port, "OPTIONS * HTTP/1.1\r\nHost: dedar\r\n\r\n"), kEmptyOk);
    EXPECT_EQ(roundTrip(server.port, "BREW /pot HTTP/1.1\r\nHost: dedar\r\n\r\n"), kEmptyOk);
    EXPECT_TRUE(server.labels.texts().empty());
    // The 200 given to PUT and DELETE means no change: the file still holds its first contents.
    EXPECT_EQ(server.root.read("html/alarm.html"), page);
}

TEST_F(HttpServerTest, QueryAndFragmentAreDropped) {
    server.writePage("alarm.html", page);
    EXPECT_EQ(curl({"-i", url("/alarm.html?x=1")}), okAnswer(page));
    // This goes over a plain socket because curl removes a fragment before it sends the request.
    EXPECT_EQ(roundTrip(server.port, getRequest("/alarm.html?x=1#top")), okAnswer(page));
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>(2, PageServer::requestText("/alarm.html")));
}

TEST_F(HttpServerTest, PercentEscapedNamesAreDecoded) {
    server.writePage("alarm.html", "alarm");
    server.writePage("my page.html", "blank");
    server.writePage("a+b.html", "plus");
    server.writePage("\xe4nderung.html", "umlaut");
    server.writePage("sub/page.html", "below");
    // Each case gives the target as sent, the path the label must show, and the page that must be
    // found. A backslash sent as such appears as a slash in the label, while one that comes from
    // %5c stays a backslash there, yet both find sub/page.html.
    const struct {
        const char* target;
        const char* document;
        const char* body;
    } cases[] = {
        {"/al%61rm.html", "/alarm.html", "alarm"},
        {"/%61%6C%61%72%6d.html", "/alarm.html", "alarm"},
        {"/my%20page.html", "/my page.html", "blank"},
        {"/a+b.html", "/a+b.html", "plus"},
        {"/%E4nderung.html", "/\xe4nderung.html", "umlaut"},
        {"/sub%2fpage.html", "/sub/page.html", "below"},
        {"/sub\\page.html", "/sub/page.html", "below"},
        {"/sub%5cpage.html", "/sub\\page.html", "below"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundTrip(server.port, getRequest(c.target)), okAnswer(c.body)) << c.target;
        EXPECT_EQ(server.labels.texts().back(), PageServer::requestText(c.document)) << c.target;
    }
    EXPECT_EQ(curl({"-i", url("/al%61rm.html")}), okAnswer("alarm"));
}

TEST_F(HttpServerTest, MissingFileFolderOrPipeGetsTheFailureAnswer) {
    std::filesystem::create_directory(server.pages / "sub");
    ASSERT_EQ(::mkfifo((server.pages / "pipe.html").c_str(), 0644), 0);
    const std::string folder = server.pages.string();
    // The double slash is expected: the message joins the folder, a slash and the requested path,
    // which begins with a slash itself.
    EXPECT_EQ(roundTrip(server.port, getRequest("/missing.html")), failureAnswer(folder + "//missing.html"));
    EXPECT_EQ(curl({"-i", url("/missing.html")}), failureAnswer(folder + "//missing.html"));
    // HEAD must get the same status and headers, with the length of the message but not the
    // message.
    EXPECT_EQ(roundTrip(server.port, "HEAD /missing.html HTTP/1.1\r\n\r\n"),
              failureAnswer(folder + "//missing.html", false));
    EXPECT_EQ(roundTrip(server.port, getRequest("/sub")), failureAnswer(folder + "//sub"));
    EXPECT_EQ(roundTrip(server.port, getRequest("/sub/")), failureAnswer(folder + "//sub/"));
    // Opening a pipe with no writer must not hold the connection.
    EXPECT_EQ(roundTrip(server.port, getRequest("/pipe.html")), failureAnswer(folder + "//pipe.html"));
    EXPECT_EQ(server.labels.texts().back(), PageServer::requestText("/pipe.html"));
}

TEST_F(HttpServerTest, TheFailureAnswerShowsThePathAsTextNotAsMarkup) {
    const std::string folder = server.pages.string();
    // The answer is sent as text/html, so the characters <, >, & and the double quote must be
    // escaped in it. The label is expected to hold the decoded path without escapes.
    EXPECT_EQ(roundTrip(server.port, getRequest("/%3Cscript%3Ealert(%22&%22)%3C/script%3E")),
              failureAnswer(folder + "//&lt;script&gt;alert(&quot;&amp;&quot;)&lt;/script&gt;"));
    EXPECT_EQ(server.labels.texts().back(), PageServer::requestText("/<script>alert(\"&\")</script>"));
}

TEST_F(HttpServerTest, SlashMeansIndexHtml) {
    // Here the message has a single slash, since the path for "/" is the folder followed by
    // /index.html. The label keeps "/" as the client sent it.
    EXPECT_EQ(roundTrip(server.port, getRequest("/")), failureAnswer(server.pages.string() + "/index.html"));
    EXPECT_EQ(server.labels.texts().back(), PageServer::requestText("/"));
    server.writePage("index.html", "<h1>Index</h1>");
    EXPECT_EQ(curl({"-i", url("/")}), okAnswer("<h1>Index</h1>"));
    EXPECT_EQ(server.labels.texts().back(), PageServer::requestText("/"));
}

TEST_F(HttpServerTest, DotSegmentsThatStayInsideAreApplied) {
    server.writePage("alarm.html", "alarm");
    // No folder named sub exists in this test, so the step back must be worked out on the path
    // text; the file system would fail on the missing folder.
    EXPECT_EQ(roundTrip(server.port, getRequest("/sub/../alarm.html")), okAnswer("alarm"));
    EXPECT_EQ(roundTrip(server.port, getRequest("/./alarm.html")), okAnswer("alarm"));
    // Up and back down into the page folder by its own name still lies inside it.
    EXPECT_EQ(roundTrip(server.port, getRequest("/../html/alarm.html")), okAnswer("alarm"));
}

TEST_F(HttpServerTest, NothingOutsideThePageFolderIsEverServed) {
    server.writePage("alarm.html", "alarm");
    // This lies beside the page folder, one level up. Two of the cases use its absolute path as
    // the target.
    const std::string secretPath = (server.root.path() / "secret.txt").string();
    // The document is the path after exactly one round of decoding, as label and message must show
    // it: %2e becomes a dot, but %252e becomes the text %2e and is not decoded again. In the last
    // case the length 20 is given because the string holds a zero byte, at which a plain C string
    // would end: 14 characters, the zero byte and the 5 of .html.
    const struct {
        std::string target;
        std::string document;
    } cases[] = {
        {"/../secret.txt", "/../secret.txt"},
        {"/..\\secret.txt", "/../secret.txt"},
        {"\\..\\secret.txt", "/../secret.txt"},
        {"/sub/../../secret.txt", "/sub/../../secret.txt"},
        {"//..//..//secret.txt", "//..//..//secret.txt"},
        {"/%2e%2e/secret.txt", "/../secret.txt"},
        {"/%2E%2E%2Fsecret.txt", "/../secret.txt"},
        {"/..%2fsecret.txt", "/../secret.txt"},
        {"/..%5csecret.txt", "/..\\secret.txt"},
        {"/%2e%2e%5c%2e%2e%5chtml%5c..%5csecret.txt", "/..\\..\\html\\..\\secret.txt"},
        {"/%252e%252e/secret.txt", "/%2e%2e/secret.txt"},
        {"/%252e%252e%252fsecret.txt", "/%2e%2e%2fsecret.txt"},
        {"/..", "/.."},
        {"/%2e%2e", "/.."},
        {"/../../../../../../etc/passwd", "/../../../../../../etc/passwd"},
        {secretPath, secretPath},
        {"/" + secretPath, "/" + secretPath},
        {"http://dedar/../secret.txt", "http://dedar/../secret.txt"},
        {"/%2e%2e/secret.txt%00.html", std::string("/../secret.txt\0.html", 20)},
    };
    for (const auto& c : cases) {
        const auto answer = parseAnswer(roundTrip(server.port, getRequest(c.target)));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error") << c.target;
        // The message names the path as requested, before any dot segments are applied, so it does
        // not reveal where the path would have led.
        EXPECT_EQ(answer.body, failureBody(server.pages.string() + "/" + c.document)) << c.target;
        EXPECT_EQ(server.labels.texts().back(), PageServer::requestText(c.document)) << c.target;
    }
    // Without --path-as-is curl would apply the dot segments itself, and the server would never
    // see them.
    for (const char* target :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/..\\secret.txt"}) {
        const auto output = curl({"-i", "--path-as-is", url(target)});
        EXPECT_EQ(output.find(PageServer::kSecret), std::string::npos) << target;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(output.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << target;
    }
}

TEST_F(HttpServerTest, LinksAreFollowedOnlyWhileTheyStayInsideThePageFolder) {
    server.writePage("alarm.html", "alarm");
    std::filesystem::create_directory(server.pages / "sub");
    std::filesystem::create_symlink("alarm.html", server.pages / "same.html");
    // A relative link is resolved from the folder that holds it: sub/up leads back to the page
    // folder, so /sub/up/alarm.html is its alarm.html. The link named parent has the same target
    // text but lies one level higher, and so leads out.
    std::filesystem::create_directory_symlink("..", server.pages / "sub" / "up");
    std::filesystem::create_directory_symlink("/", server.pages / "rootdir");
    std::filesystem::create_directory_symlink("..", server.pages / "parent");
    std::filesystem::create_symlink(server.root.path() / "secret.txt", server.pages / "secret.html");
    EXPECT_EQ(roundTrip(server.port, getRequest("/same.html")), okAnswer("alarm"));
    EXPECT_EQ(roundTrip(server.port, getRequest("/sub/up/alarm.html")), okAnswer("alarm"));
    // These leave the page folder through a linked folder on the way, through a link as the file
    // itself, or by naming the link to the outer folder.
    for (const char* document : {"/rootdir/etc/passwd", "/parent/secret.txt", "/secret.html", "/parent"}) {
        const auto answer = parseAnswer(roundTrip(server.port, getRequest(document)));
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error") << document;
        EXPECT_EQ(answer.body, failureBody(server.pages.string() + "/" + document)) << document;
    }
}

TEST_F(HttpServerTest, UnreadableRequestsEndTheConnectionWithFehler) {
    server.writePage("alarm.html", "alarm");
    // The first four break the form of a request; the last two are well formed but carry an
    // authorisation scheme other than Basic, which is treated the same way.
    const char* requests[] = {
        "GARBAGE\r\n\r\n",
        "GET /alarm.html\r\n\r\n",
        "GET /alarm.html HTTP/1.1\r\nno colon in this line\r\n\r\n",
        "GET /alarm.html HTTP/1.1\r\nContent-Length: many\r\n\r\n",
        "GET /alarm.html HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n",
        "POST /alarm.html HTTP/1.1\r\nAuthorization: Digest username=\"x\"\r\nContent-Length: 0\r\n\r\n",
    };
    // An empty string means that the connection ended without a single byte, not even a status
    // line.
    for (const char* request : requests) EXPECT_EQ(roundTrip(server.port, request), "") << request;
    // One entry for each request, and none with a path: even where the request line was readable,
    // the label does not name the page.
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>(std::size(requests), "Fehler!"));
}

TEST_F(HttpServerTest, ClientClosingBeforeTheRequestIsCompleteIsAnError) {
    // The first stops before the blank line that ends the headers; the second announces 100 bytes
    // and sends 11.
    for (const char* partial : {"GET /alarm.html HTTP/1.1\r\nHost: dedar\r\n",
                                "POST /alarm.html HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly a part"}) {
        RawConnection connection(server.port);
        connection.send(partial);
        // Closes only the sending direction: the server sees the end of the input, while the
        // client could still receive an answer if one came.
        connection.shutdownWrite();
        EXPECT_EQ(connection.receiveAll(), "");
    }
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>(2, "Fehler!"));
}

TEST_F(HttpServerTest, BasicAuthorisationIsAccepted) {
    server.writePage("alarm.html", "alarm");
    EXPECT_EQ(roundTrip(server.port, "GET /alarm.html HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\n\r\n"),
              okAnswer("alarm"));
    EXPECT_EQ(curl({"-i", "-u", "user:pw", url("/alarm.html")}), okAnswer("alarm"));
}

// Takes connections through four unfinished states: closed without a byte, reset within the
// headers, held open in the request line, and opened but silent. In contrast to a client that
// closes its side halfway through a request, none of them may set the label to "Fehler!".
TEST_F(HttpServerTest, ResetsSilentConnectionsAndStopLeaveNoTrace) {
    { RawConnection silent(server.port); }
    RawConnection resetting(server.port);
    resetting.send("GET /alarm.html HTTP/1.1\r\n");
    resetting.reset();
    RawConnection held(server.port);
    held.send("GET /alarm.html HT");
    RawConnection idle(server.port);
    // Shows that the server still answers beside the unfinished connections. PUT is used because
    // it leaves the label alone, so the log can be expected empty at the end.
    EXPECT_EQ(roundTrip(server.port, "PUT /x HTTP/1.1\r\n\r\n"), kEmptyOk);

    server.stop();  // joins every worker thread
    // A connection the server had not read to the end, or not yet taken from the listening socket
    // (every worker listens on its own), is reset by the system at the close: both end it unanswered.
    EXPECT_TRUE(held.endsWithoutAnswer());
    EXPECT_TRUE(idle.endsWithoutAnswer());
    EXPECT_TRUE(server.labels.texts().empty());
}

TEST_F(HttpServerTest, ListensOnIpv6Too) {
    // Binding a socket to the IPv6 loopback tells whether the machine has one. The port stays 0
    // from the initialisation, so the system picks a free one and the probe cannot collide with
    // the server.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool available =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0) ::close(probe);
    if (!available) GTEST_SKIP() << "no IPv6 loopback on this machine";
    server.writePage("alarm.html", "alarm");
    // With -g curl takes the square brackets of the address literally and not as a pattern of
    // several URLs.
    EXPECT_EQ(curl({"-i", "-g", "http://[::1]:" + std::to_string(server.port) + "/alarm.html"}),
              okAnswer("alarm"));
}

TEST(HttpServerStart, BadPortTextOrTakenPortRaisesError) {
    PageServer running;
    // Beside plain non-numbers, these cover a number with a trailing letter or blank, a negative
    // one, and 70000, which is above the highest port, 65535.
    for (const std::string text : {"abc", "", "8o", "80 ", "-1", "70000"}) {
        HttpServer other(running.pages, FormatSettings::german(), localNow, nullptr);
        EXPECT_THROW(other.start(text), Error) << text;
    }
    // The same object makes both attempts below, so a start refused for its text must leave it
    // able to try again with another port.
    HttpServer other(running.pages, FormatSettings::german(), localNow, nullptr);
    try {
        other.start("abc");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "'abc' ist kein g\xfcltiger Integerwert");
    }
    // Another server of this program on the same port, too: sharing a port never lets a second one in.
    const std::string taken = std::to_string(running.port);
    try {
        other.start(taken);
        FAIL() << "a second server took port " << taken;
    } catch (const Error& error) {
        // The German part is the program's own text; the end is the system's message for an
        // address in use.
        EXPECT_EQ(std::string(error.what()),
                  "Port " + taken + " kann nicht belegt werden: Address already in use");
    }
    EXPECT_TRUE(running.labels.texts().empty());
}

}  // namespace
}  // namespace dedar::http
