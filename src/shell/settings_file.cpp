/*
 * Loads the program's settings from its ini file and writes them back, driven by tables that tie
 * each key to a struct member. Reading takes one snapshot of the file; a bad value is reported and
 * gives way to a default or to no value. The password is kept twice, as stored and as opened, and
 * both writing methods compare against that pair to decide whether to seal it again. So read() has
 * to run before write() or writeOwnChanges().
 */
#include "shell/settings_file.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/platform/socket_io.h"
#include "base/text/cp1252.h"
#include "base/text/integer_text.h"
#include "base/text/split_list.h"

namespace dedar::shell {
namespace {

constexpr const char* kSettings = "Einstellungen";
constexpr const char* kFtp = "FTP";
constexpr const char* kServer = "Server";
// A day: any longer and a dead link would go unnoticed for good.
constexpr int kLongestStille = 86400;

// Reading and writing walk the same table, so a key added there is handled in both directions
// under one name.
struct BoolKey {
    const char* name;
    bool LiveSettings::*member;
};

// The \xe4 is a single Windows-1252 byte; the escape ends there because the t after it is no hex
// digit.
constexpr BoolKey kBoolKeys[] = {
    {"Offene_Eins\xe4tze_darstellen", &LiveSettings::offeneeins},
    {"Letzte_24_h", &LiveSettings::e24},
    {"Tableaus_darstellen", &LiveSettings::tableau},
    {"HTTPServer", &LiveSettings::httpserver},
    {"FTPUpload", &LiveSettings::ftpupload},
};

struct TextKey {
    const char* section;
    const char* name;
    std::string LiveSettings::*member;
};

// In the order a close writes them, after the booleans.
constexpr TextKey kTextKeys[] = {
    {kSettings, "HTTP-Port", &LiveSettings::port}, {kFtp, "HTTP-Host", &LiveSettings::host},
    {kFtp, "User", &LiveSettings::user},           {kFtp, "Passwort", &LiveSettings::passwort},
    {kFtp, "Interval", &LiveSettings::uploadtime}, {kServer, "Host", &LiveSettings::srvhost},
    {kServer, "Port", &LiveSettings::srvport},     {kFtp, "Dir", &LiveSettings::dir},
};

// "10", "0.25": whole or fractional seconds, written with a full stop whatever the regional settings.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be used up: "0,25" stops at the comma and is refused. The negated
    // comparison also refuses "nan", which from_chars accepts, and "inf" fails the upper limit.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) || seconds > 86400)
        return std::nullopt;
    // "0.25" gives 250 ms. Anything under half a millisecond, such as "0.0004", rounds to 0 and so
    // means no check.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

struct CapKey {
    const char* name;
    int http::HttpServerLimits::*member;
};

constexpr CapKey kCapKeys[] = {
    {"MaxVerbindungen", &http::HttpServerLimits::maxConnections},
    {"MaxStreams", &http::HttpServerLimits::maxStreams},
    {"VerbindungenProAdresse", &http::HttpServerLimits::connectionsPerAddress},
    {"StreamsProAdresse", &http::HttpServerLimits::streamsPerAddress},
};

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

http::HttpServerLimits readCaps(const IniFile::Snapshot& ini,
                                const std::function<void(const std::string&)>& report) {
    // The limits start out as their defaults, and a refused value leaves its member alone, which
    // is why the message can print the member as the value in force.
    http::HttpServerLimits limits;
    for (const auto& key : kCapKeys) {
        const auto text = ini.read("HTTP", key.name);
        if (!text) continue;
        const auto value = text::parseInteger(*text);
        if (value && *value >= 1 && *value <= 1000000) {
            limits.*key.member = static_cast<int>(*value);
        } else {
            report("Der Wert '" + *text + "' von [HTTP] " + key.name +
                   " ist keine ganze Zahl von 1 bis 1000000; es gilt " + std::to_string(limits.*key.member));
        }
    }
    // "127.0.0.1, ::1": addresses between commas.
    for (const auto& item : text::SplitList(ini.readString("HTTP", "Proxies", ""), ',')) {
        const std::string proxy = trimmed(item);
        // Nothing between two commas is no mistake, so it is skipped without a message.
        if (proxy.empty()) continue;
        if (const auto address = platform::addressOfText(proxy))
            limits.proxies.push_back(*address);
        else
            report("Der Proxy '" + proxy + "' von [HTTP] Proxies ist keine IP-Adresse; er gilt nicht");
    }
    return limits;
}

bool readBool(const IniFile::Snapshot& ini, const char* section, const char* key, bool defaultValue) {
    // Whole numbers other than 0 count as true, so "2" is true. A missing key or a text that is no
    // number gives the default without a message.
    const auto value = text::parseInteger(ini.readString(section, key, ""));
    return value ? *value != 0 : defaultValue;
}

}  // namespace

SettingsFile::SettingsFile(const std::filesystem::path& programFolder, std::filesystem::path keyFile)
    : ini_(programFolder / "hmtl.ini"), vault_(std::move(keyFile)) {}

void SettingsFile::read(LiveSettings& settings, const std::function<void(const std::string&)>& report) {
    // Loading comes first: when it raises, neither the caller's settings nor the fields here have
    // been touched.
    const IniFile::Snapshot ini = ini_.load();
    for (const auto& key : ini.keysOutsideSections())
        report("Der Schl\xfcssel " + key + " in " + text::utf8ToCp1252(path().string()) +
               " steht vor jedem Abschnitt und gilt nicht");
    const LiveSettings defaults;
    for (const auto& key : kBoolKeys)
        settings.*key.member = readBool(ini, kSettings, key.name, defaults.*key.member);
    for (const auto& key : kTextKeys) {
        if (key.member == &LiveSettings::passwort) {
            // The text is kept as it stands in the file, even if it cannot be opened below.
            storedPassword_ = ini.readString(key.section, key.name, defaults.passwort);
            try {
                readPassword_ = vault_.open(storedPassword_);
            } catch (const Error& e) {
                // The password is then empty, but a sealed text stays in storedPassword_. While
                // the setting stays empty too, write() finds it equal to readPassword_ and puts
                // the sealed text back instead of losing it.
                readPassword_.clear();
                report(e.what());
            }
            settings.passwort = readPassword_;
        } else {
            settings.*key.member = ini.readString(key.section, key.name, defaults.*key.member);
        }
    }
    // This key and the ones read below stand in neither table, so write() does not include them.
    settings.reconnect = readBool(ini, kServer, "Reconnect", defaults.reconnect);
    settings.ftptls = readBool(ini, kFtp, "TLS", defaults.ftptls);
    settings.ftpzertifikate = ini.readString(kFtp, "TLSZertifikate", defaults.ftpzertifikate);
    readDatabaseCheck(ini, report);
    httpLimits_ = readCaps(ini, report);
    // Set before the check, because on a reload the caller's struct arrives with the running
    // value, which a missing or refused entry must not keep.
    settings.stille = defaults.stille;
    if (const auto text = ini.readString(kServer, "Stille", ""); !text.empty()) {
        const auto seconds = text::parseInteger(text);
        if (seconds && *seconds >= 0 && *seconds <= kLongestStille) {
            settings.stille = static_cast<int>(*seconds);
        } else {
            report("Die Stille '" + text + "' im Abschnitt Server ist keine Zahl von 0 bis " +
                   std::to_string(kLongestStille) + "; es gilt " + std::to_string(defaults.stille));
        }
    }

    // Cleared first, so that a key taken out of the file does not live on after a reload.
    passwordKey_.reset();
    const auto keyText = ini.readString(kServer, "Key", "");
    // This leaves the whole method when there is no key; settings read after this point would be
    // skipped for such a file.
    if (keyText.empty()) return;
    const auto key = text::parseInteger(keyText);
    if (key && *key >= 0 && *key <= 255) {
        passwordKey_ = static_cast<unsigned char>(*key);
    } else {
        report("Der Schl\xfcssel '" + keyText + "' im Abschnitt Server ist keine Zahl von 0 bis 255");
    }
}

void SettingsFile::readDatabaseCheck(const IniFile::Snapshot& ini,
                                     const std::function<void(const std::string&)>& report) {
    // Without a value the caller's own default interval counts, whereas a 0 in the file is kept as
    // a value of its own.
    databaseCheck_.reset();
    const auto text = ini.readString(kServer, "DatenbankPruefung", "");
    if (text.empty()) return;
    databaseCheck_ = parseSeconds(text);
    if (!databaseCheck_)
        report("DatenbankPruefung '" + text +
               "' im Abschnitt Server ist keine Zahl von Sekunden von 0 bis 86400");
}

// Looks the member pointer up in the table of text settings: srvport gives "[Server] Port". A
// member that is not in the table gives an empty text.
std::string SettingsFile::nameOf(std::string LiveSettings::*member) {
    for (const auto& key : kTextKeys) {
        if (key.member == member) return std::string("[") + key.section + "] " + key.name;
    }
    return {};
}

// The stored text is reused only if it is sealed and the password is still the one that was read.
// A clear-text password is therefore sealed by the first write, even when nobody changed it.
void SettingsFile::write(const LiveSettings& settings) {
    // sealed before anything is written, so that a sealing failure leaves the file as it was
    const std::string password =
        PasswordVault::isSealed(storedPassword_) && settings.passwort == readPassword_
            ? storedPassword_
            : vault_.seal(settings.passwort);
    std::vector<IniFile::Value> values;
    for (const auto& key : kBoolKeys)
        values.push_back({kSettings, key.name, settings.*key.member ? "1" : "0"});
    for (const auto& key : kTextKeys) {
        // The setting itself holds the clear text, so the sealed form has to take its place in the
        // list.
        const bool sealed = key.member == &LiveSettings::passwort;
        values.push_back({key.section, key.name, sealed ? password : settings.*key.member});
    }
    ini_.write(values);
    // Updated only after the write has succeeded; if it raises, both fields still describe what
    // was last read from or written to the file.
    storedPassword_ = password;
    readPassword_ = settings.passwort;
}

bool SettingsFile::writeOwnChanges() {
    // Only a clear-text password that still stands in the file as it was read is sealed; a value the
    // user has put there meanwhile is theirs.
    if (storedPassword_.empty() || PasswordVault::isSealed(storedPassword_)) return false;
    // The file is loaded again because it may have been edited since the last read; a different
    // text there ends the method without a write.
    if (ini_.load().readString(kFtp, "Passwort", "") != storedPassword_) return false;
    // Sealed before the file is touched, so that a failure here changes nothing.
    const std::string sealed = vault_.seal(readPassword_);
    ini_.write(kFtp, "Passwort", sealed);
    storedPassword_ = sealed;
    return true;
}

}  // namespace dedar::shell
