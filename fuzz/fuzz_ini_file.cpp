// The settings file as the user may have left it: every key the program reads, numbers parsed as the
// settings are, then one key written, which must read back as written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/text/integer_text.h"
#include "scratch_folder.h"
#include "shell/ini_file.h"

namespace {

struct Key {
    const char* section;
    const char* name;
};

constexpr Key kKeys[] = {{"Einstellungen", "HTTPServer"},
                         {"Einstellungen", "HTTP-Port"},
                         {"FTP", "HTTP-Host"},
                         {"FTP", "Passwort"},
                         {"FTP", "Interval"},
                         {"Server", "Host"},
                         {"Server", "Port"},
                         {"Server", "Key"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Key& written = input.PickValueInArray(kKeys);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string content = input.ConsumeRemainingBytesAsString();

    const auto path = scratchFolder() / "hmtl.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    std::optional<dedar::shell::IniFile> ini;
    try {
        ini.emplace(path);
        for (const Key& key : kKeys) {
            if (const auto text = ini->read(key.section, key.name)) (void)dedar::text::parseInteger(*text);
        }
    } catch (const dedar::Error&) {
        return 0;  // a file the program refuses with a clear error (UTF-16, a value beyond Windows-1252)
    }

    try {
        ini->write(written.section, written.name, value);
    } catch (const dedar::Error&) {
        if (value.find_first_of("\r\n") == std::string::npos) std::abort();
        return 0;
    }
    if (ini->read(written.section, written.name) != value) std::abort();
    return 0;
}
