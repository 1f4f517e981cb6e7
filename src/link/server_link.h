#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <string>

#include "link/dispatch_backlog.h"
#include "link/reconnect_delay.h"

namespace dedar::link {

class DispatchTarget;

// The link socket ("TCPClient") to the dispatch server: events on the event thread, framing and dispatch
// of what arrives, frames sent back. Host and port are fixed at start-up. With reconnecting on, a dropped
// link or a failed attempt is followed by a new attempt after a growing delay (ReconnectDelay).
class ServerLink : public QObject {
    Q_OBJECT
public:
    ServerLink(DispatchTarget& target, std::string host, quint16 port, QObject* parent = nullptr);
    // Drops the link without raising any of the signals below.
    ~ServerLink() override;

    // Activates the socket (connect runs asynchronously); does nothing while it is connected or connecting.
    // A pending automatic attempt is brought forward to now.
    void activate();
    // Off by default: the user reconnects with the button.
    void setReconnect(bool on);
    bool reconnectPending() const { return retry_.isActive(); }
    const std::string& host() const { return host_; }
    quint16 port() const { return port_; }
    bool isConnected() const;

    // STX + text + ETX in one send; nothing when not connected; never raises.
    void SendFrame(const std::string& text);
    // Messages received and not yet dispatched.
    std::size_t waiting() const { return backlog_.size(); }

signals:
    // statuspanel text and connect-button state, as the link events set them
    void statusPanelChanged(const std::string& text);
    void connectButtonEnabled(bool enabled);
    // The link is up (before any message has arrived on it).
    void connected();
    // The link closed: the owner closes the database session.
    void disconnected();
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
    void TCPClientRead();
    // After a failed attempt or a dropped link: says why and, when reconnecting, schedules the next attempt.
    void attemptEnded(const std::string& what);
    std::string address() const;
    // Dispatches the oldest waiting message and, while more wait, comes back through the event loop, so
    // that enquiries, later reads and close requests are served between two builds.
    void dispatchWaiting();
    void dispatchNext();

    DispatchTarget& target_;
    std::string host_;
    quint16 port_;
    QTcpSocket socket_;
    // Set from connect until the socket falls back to unconnected, so the end of a link is handled once.
    bool linkUp_ = false;
    // From activate until the connect succeeds or fails.
    bool connecting_ = false;
    // Why the socket last failed, for the report of the end of a link.
    std::string lastError_;
    bool reconnect_ = false;
    ReconnectDelay delay_;
    QTimer retry_;
    DispatchBacklog backlog_;
    std::uint64_t reads_ = 0;
    bool dispatching_ = false;
    bool comingBack_ = false;  // a call of dispatchWaiting is queued
};

}  // namespace dedar::link
