#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace dedar::platform {
class StopSignal;
}

namespace dedar::upload {

struct FtpLimits {
    // Each awaited reply, and the set-up of a connection.
    std::chrono::milliseconds reply = std::chrono::seconds(60);
    // A data transfer fails once the server has taken no byte for this long; one that moves goes on.
    std::chrono::milliseconds stall = std::chrono::seconds(60);
};

// Explicit FTP over TLS: AUTH TLS before the login, PBSZ 0 and PROT P after it, so that the password and
// every page go encrypted; the server's certificate checked against the file's certificates (the
// system's store when it is empty) and the host name.
struct FtpTls {
    bool on = false;
    std::string certificateFile;
};

// A small blocking FTP client: IPv4, passive transfers, type A announced after login, bytes stored
// exactly as on disk. Replies are bounded in length and time; a stop request ends any wait at once.
// Errors raise dedar::Error.
class FtpClient {
public:
    explicit FtpClient(std::uint16_t port = 21, FtpLimits limits = {},
                       const platform::StopSignal* stop = nullptr);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    bool connected() const;
    void setAccount(std::string host, std::string user, std::string password);
    // For the next connect.
    void setTls(FtpTls tls);
    // Control connection, greeting, with TLS its handshake, USER (PASS when asked for), with TLS PBSZ and
    // PROT, TYPE A. On failure nothing stays open.
    void connect();
    // CWD with the text as given (a bare "CWD" for an empty one); only replies 200 and 250 succeed.
    void changeDir(const std::string& dir);
    // Reads the file whole, then STOR over a passive data connection, replacing a file of that name.
    void put(const std::filesystem::path& localFile, const std::string& remoteName);
    // QUIT when connected; nothing otherwise; never raises.
    void disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dedar::upload
