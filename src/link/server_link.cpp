#include "link/server_link.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include <QThread>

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

ServerLink::ServerLink(DispatchTarget& target, std::string host, quint16 port, DispatchRunner runner,
                       QObject* parent)
    : QObject(parent),
      target_(target),
      host_(std::move(host)),
      port_(port),
      runner_(std::move(runner)),
      backlogs_(1) {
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

void ServerLink::SendFrame(const std::string& text) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { SendFrame(text); }, Qt::QueuedConnection);
        return;
    }
    SendRaw(Frame(text));
}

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
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty()) return;
    if (linkUp_ && !heard_) {
        heard_ = true;
        emit heard();
    }
    emit received();
    const auto now = steady_clock::now();
    silent_ = milliseconds(0);
    lastTick_ = now;
    const std::string_view read(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (read.find(kEnq) != std::string_view::npos) {
        if (lastEnq_)
            longestEnqGap_ = std::max(longestEnqGap_, std::chrono::ceil<milliseconds>(now - *lastEnq_));
        lastEnq_ = now;
    }
    const std::uint64_t number = ++reads_;
    DispatchBacklog& backlog = backlogs_.back();
    HandleIncoming(
        read, [this](const std::string& text) { SendFrame(text); },
        [this, &backlog, number](std::string_view message) {
            if (message.starts_with(kAccountPrefix)) accountCame_ = true;
            backlog.add(message, number);
        });
    dispatchWaiting();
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
    if (dispatching_ || stopped_) return;
    finishEndedLinks();
    if (backlogs_.front().empty()) return;
    // The front backlog stays in place until its messages are all dispatched, whatever links end meanwhile.
    const DispatchBacklog::Message message = backlogs_.front().take();
    dispatching_ = true;
    // The dispatch uses nothing of the link, which may go while it runs.
    runner_([host = host_, &target = target_, text = message.text] { DispatchMessage(text, host, target); },
            [this, message](const std::exception_ptr& failure) { dispatched(message, failure); });
}

void ServerLink::dispatched(const DispatchBacklog::Message& message, const std::exception_ptr& failure) {
    dispatching_ = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const LinkStopped&) {
            dropWaiting();
        } catch (const std::exception& error) {  // dedar::Error included
            backlogs_.front().dropRestOfRead(message);
            // After this event has returned, so that a modal box shown by the slot holds up nothing here.
            QMetaObject::invokeMethod(
                this, [this, text = std::string(error.what())] { emit readFailed(text); },
                Qt::QueuedConnection);
        }
    }
    dispatchWaiting();
}

void ServerLink::finishEndedLinks() {
    if (dispatching_) return;
    while (backlogs_.size() > 1 && backlogs_.front().empty()) {
        backlogs_.pop_front();
        emit linkFinished();
    }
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
