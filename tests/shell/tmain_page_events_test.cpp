// A browser that fetches a page when the event stream of the program's page server tells it of the page
// gets that page or a newer one, never the one before: the event and the server's copy follow the page
// file into place.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/tmain_world.h"
#include "support/http_client.h"
#include "support/temp_folder.h"

namespace dedar::shell {
namespace {

using testing::TmainWorld;
using testing::waitUntil;

constexpr int kRewrites = 15;

// The operation column of vehicle RTW 2 on board 1 carries the number of the rewrite as that many '#'.
std::string markerOf(int rewrite) { return "Q" + std::string(static_cast<std::size_t>(rewrite), '#'); }

// The rewrite whose marker the page shows; 0 before the first.
int rewriteShownBy(const std::string& page) {
    const auto at = page.find("<td>Q");
    if (at == std::string::npos) return 0;
    return static_cast<int>(page.find_first_not_of('#', at + 5) - (at + 5));
}

TEST(TmainPageEvents, AFetchAfterThePagesEventGetsThatPageOrANewerOne) {
    TmainWorld world;
    testing::ProgramSettings settings;
    settings.httpServer = true;
    const int httpPort = dedar::testing::freePort();
    settings.httpPort = std::to_string(httpPort);
    world.writeSettings(settings);
    world.start();
    ASSERT_TRUE(world.linkUp());
    ASSERT_TRUE(world.openDatabase());
    ASSERT_TRUE(world.peer.enquire());

    // Reads the stream like a browser: at each page event of board 1 it fetches the board at once.
    std::atomic<bool> listening{false};
    std::vector<int> shownAfterEvent;
    std::jthread browser([&] {
        dedar::testing::RawConnection stream(httpPort);
        stream.send("GET /.dedar/events HTTP/1.1\r\n\r\n");
        std::string text;
        while (text.find("\r\n\r\n") == std::string::npos) {
            const std::string byte = stream.receive(1);
            if (byte.empty()) return;
            text += byte;
        }
        listening = true;
        const std::string event = "event: page\ndata: 1.html\n";
        while (static_cast<int>(shownAfterEvent.size()) < kRewrites) {
            const std::string byte = stream.receive(1);
            if (byte.empty()) return;
            text += byte;
            if (!text.ends_with(event)) continue;
            const auto page = dedar::testing::parseAnswer(
                dedar::testing::roundTrip(httpPort, "GET /1.html HTTP/1.1\r\n\r\n"));
            shownAfterEvent.push_back(rewriteShownBy(page.body));
        }
    });
    ASSERT_TRUE(waitUntil([&] { return listening.load(); }));

    for (int rewrite = 1; rewrite <= kRewrites; ++rewrite) {
        world.database.execute("UPDATE EINSATZMITTEL SET EINSATZ = '" + markerOf(rewrite) +
                               "' WHERE RUFNAME = 'RTW 2';");
        world.peer.sendFrame("UPDATE|EMITTEL|RTW 2");
        if (!world.peer.enquire()) {
            ADD_FAILURE() << "no answer to the enquiry after rewrite " << rewrite;
            break;
        }
    }
    browser.join();

    ASSERT_EQ(shownAfterEvent.size(), static_cast<std::size_t>(kRewrites));
    for (int rewrite = 1; rewrite <= kRewrites; ++rewrite)
        EXPECT_GE(shownAfterEvent[static_cast<std::size_t>(rewrite - 1)], rewrite) << "event " << rewrite;
    EXPECT_EQ(world.observer.errors, testing::Names{});
}

}  // namespace
}  // namespace dedar::shell
