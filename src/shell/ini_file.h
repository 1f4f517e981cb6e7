#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dedar::shell {

// An INI file with Windows profile semantics: section and key names compared without regard to case
// (Windows-1252 letters), names and values kept as 8-bit bytes, values trimmed and freed of one pair
// of enclosing quotes. Every read looks at the file as it is now (load() reads it once for many keys);
// every write rewrites the whole file at once (temporary file, then rename), keeping all other content:
// sections, keys, comments and order. A missing file reads as empty and is created by the first write.
// Reading never waits: what stands at the path is read only when it is a regular file. A file that begins
// with the UTF-8 byte-order mark is taken as UTF-8: read as Windows-1252, written back as UTF-8 with the
// mark; one in UTF-16 cannot be read.
class IniFile {
public:
    struct Value {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    };

    // The file's content as one load found it.
    class Snapshot {
    public:
        // Raises dedar::Error, naming the key, when its line in a UTF-8 file does not fit Windows-1252.
        std::optional<std::string> read(std::string_view section, std::string_view key) const;
        std::string readString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const;
        // The keys that stand before the first section, which no read finds.
        std::vector<std::string> keysOutsideSections() const;

    private:
        friend class IniFile;
        Snapshot(std::vector<std::string> lines, std::vector<bool> unfit, std::string fileName);
        std::vector<std::string> lines_;
        std::vector<bool> unfit_;
        std::string fileName_;
    };

    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // Raises dedar::Error when something stands at the path that cannot be read as a file, or the file is
    // in UTF-16.
    Snapshot load() const;
    // Nothing when the section or the key is missing. Raises as load() does.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Sets the key, adding the section and the key where missing. A value that would not read back the
    // same (blanks at either end, enclosing quotes) is written in double quotes. Raises dedar::Error when
    // the file cannot be written, or when a name or value holds a line break.
    void write(std::string_view section, std::string_view key, std::string_view value);
    // Sets every key as above, one after the other, and rewrites the file once: all of them or none.
    void write(std::span<const Value> values);

private:
    std::filesystem::path path_;
};

}  // namespace dedar::shell
