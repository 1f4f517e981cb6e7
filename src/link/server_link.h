#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "link/dispatch_backlog.h"
#include "link/reconnect_delay.h"

namespace dedar::link {

class DispatchTarget;

// Thrown through a build under way when the program is asked to stop; it is no std::exception, so that
// the page makers' own error handling lets it pass. Whatever waits is then dropped.
struct LinkStopped {};

// Runs the dispatch of one message away from the link's thread, one at a time; `done` comes back on the
// link's thread with what the dispatch raised, or none.
using DispatchRunner =
    std::function<void(std::function<void()> dispatch, std::function<void(std::exception_ptr)> done)>;

// The times by which the link judges itself; tests shorten them.
struct LinkTiming {
    std::chrono::milliseconds firstRetry = ReconnectDelay::kFirst;
    // A connection that ends sooner, or before the account message came, has not worked: the waits
    // before the next attempts go on growing.
    std::chrono::milliseconds worksAfter{10000};
    // Nothing at all arriving for longer than this, or than three times the longest gap between two
    // ENQs, ends the link; zero never does.
    std::chrono::milliseconds silence{30000};
};

// The link socket ("TCPClient") to the dispatch server: events on the event thread, framing and dispatch
// of what arrives, frames sent back. Host and port are fixed at start-up. With reconnecting on, a dropped
// link or a failed attempt is followed by a new attempt after a growing delay (ReconnectDelay). Messages
// are dispatched through the runner one at a time, in the backlog's order, while the event thread goes on
// answering the server: a message that arrives meanwhile waits in the backlog.
class ServerLink : public QObject {
    Q_OBJECT
public:
    ServerLink(DispatchTarget& target, std::string host, quint16 port, DispatchRunner runner,
               QObject* parent = nullptr);
    // Drops the link without raising any of the signals below.
    ~ServerLink() override;

    // Activates the socket (connect runs asynchronously); does nothing while it is connected or connecting.
    // A pending automatic attempt is brought forward to now.
    void activate();
    // Off by default: the user reconnects with the button.
    void setReconnect(bool on);
    // Takes effect from the next connection on.
    void setTiming(const LinkTiming& timing);
    bool reconnectPending() const { return retry_.isActive(); }
    const std::string& host() const { return host_; }
    quint16 port() const { return port_; }
    bool isConnected() const;

    // STX + text + ETX in one send; nothing when not connected; never raises. From another thread (a
    // build's), the frame is sent on the link's thread, after those given before.
    void SendFrame(const std::string& text);
    // Messages received and not yet dispatched.
    std::size_t waiting() const;
    // A message's dispatch is under way.
    bool dispatching() const { return dispatching_; }

    // The program ends: whatever waits is dropped and nothing more is dispatched.
    void stop();

signals:
    // statuspanel text and connect-button state, as the link events set them
    void statusPanelChanged(const std::string& text);
    void connectButtonEnabled(bool enabled);
    // The link is up (before any message has arrived on it).
    void connected();
    // The first bytes arrived on the link: the server itself answers, not only the system that accepted
    // the connection for it (as it does for a server that hangs).
    void heard();
    // The link closed, or an attempt failed, for the reason given (the socket's error, or the silence):
    // raised at once, while what a closed link brought may still wait to be dispatched.
    void down(const std::string& why);
    // Everything the closed link brought is dispatched: the owner closes the database session. The
    // messages of a link made since wait until this has been raised.
    void linkFinished();
    // Bytes arrived from the dispatch server.
    void received();
    // Every connection attempt, its outcome and the reason a link ended, with host and port.
    void reported(const std::string& text);
    // An error that ended the handling of a read (a message lacking a field, a failed database open ...).
    // Raised after the read event has returned, so a modal box shown by the slot does not hold up reads.
    // The link stays up.
    void readFailed(const std::string& message);

private:
    void SendRaw(const std::string& bytes);
    void TCPClientConnect();
    void TCPClientDisconnect();
    void TCPClientError();
    // Takes what the socket holds: the ACK at once, the messages into the current link's backlog.
    void TCPClientRead();
    // After a failed attempt or a dropped link: says why and, when reconnecting, schedules the next attempt.
    void attemptEnded(const std::string& what);
    std::string address() const;
    // Hands the oldest waiting message to the runner unless a dispatch is under way; its end comes back to
    // dispatched, which goes on with the next.
    void dispatchWaiting();
    void dispatched(const DispatchBacklog::Message& message, const std::exception_ptr& failure);
    // Empties every backlog; the ends of links still follow.
    void dropWaiting();
    // Raises linkFinished for every ended link whose messages are all dispatched.
    void finishEndedLinks();
    // The silence allowed now, and the check of it, run by a timer.
    std::chrono::milliseconds silenceLimit() const;
    void checkSilence();

    DispatchTarget& target_;
    std::string host_;
    quint16 port_;
    DispatchRunner runner_;
    QTcpSocket socket_;
    // Set from connect until the socket falls back to unconnected, so the end of a link is handled once.
    bool linkUp_ = false;
    bool heard_ = false;
    // The socket has fallen back to unconnected; the end of the link is still to be reported.
    bool dropPending_ = false;
    // From activate until the connect succeeds or fails.
    bool connecting_ = false;
    // Why the socket last failed, for the report of the end of a link.
    std::string lastError_;
    bool reconnect_ = false;
    LinkTiming timing_;
    ReconnectDelay delay_;
    QTimer retry_;
    std::chrono::steady_clock::time_point connectedAt_;
    bool accountCame_ = false;
    // One backlog per link, the current one last; the ones before it belong to links that have ended.
    std::deque<DispatchBacklog> backlogs_;
    std::uint64_t reads_ = 0;
    bool dispatching_ = false;
    bool stopped_ = false;
    // Silence: counted by the timer's ticks, each counting no more than twice its interval, so that time in
    // which the process did not run (a suspended machine) is no silence; any byte ends it.
    QTimer silenceTick_;
    std::chrono::steady_clock::time_point lastTick_;
    std::chrono::milliseconds silent_{0};
    std::optional<std::chrono::steady_clock::time_point> lastEnq_;
    std::chrono::milliseconds longestEnqGap_{0};
};

}  // namespace dedar::link
