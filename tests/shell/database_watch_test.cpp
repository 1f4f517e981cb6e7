// When the watch checks the session and opens it again: only while the session is wanted, never while a
// piece of work holds it, with the link's doubling delay. The check and the open against the real database
// are Tmain's, tested in tmain_database_watch_test.
#include "shell/database_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <optional>

#include "support/dispatch_peer.h"

namespace dedar::shell {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Serves the event loop for a while.
void serve(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Counted {
    int checks = 0;
    int reopens = 0;
    DatabaseWatch watch{[this] { ++checks; }, [this] { ++reopens; }};
};

TEST(DatabaseWatchTest, ChecksTheWantedOpenSessionOnlyWhileNoWorkHoldsIt) {
    Counted c;
    c.watch.setCheckInterval(20ms);
    c.watch.opened();  // opened before any account: nothing is wanted, nothing is checked
    serve(100ms);
    EXPECT_EQ(c.checks, 0);

    c.watch.want();
    c.watch.opened();
    ASSERT_TRUE(waitUntil([&] { return c.checks >= 2; }));
    {
        const DatabaseWatch::Use use(c.watch);
        const int before = c.checks;
        serve(100ms);
        EXPECT_EQ(c.checks, before);
    }
    const int before = c.checks;
    ASSERT_TRUE(waitUntil([&] { return c.checks > before; }));

    c.watch.stop();
    const int stopped = c.checks;
    serve(100ms);
    EXPECT_EQ(c.checks, stopped);
    EXPECT_EQ(c.reopens, 0);
}

TEST(DatabaseWatchTest, OpensAgainAfterADoublingDelayThatAnOpenResets) {
    Counted c;
    c.watch.setCheckInterval(0ms);
    c.watch.setFirstRetry(30ms);
    EXPECT_EQ(c.watch.closed(), std::nullopt);  // nothing wanted

    c.watch.want();
    EXPECT_EQ(c.watch.closed(), 30ms);
    EXPECT_EQ(c.watch.closed(), std::nullopt);  // one is on its way already
    ASSERT_TRUE(waitUntil([&] { return c.reopens == 1; }));
    EXPECT_EQ(c.watch.closed(), 60ms);
    {
        const DatabaseWatch::Use use(c.watch);  // due while work holds the session: it waits
        serve(150ms);
        EXPECT_EQ(c.reopens, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return c.reopens == 2; }));
    EXPECT_EQ(c.watch.closed(), 120ms);

    EXPECT_TRUE(c.watch.opened());  // opens had failed
    EXPECT_FALSE(c.watch.reopenPending());
    EXPECT_FALSE(c.watch.opened());
    EXPECT_EQ(c.watch.closed(), 30ms);
    c.watch.stop();
    EXPECT_FALSE(c.watch.reopenPending());
    serve(100ms);
    EXPECT_EQ(c.reopens, 2);
    EXPECT_EQ(c.checks, 0);
}

}  // namespace
}  // namespace dedar::shell
