#pragma once

#include <optional>
#include <string>

namespace dedar {

// The remote directory used when the settings file names none.
inline constexpr const char* kDefaultFtpDir = "/htdocs/dedar";

// The settings as the window shows them while the program runs. Every part reads them at the moment
// it acts; the window edits them in place. Texts are Windows-1252 bytes.
struct LiveSettings {
    bool offeneeins = true;
    bool e24 = true;
    bool tableau = true;
    bool httpserver = true;
    bool ftpupload = true;
    std::string port = "80";
    std::string host;
    std::string user;
    std::string passwort;
    std::string uploadtime = "120";
    std::string dir = kDefaultFtpDir;
    std::string srvhost = "localhost";
    std::string srvport = "2200";
    // Optional, read at start-up only and never written: off leaves reconnecting to the user.
    bool reconnect = true;
    // Optional, read at start-up only and never written: seconds without a byte from the dispatch server
    // after which the link counts as down; 0 never.
    int stille = 30;
    // Optional, read at start-up only and never written: uploads over explicit TLS, the server's
    // certificate checked against the certificates of the file (PEM), or the system's store when empty.
    bool ftptls = false;
    std::string ftpzertifikate;
};

}  // namespace dedar
