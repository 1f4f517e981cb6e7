#pragma once

#include <filesystem>
#include <span>

namespace dedar::platform {

enum class PrivateRead { read, missing, unusable };

// Fills bytes from the file, which must hold exactly that many.
PrivateRead readPrivateFile(const std::filesystem::path& file, std::span<unsigned char> bytes);

enum class PrivateCreate { created, exists, failed };

// Makes the file with the bytes, readable and writable by its owner alone, in a folder made for the
// owner alone when missing; the bytes are on the disk when it returns created. Never replaces a file
// (exists); a file it made but could not fill is removed again (failed).
PrivateCreate createPrivateFile(const std::filesystem::path& file, std::span<const unsigned char> bytes);

}  // namespace dedar::platform
