#include "base/platform/file_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace dedar::platform {
namespace {

// A read at an offset fills all it was asked for or fails: a page sent from disk piece by piece must
// not go on with a short piece once the file has become shorter.
TEST(PlatformFileReading, ReadAtAnOffsetGetsEveryByteAskedForOrFails) {
    const testing::TempFolder folder;
    const FileDescriptor file = openForReading(folder.write("page.html", "0123456789"));
    ASSERT_TRUE(file);
    const struct {
        std::uint64_t offset;
        std::size_t size;
        std::optional<std::string> read;
    } cases[] = {
        {0, 10, "0123456789"}, {3, 4, "3456"}, {10, 0, ""}, {8, 3, std::nullopt}, {12, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        EXPECT_EQ(readExactlyAt(file.get(), c.offset, bytes), c.read.has_value()) << c.offset;
        if (c.read) {
            EXPECT_EQ(bytes, *c.read) << c.offset;
        }
    }
    EXPECT_FALSE(openForReading(folder.path() / "missing.html"));
}

}  // namespace
}  // namespace dedar::platform
