/*
 * Replaces a page by rename while clients download it over plain sockets, and checks that what
 * they receive is one complete version. One test sets four fetching threads against a hundred
 * rewrites; the other holds a large download partly read across a single rewrite. The contents
 * carry their own version number, so a client can tell from the body alone which text it must
 * equal.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "http/http_fixture.h"
#include "support/http_client.h"

namespace dedar::http {
namespace {

using dedar::testing::parseAnswer;
using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using testing::PageServer;

// Rewrites a page the way the page makers do: a temporary file in the page folder renamed over it.
bool rewritePage(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    // mkstemp writes the chosen name over the X characters, so it needs a string it may change.
    // The file lies in the page folder itself because rename replaces a name in one step only
    // within one file system.
    std::string temporary = (folder / ".page-XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    // A short write counts as a failure, so a partly written file is never renamed over the page.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool closed = ::close(fd) == 0;
    return written && closed && std::rename(temporary.c_str(), (folder / name).c_str()) == 0;
}

// Distinct contents of distinct sizes; each names its version in its first line.
std::string version(int number) {
    // For example, number 3 gives "version 3", a line break and 40000 + 3 * 997 = 42991 times 'd'.
    // The letters repeat after 26 versions, the sizes do not, so a mixture of two versions cannot
    // pass for either.
    return "version " + std::to_string(number) + "\n" +
           std::string(40000 + static_cast<std::size_t>(number) * 997, static_cast<char>('a' + number % 26));
}

TEST(HttpServerRewrite, PageRewrittenWhileClientsFetchIsAlwaysServedWhole) {
    PageServer server;
    std::vector<std::string> versions;
    for (int number = 0; number <= 100; ++number) versions.push_back(version(number));
    server.writePage("page.html", versions[0]);

    std::atomic<bool> writing{true};
    std::atomic<int> fetched{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < 4; ++client) {
        clients.emplace_back([&] {
            // Every client fetches at least a few times, also after the last rewrite.
            for (int round = 0; writing || round < 5; ++round) {
                const auto answer = parseAnswer(roundTrip(server.port, "GET /page.html HTTP/1.1\r\n\r\n"));
                // "version " is 8 characters long, so the number starts at index 8. In "version
                // 42" the line break is at index 10, which leaves 10 - 8 = 2 digits.
                const auto number = std::stoi(answer.body.substr(8, answer.body.find('\n') - 8));
                const bool whole =
                    answer.statusLine == "HTTP/1.1 200 OK" && number >= 0 && number <= 100 &&
                    answer.body == versions[static_cast<std::size_t>(number)] &&
                    answer.headers.at(1) == "Content-Length: " + std::to_string(answer.body.size());
                if (!whole) ++broken;
                ++fetched;
            }
        });
    }
    int rewritten = 0;
    for (int number = 1; number <= 100; ++number)
        if (rewritePage(server.pages, "page.html", versions[static_cast<std::size_t>(number)])) ++rewritten;
    // Must come before the joins: the clients go on fetching while this is true.
    writing = false;
    for (auto& client : clients) client.join();

    EXPECT_EQ(rewritten, 100);
    EXPECT_EQ(broken, 0) << "of " << fetched << " fetches";
    EXPECT_EQ(server.root.read("html/page.html"), versions[100]);
}

TEST(HttpServerRewrite, SlowDownloadKeepsItsPageAndDoesNotHinderTheRewrite) {
    PageServer server;
    const std::string old(8 * 1024 * 1024, 'o');
    server.writePage("page.html", old);

    RawConnection slow(server.port);
    slow.send("GET /page.html HTTP/1.1\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8388608\r\n\r\n";
    // With the head and 1000 bytes of the body received, the answer has certainly begun before the
    // rename. What follows must still be the old contents at their announced length.
    std::string received = slow.receive(head.size() + 1000);
    EXPECT_TRUE(rewritePage(server.pages, "page.html", "new page"));
    received += slow.receiveAll();
    EXPECT_EQ(received, head + old);

    EXPECT_EQ(roundTrip(server.port, "GET /page.html HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 8\r\n\r\nnew page");
}

}  // namespace
}  // namespace dedar::http
