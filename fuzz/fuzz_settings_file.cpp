// hmtl.ini as the user may have left it, read the way start-up reads it: every setting at once. A headless
// stop's own change (a clear-text password sealed) must leave every setting reading as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/error.h"
#include "base/live_settings.h"
#include "scratch_folder.h"
#include "shell/settings_file.h"

namespace {

bool same(const dedar::LiveSettings& a, const dedar::LiveSettings& b) {
    return a.offeneeins == b.offeneeins && a.e24 == b.e24 && a.tableau == b.tableau &&
           a.httpserver == b.httpserver && a.ftpupload == b.ftpupload && a.port == b.port &&
           a.host == b.host && a.user == b.user && a.passwort == b.passwort && a.uploadtime == b.uploadtime &&
           a.dir == b.dir && a.srvhost == b.srvhost && a.srvport == b.srvport && a.reconnect == b.reconnect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = scratchFolder();
    std::ofstream(folder / "hmtl.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto keyFile = folder / "key";
    const auto ignore = [](const std::string&) {};

    dedar::shell::SettingsFile settings(folder, keyFile);
    dedar::LiveSettings first;
    try {
        settings.read(first, ignore);
    } catch (const dedar::Error&) {
        return 0;  // a file the program refuses with a clear error (UTF-16, a value beyond Windows-1252)
    }
    try {
        settings.writeOwnChanges();
    } catch (const dedar::Error&) {
        return 0;  // a value that cannot be written (a line break in it) leaves the file as it was
    }
    dedar::shell::SettingsFile again(folder, keyFile);
    dedar::LiveSettings second;
    again.read(second, ignore);
    if (!same(first, second)) std::abort();
    return 0;
}
