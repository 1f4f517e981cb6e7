// HttpConnection's live endpoints: /.dedar/status answers the program's status as JSON, /.dedar/metrics
// its counts in the Prometheus text format, /.dedar/events
// keeps the connection open as a Server-Sent Events stream fed by the EventBroadcaster. Every other path
// under /.dedar/ is not found; none of them ever maps to a file.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

#include "publish/http_answer.h"
#include "publish/http_connection.h"

namespace dedar::publish {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// How long a browser waits before it opens a broken stream again.
constexpr int kStreamRetryMilliseconds = 1000;

const auto kMethodNotAllowed = std::make_shared<const std::string>(
    "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n");

}  // namespace

void HttpConnection::answerLive(const std::string& document) {
    const http::verb method = request_->get().method();
    if (method != http::verb::get && method != http::verb::head)
        return send(kMethodNotAllowed, kMethodNotAllowed->size());
    const bool withBody = method == http::verb::get;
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
        if (withBody) return openStream();
        auto answer = std::make_shared<const std::string>(liveAnswerHead("200 OK", "text/event-stream", {}));
        return send(answer, answer->size());
    }
    auto answer = std::make_shared<const std::string>(answerHead("404 Not Found", 0));
    send(answer, answer->size());
}

void HttpConnection::openStream() {
    if (!adoptSocket()) return close();
    // Events are published on the event thread; the stream is written on the connection's event loop.
    auto wake = [weak = weak_from_this(), &io = io_] {
        asio::post(io, [weak] {
            if (const auto self = weak.lock()) self->streamNext();
        });
    };
    stream_ = server_.events->subscribe(std::move(wake), [this] {
        return liveAnswerHead("200 OK", "text/event-stream", {}) + sseRetry(kStreamRetryMilliseconds) +
               sseEvent("status", server_.status->json(std::chrono::system_clock::now()));
    });
    watchClient();
    streamNext();
}

void HttpConnection::streamNext() {
    if (!stream_ || streamWriting_) return;
    if (stream_->dropped()) return endStream();  // the client reads too slowly
    std::string bytes = stream_->take();
    if (bytes.empty()) return;
    streamOut_ = std::make_shared<const std::string>(std::move(bytes));
    streamWriting_ = true;
    asio::async_write(*socket_, asio::buffer(*streamOut_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                          self->streamWriting_ = false;
                          if (ec) return self->endStream();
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

void HttpConnection::endStream() {
    stream_.reset();
    leaveCap();
    close();
}

}  // namespace dedar::publish
