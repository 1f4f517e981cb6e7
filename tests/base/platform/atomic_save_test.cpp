#include "base/platform/atomic_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "support/temp_folder.h"

namespace dedar::platform {
namespace {

const AtomicSave kKeepingReplaced{".page-XXXXXX", std::filesystem::perms(0644), false, true};

// The replaced file is handed back to be removed later, under a temporary name beside the target; with
// nothing to replace nothing is handed back.
TEST(PlatformAtomicSave, KeepingTheReplacedFileLeavesItUnderTheNameHandedBack) {
    const testing::TempFolder folder;
    const auto target = folder.path() / "page.html";
    EXPECT_EQ(saveAtomically(target, "first", kKeepingReplaced), std::nullopt);
    EXPECT_EQ(folder.read("page.html"), "first");

    const std::optional<std::filesystem::path> replaced = saveAtomically(target, "second", kKeepingReplaced);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(folder.read("page.html"), "second");
    EXPECT_EQ(replaced->parent_path(), folder.path());
    EXPECT_TRUE(replaced->filename().string().starts_with(".page-"));
    EXPECT_EQ(folder.read(replaced->filename().string()), "first");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
}

// A folder in the target's place is not replaced, as a rename would not replace it, and no temporary
// file is left.
TEST(PlatformAtomicSave, FolderInTheTargetsPlaceStays) {
    const testing::TempFolder folder;
    std::filesystem::create_directory(folder.path() / "page.html");
    folder.write("page.html/inside", "kept");
    for (const bool keepReplaced : {false, true}) {
        AtomicSave how = kKeepingReplaced;
        how.keepReplaced = keepReplaced;
        EXPECT_THROW(saveAtomically(folder.path() / "page.html", "page", how), Error) << keepReplaced;
        EXPECT_EQ(folder.read("page.html/inside"), "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

}  // namespace
}  // namespace dedar::platform
