// HttpConnection's live endpoints: /.dedar/status answers the program's status as JSON, /.dedar/metrics
// its counts in the Prometheus text format, /.dedar/events
// keeps the connection open as a Server-Sent Events stream fed by the EventBroadcaster. Every other path
// under /.dedar/ is not found; none of them ever maps to a file.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <utility>

#include "http/http_answer.h"
#include "http/http_connection.h"

namespace dedar::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

// How long a browser waits before it opens a broken stream again.
constexpr int kStreamRetryMilliseconds = 1000;

const auto kMethodNotAllowed = std::make_shared<const std::string>(
    "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n");

}  // namespace

void HttpConnection::answerLive(const std::string& document) {
    const beast::http::verb method = request_->get().method();
    if (method != beast::http::verb::get && method != beast::http::verb::head)
        return send(kMethodNotAllowed, kMethodNotAllowed->size());
    const bool withBody = method == beast::http::verb::get;
    if (server_.status && document == "/.dedar/status") {
        const std::string json = server_.status->json(std::chrono::system_clock::now());
        auto answer = std::make_shared<const std::string>(
            liveAnswerHead("200 OK", "application/json", json.size()) + (withBody ? json : ""));
        return send(answer, answer->size());
    }
    if (server_.metrics && document == "/.dedar/metrics") {
        const std::string text = server_.metrics(server_.counts);
        auto answer = std::make_shared<const std::string>(
            liveAnswerHead("200 OK", "text/plain; version=0.0.4", text.size()) + (withBody ? text : ""));
        return send(answer, answer->size());
    }
    if (server_.events && document == "/.dedar/events") {
        if (withBody) {
            // A stream leaves the page connections' places for one of the streams' own.
            if (server_.caps.enterStream(address_) != ConnectionCaps::Entry::admitted) return sendBusy();
            streamCounted_ = true;
            leaveCap();
            return openStream();
        }
        auto answer = std::make_shared<const std::string>(liveAnswerHead("200 OK", "text/event-stream", {}));
        return send(answer, answer->size());
    }
    auto answer = std::make_shared<const std::string>(answerHead("404 Not Found", 0));
    send(answer, answer->size());
}

void HttpConnection::openStream() {
    if (!adoptSocket()) return close();
    std::string head = liveAnswerHead("200 OK", "text/event-stream", {});
    // A stream never ends as an answer does: its line says that it opened, with no bytes yet.
    answered(head, 0);
    // The request is complete: from now on only a stalled write ends the stream.
    deadline_ = Deadline::max();
    // Events are published on the event thread; the stream is written on the connection's event loop.
    auto wake = [weak = weak_from_this(), &io = io_] {
        asio::post(io, [weak] {
            if (const auto self = weak.lock()) self->streamNext();
        });
    };
    stream_ = server_.events->subscribe(std::move(wake), [this, head = std::move(head)] {
        return head + sseRetry(kStreamRetryMilliseconds) +
               sseEvent("status", server_.status->json(std::chrono::system_clock::now()));
    });
    watchClient();
    streamNext();
}

void HttpConnection::streamNext() {
    if (!stream_) return;
    if (stream_->dropped()) return endStream();  // the client reads too slowly
    if (streamWriting_) return;
    std::string bytes = stream_->take();
    if (bytes.empty()) return;
    streamOut_ = std::make_shared<const std::string>(std::move(bytes));
    streamDone_ = 0;
    streamWriting_ = true;
    writeStream();
}

// Writes what the stream took, piece by piece as the client takes it; the watchdog ends the stream once
// a piece has waited for the stall limit.
void HttpConnection::writeStream() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(server_.limits.streamStallSeconds);
    armWatchdog();
    socket_->async_write_some(asio::buffer(*streamOut_) + streamDone_,
                              [self = shared_from_this()](error_code ec, std::size_t written) {
                                  if (ec || !self->stream_) return self->endStream();
                                  self->stream_->sent(written);
                                  self->streamDone_ += written;
                                  if (self->streamDone_ < self->streamOut_->size())
                                      return self->writeStream();
                                  self->streamWriting_ = false;
                                  self->deadline_ = Deadline::max();
                                  self->streamNext();
                              });
}

// A stream only writes; a read that ends tells that the client has gone. What it sends is dropped.
void HttpConnection::watchClient() {
    buffer_.clear();
    socket_->async_read_some(buffer_.prepare(512), [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->endStream();
        self->watchClient();
    });
}

// What the kernel still holds for the client is dropped with a reset: a client that does not read would
// keep it there for minutes after an orderly close. The live script opens a new stream and catches up.
void HttpConnection::endStream() {
    if (closed_) return;
    stream_.reset();
    if (std::exchange(streamCounted_, false)) server_.caps.leaveStream(address_);
    error_code ignored;
    socket_->set_option(asio::socket_base::linger(true, 0), ignored);
    close();
}

}  // namespace dedar::http
