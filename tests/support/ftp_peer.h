#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/script_peer.h"
#include "support/temp_folder.h"

namespace dedar::testing {

// An FTP server that misbehaves in one way (tests/support/ftp_peer.py names them): "silent",
// "endless-greeting", "endless-reply", "preliminary-greeting", "preliminary-reply", "slow-reader",
// "stalled-reader", "closing-reader" or "normal".
struct FtpPeerOptions {
    std::string behaviour;
    std::size_t chunk = 16384;  // slow-reader: bytes read at a time
    double pause = 0.05;        // slow-reader: seconds between two reads
};

// A real TCP peer on a free port of 127.0.0.1, running until destroyed.
class FtpPeer {
public:
    explicit FtpPeer(const FtpPeerOptions& options);

    std::uint16_t port() const { return process_->port(); }
    // Every command line received so far, the password left out.
    std::vector<std::string> commands() const;
    // The bytes of the last upload of that name that the peer took whole.
    std::string stored(const std::string& name) const { return folder_.read("stored/" + name); }

private:
    TempFolder folder_;
    std::optional<ScriptPeer> process_;
};

}  // namespace dedar::testing
