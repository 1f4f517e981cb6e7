#include "link/server_link.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "base/platform/socket_io.h"
#include "link/dispatch_table.h"
#include "link/framing.h"

namespace dedar::link {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// "30 s", "1,6 s"; below a second, which only tests wait, "250 ms".
std::string durationText(milliseconds duration) {
    const auto count = duration.count();
    if (count < 1000) return std::to_string(count) + " ms";
    const auto tenths = (count + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 == 0 ? "" : "," + std::to_string(tenths % 10)) + " s";
}

}  // namespace

ServerLink::ServerLink(DispatchTarget& target, std::string host, quint16 port, QObject* parent)
    : QObject(parent), target_(target), host_(std::move(host)), port_(port), backlogs_(1) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::PreciseTimer);
    connect(&retry_, &QTimer::timeout, this, &ServerLink::activate);
    connect(&silenceTick_, &QTimer::timeout, this, &ServerLink::checkSilence);
    connect(&socket_, &QAbstractSocket::connected, this, &ServerLink::TCPClientConnect);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &ServerLink::TCPClientError);
    connect(&socket_, &QAbstractSocket::readyRead, this, &ServerLink::TCPClientRead);
    // However a link ends (peer close, failed read or send), the socket falls back to unconnected.
    connect(&socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState || !linkUp_) return;
        linkUp_ = false;
        dropPending_ = true;
        // A send failing inside a read must not end the link under the running handler.
        QMetaObject::invokeMethod(
            this, [this] { TCPClientDisconnect(); }, Qt::QueuedConnection);
    });
}

ServerLink::~ServerLink() { socket_.disconnect(this); }

void ServerLink::activate() {
    if (stopped_ || socket_.state() != QAbstractSocket::UnconnectedState) return;
    if (dropPending_) TCPClientDisconnect();  // the old link's end comes before the new link
    retry_.stop();
    connecting_ = true;
    emit reported("Verbindungsversuch zu " + address());
    socket_.connectToHost(QString::fromLatin1(host_.data(), static_cast<qsizetype>(host_.size())), port_);
}

void ServerLink::setReconnect(bool on) {
    reconnect_ = on;
    if (!on) retry_.stop();
}

void ServerLink::setTiming(const LinkTiming& timing) {
    timing_ = timing;
    delay_ = ReconnectDelay(timing.firstRetry);
}

std::string ServerLink::address() const { return host_ + ":" + std::to_string(port_); }

void ServerLink::attemptEnded(const std::string& what) {
    std::string text = what + ": " + (lastError_.empty() ? "unbekannter Fehler" : lastError_);
    if (reconnect_ && !stopped_) {
        const auto delay = delay_.next();
        text += "; neuer Versuch in " + durationText(delay);
        retry_.start(delay);
    }
    emit reported(text);
}

bool ServerLink::isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

std::size_t ServerLink::waiting() const {
    std::size_t count = 0;
    for (const DispatchBacklog& backlog : backlogs_) count += backlog.size();
    return count;
}

void ServerLink::SendFrame(const std::string& text) { SendRaw(Frame(text)); }

void ServerLink::SendRaw(const std::string& bytes) {
    if (!isConnected()) return;
    // The guard's ACK never comes inside this frame.
    takeFromGuard();
    // Write errors arrive as errorOccurred, never here.
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
    lendToGuard();
}

void ServerLink::TCPClientConnect() {
    linkUp_ = true;
    connecting_ = false;
    lastError_.clear();
    connectedAt_ = steady_clock::now();
    accountCame_ = false;
    heard_ = false;
    lastEnq_.reset();
    longestEnqGap_ = milliseconds(0);
    silent_ = milliseconds(0);
    // A peer that vanished without a word is found by the system too, not only by the silence.
    socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    if (timing_.silence > milliseconds(0)) {
        lastTick_ = connectedAt_;
        silenceTick_.start(std::clamp(timing_.silence / 10, milliseconds(50), milliseconds(1000)));
    }
    emit reported("Verbunden mit " + address());
    emit connected();
    emit connectButtonEnabled(false);
    emit statusPanelChanged("Connecting...");
}

void ServerLink::TCPClientDisconnect() {
    if (!dropPending_) return;
    dropPending_ = false;
    silenceTick_.stop();
    // Only a connection that did its work starts the waits from the first again.
    if (accountCame_ && steady_clock::now() - connectedAt_ >= timing_.worksAfter) delay_.reset();
    // The live status first: whoever reads the status panel's text finds it down already.
    emit down(lastError_.empty() ? "unbekannter Fehler" : lastError_);
    emit connectButtonEnabled(true);
    emit statusPanelChanged("Getrennt...");
    attemptEnded("Verbindung zu " + address() + " getrennt");
    // What the link brought is still built on its database session, which closes once that is done; the
    // next link's messages wait behind it, so that its account message opens the database afresh.
    backlogs_.emplace_back();
    finishEndedLinks();
}

void ServerLink::TCPClientError() {
    lastError_ = socket_.errorString().toStdString();
    if (connecting_) emit down(lastError_);
    emit connectButtonEnabled(true);
    emit statusPanelChanged("Getrennt...");
    if (!connecting_) return;  // an established link: its end follows as a disconnect
    connecting_ = false;
    attemptEnded("Verbindung zu " + address() + " fehlgeschlagen");
}

void ServerLink::TCPClientRead() {
    readArrived();
    // With nothing waiting before, the read's first message is dispatched inside the read event.
    if (!comingBack_) dispatchWaiting();
}

void ServerLink::readArrived() {
    takeFromGuard();
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty()) return;
    takeRead(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), steady_clock::now(),
             false);
}

void ServerLink::takeRead(std::string_view bytes, steady_clock::time_point at, bool answered) {
    if (linkUp_ && !heard_) {
        heard_ = true;
        emit heard();
    }
    emit received();
    silent_ = milliseconds(0);
    lastTick_ = std::max(lastTick_, at);
    if (bytes.find(kEnq) != std::string_view::npos) {
        if (lastEnq_)
            longestEnqGap_ = std::max(longestEnqGap_, std::chrono::ceil<milliseconds>(at - *lastEnq_));
        lastEnq_ = at;
    }
    const std::uint64_t read = ++reads_;
    DispatchBacklog& backlog = backlogs_.back();
    HandleIncoming(
        bytes,
        [this, answered](const std::string& text) {
            if (!answered) SendFrame(text);
        },
        [this, &backlog, read](std::string_view message) {
            if (message.starts_with(kAccountPrefix)) accountCame_ = true;
            backlog.add(message, read);
        });
}

void ServerLink::lendToGuard() {
    if (building_ && linkUp_ && socket_.state() == QAbstractSocket::ConnectedState &&
        socket_.bytesAvailable() == 0 && socket_.bytesToWrite() == 0)
        guard_.lend(static_cast<int>(socket_.socketDescriptor()));
}

void ServerLink::takeFromGuard() {
    for (const EnquiryGuard::Read& read : guard_.takeBack()) takeRead(read.bytes, read.at, true);
}

void ServerLink::whileBuilding(const std::function<void()>& work) {
    building_ = true;
    lendToGuard();
    try {
        work();
    } catch (...) {
        building_ = false;
        takeFromGuard();
        throw;
    }
    building_ = false;
    takeFromGuard();
}

void ServerLink::serve() {
    if (stopRequested()) throw LinkStopped{};
    takeFromGuard();
    // The event loop waits for the build: what has arrived is fetched into the socket here.
    if (linkUp_ && platform::hasArrived(static_cast<int>(socket_.socketDescriptor())))
        socket_.waitForReadyRead(0);
    if (socket_.bytesAvailable() > 0) readArrived();
    if (dropPending_) TCPClientDisconnect();
    lendToGuard();
}

void ServerLink::stop() {
    stopped_ = true;
    retry_.stop();
    silenceTick_.stop();
    dropWaiting();
}

void ServerLink::dropWaiting() {
    for (DispatchBacklog& backlog : backlogs_) backlog = DispatchBacklog();
}

void ServerLink::dispatchWaiting() {
    comingBack_ = false;
    if (dispatching_) return;  // called from an event loop that a build runs; the build comes back
    if (stopped_) return;
    if (stopRequested()) dropWaiting();
    finishEndedLinks();
    if (!backlogs_.front().empty()) dispatchNext();
    finishEndedLinks();
    if (waiting() > 0 && !comingBack_) {
        comingBack_ = true;
        QMetaObject::invokeMethod(
            this, [this] { dispatchWaiting(); }, Qt::QueuedConnection);
    }
}

void ServerLink::finishEndedLinks() {
    if (dispatching_) return;
    while (backlogs_.size() > 1 && backlogs_.front().empty()) {
        backlogs_.pop_front();
        emit linkFinished();
    }
}

void ServerLink::dispatchNext() {
    DispatchBacklog& backlog = backlogs_.front();  // a reference that the links' ends leave valid
    const DispatchBacklog::Message message = backlog.take();
    dispatching_ = true;
    try {
        whileBuilding([&] { DispatchMessage(message.text, host_, target_); });
    } catch (const LinkStopped&) {
        dropWaiting();
    } catch (const std::exception& error) {  // dedar::Error included
        backlog.dropRestOfRead(message);
        QMetaObject::invokeMethod(
            this, [this, text = std::string(error.what())] { emit readFailed(text); }, Qt::QueuedConnection);
    }
    dispatching_ = false;
}

milliseconds ServerLink::silenceLimit() const { return std::max(timing_.silence, 3 * longestEnqGap_); }

void ServerLink::checkSilence() {
    const auto now = steady_clock::now();
    silent_ += std::min(std::chrono::duration_cast<milliseconds>(now - lastTick_),
                        2 * milliseconds(silenceTick_.interval()));
    lastTick_ = now;
    if (!linkUp_ || silent_ <= silenceLimit()) return;
    lastError_ = "keine Daten seit " + durationText(silenceLimit());
    socket_.abort();
    TCPClientDisconnect();
}

}  // namespace dedar::link
