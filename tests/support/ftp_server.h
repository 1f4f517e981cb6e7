#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/script_peer.h"
#include "support/temp_folder.h"

namespace dedar::testing {

struct FtpServerOptions {
    std::string user = "dedar";
    std::string password = "ge heim!42";
    std::optional<std::string> subfolder;  // a folder made below the root before the server starts
    std::optional<std::string> banner;     // the greeting; longer than 75 characters it comes in lines
    // Stock pyftpdlib on POSIX stores type A uploads with LF for CR LF; off, they are kept as they came
    // over the wire, as on a server whose own line end is CR LF.
    bool convertLineEnds = false;
    // Where to listen; port 0 takes a free one. A fixed port below 1024 needs root.
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    // Explicit TLS demanded on every connection, the certificate (for "localhost") signed by a CA made
    // for this server alone.
    bool tls = false;
};

// A real FTP server (pyftpdlib under /usr/bin/python3), by default on a free port of 127.0.0.1, with a
// fresh root folder. The constructor returns once it listens; the destructor stops it.
class FtpServer {
public:
    explicit FtpServer(FtpServerOptions options = {});

    std::uint16_t port() const { return process_->port(); }
    const FtpServerOptions& options() const { return options_; }
    std::filesystem::path root() const { return folder_.path() / "root"; }
    // The bytes of a file below the root.
    std::string read(const std::string& relative) const { return folder_.read("root/" + relative); }
    // The certificate of the CA that signed a TLS server's, as PEM.
    std::filesystem::path caFile() const { return folder_.path() / "ca.pem"; }
    // Every command line received so far, the password left out.
    std::vector<std::string> commands() const;

private:
    FtpServerOptions options_;
    TempFolder folder_;
    std::optional<ScriptPeer> process_;
};

}  // namespace dedar::testing
