#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// Opens the file for reading without waiting for it: a pipe or device opens at once, reads from it never
// block, and a terminal does not become the program's. Closed on exec. Not open when that fails.
FileDescriptor openForReading(const std::filesystem::path& file);

// Fills bytes from the file from offset on, leaving the file's own position alone; false when the file
// ends first or reading fails.
bool readExactlyAt(int fd, std::uint64_t offset, std::span<char> bytes);

// The whole of a regular file, read without ever waiting: nothing when there is no such file. Raises
// dedar::Error, its message the reason in a few words, when something else stands at the path (a folder,
// a pipe, a device) or the file cannot be read.
std::optional<std::string> readRegularFile(const std::filesystem::path& file);

}  // namespace dedar::platform
