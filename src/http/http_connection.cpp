#include "http/http_connection.h"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

#include "base/platform/file_reading.h"
#include "base/platform/socket_io.h"
#include "base/text/date_format.h"
#include "base/text/same_text.h"
#include "http/http_answer.h"
#include "http/http_document.h"

namespace dedar::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;
using Outcome = platform::SocketIo::Outcome;

const std::string kFailureLabel = "Fehler!";
const auto kEmptyOk = std::make_shared<const std::string>("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");

// How long a closing connection waits for the client to close its side.
constexpr std::chrono::milliseconds kLingerLimit{2000};
// A file whose body is not kept in memory is read in pieces of this size.
constexpr std::size_t kFileChunk = std::size_t{64} * 1024;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

error_code systemError(int error) { return {error, boost::system::system_category()}; }

bool clientReset(const error_code& ec) {
    return ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

bool isBasicScheme(std::string_view authorization) {
    const std::string_view scheme = authorization.substr(0, authorization.find(' '));
    return text::sameText(scheme, "Basic");
}

std::shared_ptr<const std::string> shared(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// The client a proxy names: the last hop of the last X-Forwarded-For, the one the proxy added itself;
// those before it are the client's own word.
template <class Request>
std::optional<std::string> forwardedClient(const Request& request) {
    const auto [begin, end] = request.equal_range("X-Forwarded-For");
    if (begin == end) return std::nullopt;
    std::string_view hops = view(std::prev(end)->value());
    std::string_view last = hops.substr(hops.rfind(',') + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    return platform::addressOfText(std::string(last));
}

}  // namespace

HttpConnection::HttpConnection(platform::FileDescriptor socket, asio::io_context& io, WaitingRoom& room,
                               HttpServerShared& server)
    : bare_(std::move(socket)),
      io_(io),
      room_(room),
      server_(server),
      requestDeadline_(SteadyClock::now() + std::chrono::seconds(server.limits.requestTimeoutSeconds)) {}

HttpConnection::~HttpConnection() {
    leaveCap();
    if (streamCounted_) server_.caps.leaveStream(address_);
}

int HttpConnection::fd() { return socket_ ? socket_->native_handle() : bare_.get(); }

void HttpConnection::serve(std::string address, bool statusOnly) {
    address_ = std::move(address);
    counted_ = true;
    statusOnly_ = statusOnly;
    request_.emplace();
    request_->header_limit(server_.limits.maxHeaderBytes);
    request_->body_limit(server_.limits.maxBodyBytes);
    request_->eager(true);
    readRequest();
}

void HttpConnection::refuse() { sendBusy(); }

void HttpConnection::sendBusy() {
    static const auto busy = shared(busyAnswer());
    send(busy, busy->size());
}

// Reads and parses until the request is complete, the way Beast's own read does.
void HttpConnection::readRequest() {
    for (;;) {
        error_code ec;
        if (buffer_.size() > 0) {
            const std::size_t used = request_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (!ec && request_->is_done()) return onRequest({});
            if (ec && ec != beast::http::error::need_more) return readFailed(ec);
            if (!ec && used > 0) continue;
        }
        const std::size_t size = boost::beast::read_size(buffer_, 65536);
        if (size == 0) return readFailed(beast::http::error::buffer_overflow);
        const auto space = buffer_.prepare(size);
        const auto got = platform::receiveSome(fd(), {static_cast<char*>(space.data()), space.size()});
        if (got.outcome == Outcome::done && got.bytes > 0) {
            buffer_.commit(got.bytes);
        } else if (got.outcome == Outcome::done) {
            if (!request_->got_some()) return readFailed(beast::http::error::end_of_stream);
            request_->put_eof(ec);
            return ec ? readFailed(ec) : onRequest({});
        } else if (got.outcome == Outcome::wouldBlock) {
            return wait(Phase::reading, requestDeadline_);
        } else {
            return readFailed(systemError(got.error));
        }
    }
}

void HttpConnection::onRequest(error_code ec) {
    if (ec) return readFailed(ec);
    requestComplete_ = true;
    dispatch();
}

void HttpConnection::readFailed(error_code ec) {
    // A connection that never sent a byte (a browser's spare connection, a port probe) is no error,
    // nor is a reset by the client.
    const bool began = request_->got_some() || buffer_.size() > 0;
    if (!began || clientReset(ec) || ec == asio::error::operation_aborted) return finish();
    server_.label(kFailureLabel);
    if (ec == beast::http::error::header_limit) return sendEmptyAnswer("431 Request Header Fields Too Large");
    if (ec == beast::http::error::body_limit) return sendEmptyAnswer("413 Payload Too Large");
    finish();
}

// Every request ends here. Requests go by method, those under /.dedar/ to the live endpoints.
void HttpConnection::dispatch() {
    const auto& request = request_->get();
    if (const auto authorization = request.find(beast::http::field::authorization);
        authorization != request.end() && !isBasicScheme(view(authorization->value()))) {
        server_.label(kFailureLabel);
        return finish();
    }
    if (server_.caps.isProxy(address_)) {
        if (const auto client = forwardedClient(request)) {
            if (server_.caps.forwardPage(address_, *client) != ConnectionCaps::Entry::admitted)
                return sendBusy();
            address_ = *client;
        }
    }
    std::string document = requestDocument(view(request.target()));
    if (statusOnly_ && document != "/.dedar/status") return sendBusy();
    if (isLiveDocument(document)) return answerLive(document);
    switch (request.method()) {
        case beast::http::verb::get:
        case beast::http::verb::head:
        case beast::http::verb::post:
            return answerPage();
        default:
            return send(kEmptyOk, kEmptyOk->size());
    }
}

void HttpConnection::answerPage() {
    const auto& request = request_->get();
    const std::string document = requestDocument(view(request.target()));
    server_.label(text::longTime(server_.clock(), server_.format) + " Request \"" + document + "\"");

    const bool withBody = request.method() != beast::http::verb::head;
    const std::string path = pagePath(server_.pageFolder, document);
    std::optional<PageAnswer> page;
    if (const auto file = resolveInside(server_.pageFolder, path);
        file && resolvesInside(server_.pageFolder, *file))
        page = server_.pages.answer(*file);
    if (!page) {
        auto answer = shared(failureAnswer(path, withBody));
        return send(answer, answer->size());
    }
    if (withBody && page->file) {
        file_ = std::move(page->file);
        fileSize_ = page->fileSize;
    }
    const std::size_t size = withBody ? page->bytes->size() : page->headSize;
    send(std::move(page->bytes), size);
}

void HttpConnection::sendEmptyAnswer(std::string_view status) {
    auto answer = shared(answerHead(status, 0));
    send(answer, answer->size());
}

void HttpConnection::send(std::shared_ptr<const std::string> bytes, std::size_t size) {
    answered(*bytes, size);
    out_ = std::move(bytes);
    outDone_ = 0;
    outSize_ = size;
    sendNext();
}

void HttpConnection::answered(std::string_view answer, std::size_t size) {
    // "HTTP/1.1 200 OK...": the code stands after the first blank.
    if (answer.size() < 12) return;
    const std::string_view code = answer.substr(9, 3);
    server_.counts.count((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    if (server_.requestLog) server_.requestLog(requestLogLine(code, size));
}

void HttpConnection::sendNext() {
    for (;;) {
        if (outDone_ == outSize_) {
            if (!file_ || fileOffset_ == fileSize_) return finish();
            if (!readFileChunk()) {
                // The file is shorter than it was when opened: the answer cannot be completed.
                sendFailed(asio::error::eof);
                return finish();
            }
        }
        const auto sent = platform::sendSome(fd(), {out_->data() + outDone_, outSize_ - outDone_});
        if (sent.outcome == Outcome::done) {
            outDone_ += sent.bytes;
        } else if (sent.outcome == Outcome::wouldBlock) {
            const auto stallLimit = std::chrono::seconds(server_.limits.requestTimeoutSeconds);
            return wait(Phase::sending, SteadyClock::now() + stallLimit);
        } else {
            sendFailed(systemError(sent.error));
            return finish();
        }
    }
}

bool HttpConnection::readFileChunk() {
    auto chunk = std::make_shared<std::string>(
        static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, fileSize_ - fileOffset_)), '\0');
    if (!platform::readExactlyAt(file_.get(), fileOffset_, *chunk)) return false;
    const std::size_t done = chunk->size();
    fileOffset_ += done;
    out_ = std::move(chunk);
    outDone_ = 0;
    outSize_ = done;
    return true;
}

void HttpConnection::sendFailed(error_code ec) {
    if (clientReset(ec) || ec == asio::error::operation_aborted) return;
    server_.label(kFailureLabel);
}

// Ends the connection without losing the answer. When the client may still be sending (the request was
// not read to its end, or more followed it), our side is shut first and what the client sends is read
// and dropped for a short while, so that closing does not reset the connection. A connection that has
// answered no longer counts against the cap.
void HttpConnection::finish() {
    leaveCap();
    file_ = platform::FileDescriptor();
    out_.reset();
    if (closed_ || timedOut_) return close();
    if (requestComplete_ && buffer_.size() == 0) return close();
    if (!platform::shutdownSending(fd())) return close();
    phase_ = Phase::draining;
    const auto lingerLimit = std::min<SteadyClock::duration>(
        std::chrono::seconds(server_.limits.requestTimeoutSeconds), kLingerLimit);
    deadline_ = SteadyClock::now() + lingerLimit;
    drain();
}

void HttpConnection::drain() {
    char scratch[4096];
    for (;;) {
        const auto got = platform::receiveSome(fd(), scratch);
        if (got.outcome == Outcome::done && got.bytes > 0) continue;
        if (got.outcome == Outcome::wouldBlock) return wait(Phase::draining, deadline_);
        return close();
    }
}

void HttpConnection::close() {
    closed_ = true;
    leaveCap();
    if (socket_) {
        error_code ignored;
        socket_->close(ignored);
        watchdog_->cancel();
    }
    bare_ = platform::FileDescriptor();
}

void HttpConnection::leaveCap() {
    if (!counted_) return;
    counted_ = false;
    server_.caps.leavePage(address_);
}

void HttpConnection::wait(Phase phase, Deadline deadline) {
    phase_ = phase;
    deadline_ = deadline;
    // Most clients send their request just after connecting: that wait costs least in the room. Only
    // the first one goes there, since a later one would not keep the room's deadline order.
    if (phase_ == Phase::reading && !waitedInRoom_) {
        waitedInRoom_ = true;
        if (room_.admit(std::shared_ptr<Guest>(shared_from_this(), this), bare_.get(), deadline_)) return;
    }
    if (!adoptSocket()) return close();
    armWatchdog();
    const auto type =
        phase_ == Phase::sending ? asio::ip::tcp::socket::wait_write : asio::ip::tcp::socket::wait_read;
    socket_->async_wait(type, [self = shared_from_this()](error_code ec) { self->resume(ec); });
}

bool HttpConnection::adoptSocket() {
    if (socket_) return true;
    socket_.emplace(io_);
    watchdog_.emplace(io_);
    error_code ec;
    socket_->assign(server_.protocol, bare_.get(), ec);
    if (ec) return false;
    bare_.release();
    return true;
}

// The watchdog sleeps until the earliest deadline it was given; a later deadline only makes it sleep
// again when it wakes.
void HttpConnection::armWatchdog() {
    if (deadline_ == Deadline::max()) return;
    if (armed_ == Deadline{} || deadline_ < armed_) {
        armed_ = deadline_;
        watchdog_->expires_at(deadline_);
        watch();
    }
}

void HttpConnection::watch() {
    watchdog_->async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->closed_) return;  // replaced by an earlier deadline, or closed
        if (self->deadline_ == Deadline::max()) {
            self->armed_ = Deadline{};  // no deadline now: sleeps until one is given
            return;
        }
        if (SteadyClock::now() < self->deadline_) {
            self->armed_ = self->deadline_;
            self->watchdog_->expires_at(self->deadline_);
            self->watch();
            return;
        }
        // The wait ends with an error, and the phase ends the connection its own way.
        self->timedOut_ = true;
        error_code ignored;
        self->socket_->cancel(ignored);
    });
}

void HttpConnection::ready() { resume({}); }

void HttpConnection::expired() {
    timedOut_ = true;
    resume(asio::error::operation_aborted);
}

bool HttpConnection::begun() const { return request_->got_some() || buffer_.size() > 0; }

error_code HttpConnection::reason(error_code ec) const { return timedOut_ ? asio::error::timed_out : ec; }

void HttpConnection::resume(error_code ec) {
    if (closed_) return;
    if (ec) {
        switch (phase_) {
            case Phase::reading:
                return readFailed(reason(ec));
            case Phase::sending:
                sendFailed(reason(ec));
                return finish();
            case Phase::draining:
                return close();
        }
    }
    switch (phase_) {
        case Phase::reading:
            return readRequest();
        case Phase::sending:
            return sendNext();
        case Phase::draining:
            return drain();
    }
}

}  // namespace dedar::http
