#include "base/platform/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/platform/file_reading.h"
#include "support/temp_folder.h"

namespace dedar::platform {
namespace {

// A copy kept of a file is found again only when the identity taken by name equals the one taken from
// the open file.
TEST(PlatformFileIdentity, NameAndOpenFileGiveTheSameIdentityOfARegularFileAlone) {
    const testing::TempFolder folder;
    const auto page = folder.write("page.html", "0123456789");
    const auto byName = regularFileIdentity(page);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->size, 10u);
    EXPECT_EQ(regularFileIdentity(openForReading(page).get()), byName);

    std::filesystem::create_symlink(page, folder.path() / "link.html");
    EXPECT_EQ(regularFileIdentity(folder.path() / "link.html"), byName);
    EXPECT_NE(regularFileIdentity(folder.write("other.html", "0123456789")), byName);

    std::filesystem::create_directory(folder.path() / "folder");
    EXPECT_FALSE(regularFileIdentity(folder.path() / "folder"));
    EXPECT_FALSE(regularFileIdentity(folder.path() / "missing.html"));
}

}  // namespace
}  // namespace dedar::platform
