#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dedar::platform {

// How a file is saved through a temporary file beside it.
struct AtomicSave {
    std::string temporaryName;             // in the target's folder; its trailing XXXXXX made unique
    std::filesystem::perms permissions{};  // of the saved file
    bool sync = false;                     // on the disk before it replaces the target
    // The replaced file is left under the temporary file's name, for the caller to remove: removing the
    // last name of a file whose write-back is still under way waits for the disk, which the caller may
    // rather do elsewhere. The new file's write-back is started before it takes the target's place, as
    // the file system does itself when a rename replaces a file.
    bool keepReplaced = false;
};

// Writes the bytes into a new temporary file in the target's folder and renames it over the target, so
// that a reader finds the old file or the new one, never part of one. A failed save leaves the target as
// it was and removes the temporary file. Raises dedar::Error naming the folder when the temporary file
// cannot be made, else naming the temporary file, with the system's reason.
// With keepReplaced, returns the name the replaced file was left under; none when there was none to
// replace or the file system cannot exchange two files (then it is gone as with a rename).
std::optional<std::filesystem::path> saveAtomically(const std::filesystem::path& target,
                                                    std::string_view bytes, const AtomicSave& how);

// Writes every byte to the descriptor, again after an interruption; false (errno set) when it fails.
bool writeAll(int fd, std::string_view bytes);

}  // namespace dedar::platform
