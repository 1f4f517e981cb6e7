#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace dedar::publish {

using SystemTime = std::chrono::system_clock::time_point;

// "2024-03-05T14:30:00.250Z": UTC, milliseconds.
std::string isoUtc(SystemTime at);

// How the program stands, for screens that must tell a dead link from a quiet shift: the link to the
// dispatch server (up or down, and since when), the database, the last bytes from the dispatch server and
// the program's own start. Written on the event thread, read by the HTTP server's threads.
class LiveStatus {
public:
    LiveStatus(std::string version, SystemTime started);

    // Each returns whether the state changed; a change is worth telling every open screen.
    bool setLink(bool up, SystemTime at);
    bool setDatabase(bool up);
    void messageReceived(SystemTime at);
    // Why the link is down (the socket's error, the silence), none while it is up or has not yet failed.
    bool setLinkError(const std::optional<std::string>& why);

    SystemTime started() const { return started_; }
    bool linkUp() const;
    bool databaseUp() const;

    // {"link":"up"|"down","since":"<ISO>","database":"up"|"down","lastMessage":<ISO or null>,
    //  "linkError":<text or null>,"now":"<ISO>","version":"<text>"}; the link counts as down since the
    //  start until it first comes up.
    std::string json(SystemTime now) const;

private:
    const std::string version_;
    const SystemTime started_;
    mutable std::mutex mutex_;
    bool linkUp_ = false;
    SystemTime linkSince_;
    bool databaseUp_ = false;
    std::optional<SystemTime> lastMessage_;
    std::optional<std::string> linkError_;
};

}  // namespace dedar::publish
