#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace dedar::platform {

// A file's time as the file system keeps it.
struct FileTime {
    std::int64_t seconds = 0;  // since 1970-01-01 UTC
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// What tells one state of a file from another: the same file, size and change times.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    FileTime modified;  // of the content
    FileTime changed;   // of the content or the file's own entry (owner, links, rights)
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path leads to (links followed), or nothing when there is none or it is no
// regular file.
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& file);
// The same for an open descriptor.
std::optional<FileIdentity> regularFileIdentity(int fd);

}  // namespace dedar::platform
