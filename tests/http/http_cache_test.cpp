// Pages answered from memory are never stale: whatever changes a file on disk, the next request sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "base/platform/calendar_time.h"
#include "http/http_fixture.h"
#include "support/http_client.h"

namespace dedar::http {
namespace {

using dedar::testing::parseAnswer;
using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using testing::PageServer;

std::string get(const PageServer& server, const std::string& document) {
    return roundTrip(server.port, "GET " + document + " HTTP/1.1\r\n\r\n");
}

std::string okAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Change times are coarse, so only a file left alone for a while is kept in memory: the server's clock
// goes a few seconds past the files written so far.
void letSettle(PageServer& server) {
    const std::tm local = platform::localCalendarTime(std::time(nullptr) + 3);
    server.setClock(
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

TEST(HttpServerCache, FileChangedInPlaceIsServedNewAtTheNextRequest) {
    PageServer server;
    server.writePage("index.html", "<p>first</p>");
    server.writePage("style.css", "body{}");
    EXPECT_EQ(get(server, "/"), okAnswer("<p>first</p>"));
    // Changed at once, same size: the change time may not even have moved.
    server.writePage("index.html", "<p>again</p>");
    EXPECT_EQ(get(server, "/"), okAnswer("<p>again</p>"));

    letSettle(server);
    EXPECT_EQ(get(server, "/"), okAnswer("<p>again</p>"));
    EXPECT_EQ(get(server, "/style.css"), okAnswer("body{}"));
    server.writePage("index.html", "<p>third</p>");
    server.writePage("style.css", "p{color:red}");
    EXPECT_EQ(get(server, "/"), okAnswer("<p>third</p>"));
    EXPECT_EQ(get(server, "/style.css"), okAnswer("p{color:red}"));
}

TEST(HttpServerCache, FileReplacedByAFolderOrRemovedGetsTheFailureAnswer) {
    PageServer server;
    const auto page = server.writePage("page.html", "<p>page</p>");
    letSettle(server);
    EXPECT_EQ(get(server, "/page.html"), okAnswer("<p>page</p>"));

    std::filesystem::remove(page);
    std::filesystem::create_directory(page);
    const auto answer = parseAnswer(get(server, "/page.html"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 500 Internal Server Error");
    std::filesystem::remove(page);
    EXPECT_EQ(parseAnswer(get(server, "/page.html")).statusLine, "HTTP/1.1 500 Internal Server Error");

    server.writePage("page.html", "<p>back</p>");
    EXPECT_EQ(get(server, "/page.html"), okAnswer("<p>back</p>"));
}

TEST(HttpServerCache, PageHandedOverAtItsRenameIsServed) {
    PageServer server;
    server.writePage("alarm.html", "<p>old</p>");
    letSettle(server);
    EXPECT_EQ(get(server, "/alarm.html"), okAnswer("<p>old</p>"));

    const auto temporary = server.writePage(".page-new", "<p>new alarm</p>");
    std::filesystem::rename(temporary, server.pages / "alarm.html");
    server.server->pageReplaced(server.pages / "alarm.html", "<p>new alarm</p>");
    EXPECT_EQ(get(server, "/alarm.html"), okAnswer("<p>new alarm</p>"));
    // A hand-over that does not match the file on disk is not used.
    server.server->pageReplaced(server.pages / "alarm.html", "<p>other</p>");
    EXPECT_EQ(get(server, "/alarm.html"), okAnswer("<p>new alarm</p>"));
}

// Beyond its share of the memory a file is sent from disk, piece by piece; the open file keeps the
// old page whole when it is replaced meanwhile.
TEST(HttpServerCache, FileTooBigToKeepIsSentWholeWhileItIsReplaced) {
    PageServer server(HttpServerLimits{.pageCacheBytes = 1024 * 1024});
    const std::string old(4 * 1024 * 1024, 'o');
    server.writePage("big.bin", old);
    letSettle(server);

    RawConnection slow(server.port);
    slow.send("GET /big.bin HTTP/1.1\r\n\r\n");
    std::string received = slow.receive(1000);
    const auto temporary = server.writePage(".page-new", "new");
    std::filesystem::rename(temporary, server.pages / "big.bin");
    received += slow.receiveAll();
    EXPECT_EQ(received, okAnswer(old));
    EXPECT_EQ(get(server, "/big.bin"), okAnswer("new"));
}

}  // namespace
}  // namespace dedar::http
