#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/live_settings.h"
#include "http/http_server.h"
#include "shell/ini_file.h"
#include "shell/password_vault.h"

namespace dedar::shell {

// The settings file "hmtl.ini" in the program folder: the thirteen live settings, the FTP password
// sealed at rest, and the optional password key ("Key") and silence limit ("Stille") of the server
// link (section "Server"), which are only ever read.
class SettingsFile {
public:
    SettingsFile(const std::filesystem::path& programFolder, std::filesystem::path keyFile);

    const std::filesystem::path& path() const { return ini_.path(); }

    // Every setting from the file, its default where the file has none. Problems that leave the rest
    // usable (a password that cannot be opened, a bad "Key") go to report, never the password itself.
    // Raises dedar::Error when the file exists but cannot be read.
    void read(LiveSettings& settings, const std::function<void(const std::string&)>& report);

    // Writes the thirteen settings in their fixed order, the password sealed, in one rewrite of the file.
    // Raises dedar::Error, the file left as it was, when they cannot be written.
    void write(const LiveSettings& settings);

    // What the program itself has changed, and nothing else, into the file as it is now, key by key,
    // the rest of it kept byte for byte: a password read in clear text is sealed. Writes nothing when
    // there is nothing to change; false then. Raises dedar::Error, the file left as it was, when it
    // cannot be written.
    bool writeOwnChanges();

    // "[Section] Key" of a text setting, for messages about its value.
    static std::string nameOf(std::string LiveSettings::*member);

    // The "Key" of section "Server" as the last read found it, when it held a whole number 0 to 255.
    std::optional<unsigned char> passwordKey() const { return passwordKey_; }
    // The HTTP server's caps of section "HTTP" as the last read found them, their defaults where the file
    // has none or no whole number from 1 on. Read at start-up only, never written.
    const http::HttpServerLimits& httpLimits() const { return httpLimits_; }

    // Seconds between two checks of the database attachment ("DatenbankPruefung" of section "Server",
    // fractions allowed, 0 for none), as the last read found them; only ever read.
    std::optional<std::chrono::milliseconds> databaseCheck() const { return databaseCheck_; }

private:
    void readDatabaseCheck(const IniFile::Snapshot& ini,
                           const std::function<void(const std::string&)>& report);

    IniFile ini_;
    PasswordVault vault_;
    std::optional<unsigned char> passwordKey_;
    std::optional<std::chrono::milliseconds> databaseCheck_;
    http::HttpServerLimits httpLimits_;
    // The stored password as read and the password it gave; a sealed value is written back unchanged
    // while the password is the same, so that a value sealed by another user survives an untouched run.
    std::string storedPassword_;
    std::string readPassword_;
};

}  // namespace dedar::shell
