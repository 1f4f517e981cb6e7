#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "link/reconnect_delay.h"

namespace dedar::shell {

// When to look after the database session while the dispatch server wants it open, from its account
// message until the link closes: a check of the attachment at every interval, so that a lost attachment
// shows without waiting for a message, and after a loss or a failed open a new open after the link's growing
// delay. The owner does the check and the open; neither starts while a piece of work uses the session.
class DatabaseWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckInterval{10000};

    DatabaseWatch(std::function<void()> check, std::function<void()> reopen);

    // Zero or less: no checks.
    void setCheckInterval(std::chrono::milliseconds interval);
    // The wait before the first new open; the link's by default, shorter in tests.
    void setFirstRetry(std::chrono::milliseconds first);

    // The dispatch server gave its account: the session is wanted open until stop().
    void want() { wanted_ = true; }
    // The link closed: nothing is wanted open; checks and new opens stop.
    void stop();
    bool wanted() const { return wanted_; }

    // The session is open: checks run, and a later failure waits the first delay again. Whether opens had
    // failed before.
    bool opened();
    // The wanted session is closed against the owner's wish: a new open follows after the returned delay;
    // nothing when one is already on its way or nothing is wanted.
    std::optional<std::chrono::milliseconds> closed();
    bool reopenPending() const { return retry_.isActive(); }
    // A piece of work holds the session.
    bool busy() const { return users_ > 0; }

    // Held from the moment a piece of work is given to the session's thread until its end is back: the
    // session serves one user at a time, and a check queued behind a long build would come too late.
    class Use {
    public:
        explicit Use(DatabaseWatch& watch) : watch_(watch) { ++watch_.users_; }
        ~Use() { --watch_.users_; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        DatabaseWatch& watch_;
    };

private:
    void checkDue();
    void reopenDue();

    std::function<void()> check_;
    std::function<void()> reopen_;
    QTimer checkTimer_;
    QTimer retry_;
    link::ReconnectDelay delay_;
    bool wanted_ = false;
    bool failing_ = false;
    int users_ = 0;
};

}  // namespace dedar::shell
