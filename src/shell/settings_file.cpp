#include "shell/settings_file.h"

#include <utility>

#include "base/error.h"
#include "templates/integer_text.h"

namespace dedar::shell {
namespace {

constexpr const char* kSettings = "Einstellungen";
constexpr const char* kFtp = "FTP";
constexpr const char* kServer = "Server";

struct BoolKey {
    const char* name;
    bool LiveSettings::*member;
};

constexpr BoolKey kBoolKeys[] = {
    {"Offene_Eins\xe4tze_darstellen", &LiveSettings::offeneeins},
    {"Letzte_24_h", &LiveSettings::e24},
    {"Tableaus_darstellen", &LiveSettings::tableau},
    {"HTTPServer", &LiveSettings::httpserver},
    {"FTPUpload", &LiveSettings::ftpupload},
};

bool readBool(const IniFile& ini, const char* section, const char* key, bool defaultValue) {
    const auto value = templates::parseInteger(ini.readString(section, key, ""));
    return value ? *value != 0 : defaultValue;
}

}  // namespace

SettingsFile::SettingsFile(const std::filesystem::path& programFolder, std::filesystem::path keyFile)
    : ini_(programFolder / "hmtl.ini"), vault_(std::move(keyFile)) {}

void SettingsFile::read(LiveSettings& settings, const std::function<void(const std::string&)>& report) {
    const LiveSettings defaults;
    for (const auto& key : kBoolKeys)
        settings.*key.member = readBool(ini_, kSettings, key.name, defaults.*key.member);
    settings.port = ini_.readString(kSettings, "HTTP-Port", defaults.port);
    settings.host = ini_.readString(kFtp, "HTTP-Host", defaults.host);
    settings.user = ini_.readString(kFtp, "User", defaults.user);

    storedPassword_ = ini_.readString(kFtp, "Passwort", defaults.passwort);
    try {
        readPassword_ = vault_.open(storedPassword_);
    } catch (const Error& e) {
        readPassword_.clear();
        report(e.what());
    }
    settings.passwort = readPassword_;

    settings.uploadtime = ini_.readString(kFtp, "Interval", defaults.uploadtime);
    settings.dir = ini_.readString(kFtp, "Dir", defaults.dir);
    settings.srvhost = ini_.readString(kServer, "Host", defaults.srvhost);
    settings.srvport = ini_.readString(kServer, "Port", defaults.srvport);
    settings.reconnect = readBool(ini_, kServer, "Reconnect", defaults.reconnect);

    passwordKey_.reset();
    const auto keyText = ini_.readString(kServer, "Key", "");
    if (keyText.empty()) return;
    const auto key = templates::parseInteger(keyText);
    if (key && *key >= 0 && *key <= 255) {
        passwordKey_ = static_cast<unsigned char>(*key);
    } else {
        report("Der Schl\xfcssel '" + keyText + "' im Abschnitt Server ist keine Zahl von 0 bis 255");
    }
}

void SettingsFile::write(const LiveSettings& settings) {
    // sealed before anything is written, so that a sealing failure leaves the file as it was
    const std::string password =
        PasswordVault::isSealed(storedPassword_) && settings.passwort == readPassword_
            ? storedPassword_
            : vault_.seal(settings.passwort);
    for (const auto& key : kBoolKeys) ini_.write(kSettings, key.name, settings.*key.member ? "1" : "0");
    ini_.write(kSettings, "HTTP-Port", settings.port);
    ini_.write(kFtp, "HTTP-Host", settings.host);
    ini_.write(kFtp, "User", settings.user);
    ini_.write(kFtp, "Passwort", password);
    ini_.write(kFtp, "Interval", settings.uploadtime);
    ini_.write(kServer, "Host", settings.srvhost);
    ini_.write(kServer, "Port", settings.srvport);
    ini_.write(kFtp, "Dir", settings.dir);
    storedPassword_ = password;
    readPassword_ = settings.passwort;
}

}  // namespace dedar::shell
