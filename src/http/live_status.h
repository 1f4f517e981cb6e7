#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/date_time.h"

namespace dedar::http {

using SystemTime = std::chrono::system_clock::time_point;

// "2024-03-05T14:30:00.250Z": UTC, milliseconds.
std::string isoUtc(SystemTime at);

// The moment of a local date and time as the database gives it.
SystemTime localMoment(const DateTime& local);

// A radio alarm as the alarm page lists it: its code, the code's label and when it was given.
struct RadioAlarm {
    std::string code;
    std::string label;
    SystemTime at;

    friend bool operator==(const RadioAlarm&, const RadioAlarm&) = default;
};

// How the program stands, for screens that must tell a dead link from a quiet shift: the link to the
// dispatch server (up or down, and since when), the database, the last bytes from the dispatch server and
// the program's own start. Written on the event thread, read by the HTTP server's threads.
class LiveStatus {
public:
    LiveStatus(std::string version, SystemTime started);

    // Each returns whether the state changed; a change is worth telling every open screen.
    bool setLink(bool up, SystemTime at);
    bool setDatabase(bool up, SystemTime at);
    // Why the database cannot be read; empty when it can or was closed on purpose.
    bool setDatabaseError(std::string error);
    void messageReceived(SystemTime at);
    // The operation on display as a board build read it ("-1": none). The first value known since the
    // start stands without a time, so that a restart never looks like a change; returns whether the
    // display changed from a value known before, which every open screen is to hear of.
    bool setDisplay(const std::string& operation, SystemTime at);
    // The newest of today's radio alarms as the alarm page listed it; returns whether it is another one
    // than known before, which every open screen is to hear of.
    bool setAlarm(const RadioAlarm& alarm);
    // Before the status is served: a further member of the JSON object, written by its owner at every
    // answer ("pages", "ftp").
    void addPart(std::string name, std::function<std::string()> json);
    // Why the link is down (the socket's error, the silence), none while it is up or has not yet failed.
    bool setLinkError(const std::optional<std::string>& why);

    SystemTime started() const { return started_; }
    bool linkUp() const;
    bool databaseUp() const;
    std::uint64_t messages() const { return messages_.load(std::memory_order_relaxed); }

    // {"link":"up"|"down","since":"<ISO>","database":"up"|"down","databaseSince":"<ISO>",
    //  "databaseError":<text or null>,"lastMessage":<ISO or null>,"display":<displayJson>,
    //  "alarm":<alarmJson>,"linkError":<text or null>,"now":"<ISO>","version":"<text>", then the parts};
    //  link and database count as down since the start until they first come up. A database down without
    //  an error is being opened (at the start, after the link came up).
    std::string json(SystemTime now) const;
    // {"operation":"4711"|null,"since":"<ISO>"|null}, or null until a build has read the display: a
    // screen must not take "not known yet" for "none".
    std::string displayJson() const;
    // {"code":"21301","label":"<text>","time":"<ISO>"}, or null while no alarm of today has been listed.
    std::string alarmJson() const;

private:
    std::string partsJson() const;

    const std::string version_;
    const SystemTime started_;
    mutable std::mutex mutex_;
    bool linkUp_ = false;
    SystemTime linkSince_;
    bool databaseUp_ = false;
    SystemTime databaseSince_;
    std::string databaseError_;
    std::optional<SystemTime> lastMessage_;
    std::optional<std::string> display_;  // none until a build has read it
    std::optional<SystemTime> displaySince_;

    std::optional<RadioAlarm> alarm_;

    std::string displayJsonLocked() const;
    std::string alarmJsonLocked() const;
    std::atomic<std::uint64_t> messages_{0};
    std::vector<std::pair<std::string, std::function<std::string()>>> parts_;
    std::optional<std::string> linkError_;
};

}  // namespace dedar::http
