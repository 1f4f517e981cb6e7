#include "link/server_link.h"

#include <exception>
#include <string_view>
#include <utility>

#include "link/dispatch_table.h"
#include "link/framing.h"

namespace dedar::link {

ServerLink::ServerLink(DispatchTarget& target, std::string host, quint16 port, QObject* parent)
    : QObject(parent), target_(target), host_(std::move(host)), port_(port) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &ServerLink::activate);
    connect(&socket_, &QAbstractSocket::connected, this, &ServerLink::TCPClientConnect);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &ServerLink::TCPClientError);
    connect(&socket_, &QAbstractSocket::readyRead, this, &ServerLink::TCPClientRead);
    // However a link ends (peer close, failed read or send), the socket falls back to unconnected.
    connect(&socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState || !linkUp_) return;
        linkUp_ = false;
        // A send failing inside a read must not close the database under the running handler.
        QMetaObject::invokeMethod(
            this, [this] { TCPClientDisconnect(); }, Qt::QueuedConnection);
    });
}

ServerLink::~ServerLink() { socket_.disconnect(this); }

void ServerLink::activate() {
    if (socket_.state() != QAbstractSocket::UnconnectedState) return;
    retry_.stop();
    connecting_ = true;
    emit reported("Verbindungsversuch zu " + address());
    socket_.connectToHost(QString::fromLatin1(host_.data(), static_cast<qsizetype>(host_.size())), port_);
}

void ServerLink::setReconnect(bool on) {
    reconnect_ = on;
    if (!on) retry_.stop();
}

std::string ServerLink::address() const { return host_ + ":" + std::to_string(port_); }

void ServerLink::attemptEnded(const std::string& what) {
    std::string text = what + ": " + (lastError_.empty() ? "unbekannter Fehler" : lastError_);
    if (reconnect_) {
        const auto delay = delay_.next();
        text += "; neuer Versuch in " + std::to_string(delay.count() / 1000) + " s";
        retry_.start(delay);
    }
    emit reported(text);
}

bool ServerLink::isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void ServerLink::SendFrame(const std::string& text) { SendRaw(Frame(text)); }

void ServerLink::SendRaw(const std::string& bytes) {
    if (!isConnected()) return;
    // Write errors arrive as errorOccurred, never here.
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
}

void ServerLink::TCPClientConnect() {
    linkUp_ = true;
    connecting_ = false;
    lastError_.clear();
    delay_.reset();
    emit reported("Verbunden mit " + address());
    emit connected();
    emit connectButtonEnabled(false);
    emit statusPanelChanged("Connecting...");
}

void ServerLink::TCPClientDisconnect() {
    if (dispatching_) {  // a build spinning an event loop of its own; the link's end waits for it
        QMetaObject::invokeMethod(
            this, [this] { TCPClientDisconnect(); }, Qt::QueuedConnection);
        return;
    }
    // What the link brought is dispatched before the database closes.
    while (!backlog_.empty()) dispatchNext();
    emit connectButtonEnabled(true);
    emit statusPanelChanged("Getrennt...");
    emit disconnected();
    attemptEnded("Verbindung zu " + address() + " getrennt");
}

void ServerLink::TCPClientError() {
    lastError_ = socket_.errorString().toStdString();
    emit connectButtonEnabled(true);
    emit statusPanelChanged("Getrennt...");
    if (!connecting_) return;  // an established link: its end follows as a disconnect
    connecting_ = false;
    attemptEnded("Verbindung zu " + address() + " fehlgeschlagen");
}

void ServerLink::TCPClientRead() {
    const QByteArray bytes = socket_.readAll();
    if (!bytes.isEmpty()) emit received();
    const std::uint64_t read = ++reads_;
    HandleIncoming(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        [this](const std::string& text) { SendFrame(text); },
        [this, read](std::string_view message) { backlog_.add(message, read); });
    // With nothing waiting before, the read's first message is dispatched inside the read event.
    if (!comingBack_) dispatchWaiting();
}

void ServerLink::dispatchWaiting() {
    comingBack_ = false;
    if (dispatching_) return;  // called from an event loop that a build runs; the build comes back
    if (!backlog_.empty()) dispatchNext();
    if (!backlog_.empty() && !comingBack_) {
        comingBack_ = true;
        QMetaObject::invokeMethod(
            this, [this] { dispatchWaiting(); }, Qt::QueuedConnection);
    }
}

void ServerLink::dispatchNext() {
    const DispatchBacklog::Message message = backlog_.take();
    dispatching_ = true;
    try {
        DispatchMessage(message.text, host_, target_);
    } catch (const std::exception& error) {  // dedar::Error included
        backlog_.dropRestOfRead(message);
        QMetaObject::invokeMethod(
            this, [this, text = std::string(error.what())] { emit readFailed(text); }, Qt::QueuedConnection);
    }
    dispatching_ = false;
}

}  // namespace dedar::link
