#include "publish/http_connection.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>

#include "publish/http_answer.h"
#include "publish/http_document.h"
#include "templates/date_format.h"

namespace dedar::publish {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

const std::string kFailureLabel = "Fehler!";
const auto kEmptyOk = std::make_shared<const std::string>("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");

// How long a closing connection waits for the client to close its side.
constexpr std::chrono::milliseconds kLingerLimit{2000};
// Sends go out in slices of at most this, each with its own stall limit.
constexpr std::size_t kSendSlice = 256 * 1024;
// A file whose body is not kept in memory is read in pieces of this size.
constexpr std::size_t kFileChunk = 64 * 1024;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

bool clientReset(const error_code& ec) {
    return ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

bool isBasicScheme(std::string_view authorization) {
    const std::string_view scheme = authorization.substr(0, authorization.find(' '));
    return scheme.size() == 5 && strncasecmp(scheme.data(), "Basic", 5) == 0;
}

std::shared_ptr<const std::string> shared(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, HttpServerShared& server)
    : socket_(std::move(socket)), watchdog_(socket_.get_executor()), server_(server) {}

HttpConnection::~HttpConnection() { leaveCap(); }

void HttpConnection::serve() {
    counted_ = true;
    server_.answering.fetch_add(1, std::memory_order_relaxed);
    request_.emplace();
    request_->header_limit(server_.limits.maxHeaderBytes);
    request_->body_limit(server_.limits.maxBodyBytes);
    setDeadline(SteadyClock::now() + std::chrono::seconds(server_.limits.requestTimeoutSeconds));
    http::async_read(socket_, buffer_, *request_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
}

void HttpConnection::refuse() { sendEmptyAnswer("503 Service Unavailable"); }

// The watchdog sleeps until the earliest deadline it was given and closes the socket once the current
// deadline has passed; later deadlines only need it to sleep again.
void HttpConnection::setDeadline(Deadline deadline) {
    const bool earlier = armed_ == Deadline{} || deadline < armed_;
    deadline_ = deadline;
    if (!earlier) return;
    armed_ = deadline;
    watchdog_.expires_at(deadline);
    watch();
}

void HttpConnection::watch() {
    watchdog_.async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->closed_) return;  // replaced by an earlier deadline, or closed
        if (SteadyClock::now() < self->deadline_) {
            self->armed_ = self->deadline_;
            self->watchdog_.expires_at(self->deadline_);
            self->watch();
            return;
        }
        self->timedOut_ = true;
        error_code ignored;
        self->socket_.close(ignored);
    });
}

error_code HttpConnection::reason(error_code ec) const { return timedOut_ ? asio::error::timed_out : ec; }

void HttpConnection::onRequest(error_code ec) {
    if (ec) return readFailed(reason(ec));
    requestComplete_ = true;
    dispatch();
}

void HttpConnection::readFailed(error_code ec) {
    // A connection that never sent a byte (a browser's spare connection, a port probe) is no error,
    // nor is a reset by the client.
    const bool began = request_->got_some() || buffer_.size() > 0;
    if (!began || clientReset(ec) || ec == asio::error::operation_aborted) return finish();
    server_.label(kFailureLabel);
    if (ec == http::error::header_limit) return sendEmptyAnswer("431 Request Header Fields Too Large");
    if (ec == http::error::body_limit) return sendEmptyAnswer("413 Payload Too Large");
    finish();
}

void HttpConnection::sendEmptyAnswer(std::string_view status) {
    auto answer = shared(answerHead(status, 0));
    send(answer, answer->size());
}

// Every request ends here. Requests go by method, those under /.dedar/ to the live endpoints.
void HttpConnection::dispatch() {
    const auto& request = request_->get();
    if (const auto authorization = request.find(http::field::authorization);
        authorization != request.end() && !isBasicScheme(view(authorization->value()))) {
        server_.label(kFailureLabel);
        return finish();
    }
    if (std::string document = requestDocument(view(request.target())); isLiveDocument(document))
        return answerLive(document);
    switch (request.method()) {
        case http::verb::get:
        case http::verb::head:
        case http::verb::post:
            return answerPage();
        default:
            return send(kEmptyOk, kEmptyOk->size());
    }
}

void HttpConnection::answerPage() {
    const auto& request = request_->get();
    const std::string document = requestDocument(view(request.target()));
    server_.label(templates::longTime(server_.clock(), server_.format) + " Request \"" + document + "\"");

    const bool withBody = request.method() != http::verb::head;
    const std::string path = pagePath(server_.pageFolder, document);
    std::optional<PageAnswer> page;
    if (const auto file = resolveInside(server_.pageFolder, path)) page = server_.pages.answer(*file);
    if (!page) {
        const std::string body = failureBody(path);
        auto answer = shared(answerHead("500 Internal Server Error", body.size()) + (withBody ? body : ""));
        return send(answer, answer->size());
    }
    if (withBody && page->file) {
        file_ = std::move(page->file);
        fileSize_ = page->fileSize;
    }
    const std::size_t size = withBody ? page->bytes->size() : page->headSize;
    send(std::move(page->bytes), size);
}

void HttpConnection::send(std::shared_ptr<const std::string> bytes, std::size_t size) {
    out_ = std::move(bytes);
    outDone_ = 0;
    outSize_ = size;
    sendNext();
}

void HttpConnection::sendNext() {
    if (outDone_ == outSize_) {
        if (!file_ || fileOffset_ == fileSize_) return finish();
        if (!readFileChunk()) {
            // The file is shorter than it was when opened: the answer cannot be completed.
            sendFailed(asio::error::eof);
            return finish();
        }
    }
    setDeadline(SteadyClock::now() + std::chrono::seconds(server_.limits.requestTimeoutSeconds));
    const std::size_t size = std::min(outSize_ - outDone_, kSendSlice);
    asio::async_write(socket_, asio::buffer(out_->data() + outDone_, size),
                      [self = shared_from_this()](error_code ec, std::size_t sent) {
                          if (ec) {
                              self->sendFailed(self->reason(ec));
                              return self->finish();
                          }
                          self->outDone_ += sent;
                          self->sendNext();
                      });
}

bool HttpConnection::readFileChunk() {
    auto chunk = std::make_shared<std::string>(
        static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, fileSize_ - fileOffset_)), '\0');
    std::size_t done = 0;
    while (done < chunk->size()) {
        const ssize_t n = ::pread(file_.get(), chunk->data() + done, chunk->size() - done,
                                  static_cast<off_t>(fileOffset_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    fileOffset_ += done;
    send(std::move(chunk), done);
    return true;
}

void HttpConnection::sendFailed(error_code ec) {
    if (clientReset(ec) || ec == asio::error::operation_aborted) return;
    server_.label(kFailureLabel);
}

// Ends the connection without losing the answer: our side is shut first, and when the client may still
// be sending, what it sends is read and dropped for a short while, so that closing does not reset the
// connection. A connection that has answered no longer counts against the cap.
void HttpConnection::finish() {
    leaveCap();
    file_ = FileDescriptor();
    if (!socket_.is_open()) return close();
    error_code ec;
    const bool unread = !requestComplete_ || socket_.available(ec) > 0;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec || !unread) return close();
    setDeadline(SteadyClock::now() +
                std::min<SteadyClock::duration>(std::chrono::seconds(server_.limits.requestTimeoutSeconds),
                                                kLingerLimit));
    drain();
}

void HttpConnection::drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->close();
        self->drain();
    });
}

void HttpConnection::close() {
    closed_ = true;
    error_code ignored;
    socket_.close(ignored);
    watchdog_.cancel();
}

void HttpConnection::leaveCap() {
    if (!counted_) return;
    counted_ = false;
    server_.answering.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace dedar::publish
