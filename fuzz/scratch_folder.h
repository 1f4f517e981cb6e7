#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of its own for targets whose parser reads a file, in TMPDIR (scripts/fuzz.sh points it into
// its own scratch folder): made on first use, removed at a normal exit.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dedar-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}
