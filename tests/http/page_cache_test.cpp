// The page cache keeps a copy only of a file whose last change lies far enough back on its clock, since
// change times are coarse: a file changed again within one tick keeps them, and its size may not move.
#include "http/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>

#include "base/platform/calendar_time.h"
#include "base/platform/file_identity.h"
#include "support/temp_folder.h"

namespace dedar::http {
namespace {

constexpr std::size_t kCapacity = 1024 * 1024;

// The local wall clock time of a file's last change, shifted by some seconds.
DateTime changeTimeOf(const std::filesystem::path& file, int laterBySeconds) {
    const auto identity = platform::regularFileIdentity(file);
    const std::tm local = platform::localCalendarTime(static_cast<std::time_t>(
        std::max(identity->modified.seconds, identity->changed.seconds) + laterBySeconds));
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

class PageCacheTest : public ::testing::Test {
protected:
    dedar::testing::TempFolder folder;
    DateTime now;
    PageCache cache{kCapacity, [this] { return now; }};

    // The body of the answer for the file, and whether it came from the copy handed out before.
    std::string body(const std::filesystem::path& file) {
        const auto answer = cache.answer(file);
        EXPECT_TRUE(answer && !answer->file);
        return answer->bytes->substr(answer->headSize);
    }
    bool answeredFromMemory(const std::filesystem::path& file) {
        const auto first = cache.answer(file);
        const auto second = cache.answer(file);
        return first->bytes == second->bytes;
    }
};

TEST_F(PageCacheTest, FileIsKeptOnlyOnceItsLastChangeLiesBackOnTheClock) {
    const auto file = folder.write("page.html", "<p>page</p>");
    for (const int later : {0, 1}) {
        now = changeTimeOf(file, later);
        EXPECT_FALSE(answeredFromMemory(file)) << later;
    }
    now = changeTimeOf(file, 2);
    EXPECT_TRUE(answeredFromMemory(file));
    EXPECT_EQ(body(file), "<p>page</p>");
}

// Two writes within one tick of the file system's clock, the same size: where the file system gives
// them the same change times, the identity of the file does not tell them apart, so the first must not
// have been kept. Tried until two writes fall into one tick, or a while (a file system may give a fine
// change time to a write after the file was looked at).
TEST_F(PageCacheTest, FileChangedTwiceWithinOneTickAtTheSameSizeIsServedNew) {
    bool sameTick = false;
    for (int attempt = 0; attempt < 100 && !sameTick; ++attempt) {
        const auto file = folder.write("page.html", "<p>first</p>");
        const auto first = platform::regularFileIdentity(file);
        now = changeTimeOf(file, 0);
        EXPECT_EQ(body(file), "<p>first</p>");
        folder.write("page.html", "<p>again</p>");
        sameTick = platform::regularFileIdentity(file) == first;
        EXPECT_EQ(body(file), "<p>again</p>");
    }
}

TEST_F(PageCacheTest, SettledFileChangedLaterIsServedNew) {
    const auto file = folder.write("page.html", "<p>first</p>");
    now = changeTimeOf(file, 5);
    EXPECT_TRUE(answeredFromMemory(file));
    folder.write("page.html", "<p>second, longer</p>");
    EXPECT_EQ(body(file), "<p>second, longer</p>");
}

}  // namespace
}  // namespace dedar::http
