#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dedar::testing {

// A peer written in Python: tests/support/<script> under /usr/bin/python3, which prints the port it
// listens on as its first line. The constructor returns once it listens; the destructor stops it by its
// process id.
class ScriptPeer {
public:
    ScriptPeer(const std::string& script, const std::vector<std::string>& args);
    ~ScriptPeer();
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The lines of a log that a peer writes, such as the command lines it received.
std::vector<std::string> logLines(const std::filesystem::path& file);

}  // namespace dedar::testing
