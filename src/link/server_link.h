#pragma once

#include <QObject>
#include <QTcpSocket>

#include <cstdint>
#include <string>

#include "link/dispatch_backlog.h"

namespace dedar::link {

class DispatchTarget;

// The link socket ("TCPClient") to the dispatch server: events on the event thread, framing and dispatch
// of what arrives, frames sent back. Host and port are fixed at start-up.
class ServerLink : public QObject {
    Q_OBJECT
public:
    ServerLink(DispatchTarget& target, std::string host, quint16 port, QObject* parent = nullptr);
    // Drops the link without raising any of the signals below.
    ~ServerLink() override;

    // Activates the socket (connect runs asynchronously); does nothing while it is connected or connecting.
    void activate();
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
    // The link closed: the owner closes the database session.
    void disconnected();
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
    DispatchBacklog backlog_;
    std::uint64_t reads_ = 0;
    bool dispatching_ = false;
    bool comingBack_ = false;  // a call of dispatchWaiting is queued
};

}  // namespace dedar::link
