#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/platform/file_descriptor.h"
#include "http/connection_caps.h"
#include "http/event_stream.h"
#include "http/http_server.h"
#include "http/live_status.h"
#include "http/metrics.h"
#include "http/page_cache.h"
#include "http/waiting_room.h"

namespace dedar::http {

// What the connections of one server share. Outlives every connection.
struct HttpServerShared {
    HttpServerShared(const std::filesystem::path& folder, const FormatSettings& formatSettings, Clock now,
                     std::function<void(const std::string&)> labelText, const HttpServerLimits& serverLimits)
        : pageFolder(folder),
          format(formatSettings),
          clock(std::move(now)),
          label(std::move(labelText)),
          limits(serverLimits),
          pages(serverLimits.pageCacheBytes, clock),
          caps(serverLimits) {}

    std::filesystem::path pageFolder;
    FormatSettings format;
    Clock clock;
    std::function<void(const std::string&)> label;
    HttpServerLimits limits;
    PageCache pages;
    ConnectionCaps caps;
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v6();  // the listening socket's
    // The live endpoints, when the owner serves them.
    const LiveStatus* status = nullptr;
    EventBroadcaster* events = nullptr;
    std::function<std::string(const HttpCounts&)> metrics;
    HttpCounts counts;
    // Told of every answer when requests are logged.
    std::function<void(const std::string&)> requestLog;
};

// Request bodies are read to keep the connection in step, never kept.
struct DiscardBody {
    struct value_type {};

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            return boost::asio::buffer_size(buffers);
        }
        void finish(boost::system::error_code& ec) { ec = {}; }
    };
};

// One accepted connection: reads one request, answers it and closes. Every step is first tried at
// once on the bare socket; only when the client is not ready does the connection wait for it,
// asynchronously on the event loop that accepted it (one thread, so its steps never overlap): first for
// the request in the loop's waiting room, after that with its own watchdog that closes the socket when
// the request deadline or a stalled send runs out. Keeps itself alive (shared_ptr) while it waits. An event
// stream stays open instead, until the client goes or reads too slowly.
class HttpConnection : public std::enable_shared_from_this<HttpConnection>, private WaitingRoom::Guest {
public:
    // io: the single-threaded event loop that serves the connection; room: the loop's waiting room.
    HttpConnection(platform::FileDescriptor socket, boost::asio::io_context& io, WaitingRoom& room,
                   HttpServerShared& server);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Serves one request in the place that the caps gave the client's address (one kept for
    // /.dedar/status alone when statusOnly); the place is given back once the answer is out. Called once,
    // right after the accept.
    void serve(std::string address, bool statusOnly);
    // Turns the connection away because the server, or the client's share of it, is full.
    void refuse();

private:
    using Request = boost::beast::http::request_parser<DiscardBody>;
    using Deadline = std::chrono::steady_clock::time_point;
    enum class Phase { reading, sending, draining };

    int fd();
    void readRequest();
    void onRequest(boost::system::error_code ec);
    void readFailed(boost::system::error_code ec);
    void dispatch();
    void answerPage();
    void sendEmptyAnswer(std::string_view status);
    // The live endpoints under /.dedar/ (http_live.cpp).
    void answerLive(const std::string& document);
    void openStream();
    void streamNext();
    void writeStream();
    void watchClient();
    void endStream();
    void send(std::shared_ptr<const std::string> bytes, std::size_t size);
    // Counts the answer by its status code and gives the access log its line.
    void answered(std::string_view answer, std::size_t size);
    // The access log line of an answer with this status code (http_request_log.cpp).
    std::string requestLogLine(std::string_view code, std::size_t size);
    void sendNext();
    bool readFileChunk();
    void sendFailed(boost::system::error_code ec);
    void finish();
    void drain();
    void close();
    void leaveCap();
    void sendBusy();

    // Waiting for the client: resume() goes on with the phase once the socket is ready.
    void wait(Phase phase, Deadline deadline);
    // The bare socket under Asio, for waits and for a stream; false when that fails.
    bool adoptSocket();
    void resume(boost::system::error_code ec);
    void ready() override;
    void expired() override;
    bool begun() const override;
    // Makes the watchdog wake by deadline_ (none while it is Deadline::max()).
    void armWatchdog();
    void watch();
    boost::system::error_code reason(boost::system::error_code ec) const;

    platform::FileDescriptor bare_;  // the socket until the first wait hands it to socket_
    boost::asio::io_context& io_;
    WaitingRoom& room_;
    HttpServerShared& server_;
    Deadline requestDeadline_;
    Phase phase_ = Phase::reading;
    std::string address_;  // the client's, as the caps count it
    bool counted_ = false;
    bool statusOnly_ = false;
    bool streamCounted_ = false;
    bool requestComplete_ = false;
    bool closed_ = false;
    bool waitedInRoom_ = false;

    boost::beast::flat_buffer buffer_;
    std::optional<Request> request_;

    // The bytes being sent, then the rest of the file when its body was not kept in memory.
    std::shared_ptr<const std::string> out_;
    std::size_t outDone_ = 0;
    std::size_t outSize_ = 0;
    platform::FileDescriptor file_;
    std::uint64_t fileOffset_ = 0;
    std::uint64_t fileSize_ = 0;

    // Made at the first wait.
    std::optional<boost::asio::ip::tcp::socket> socket_;
    std::optional<boost::asio::steady_timer> watchdog_;
    Deadline deadline_;
    Deadline armed_;
    bool timedOut_ = false;

    // An open event stream: what the broadcaster queued for it, and whether a write is under way.
    std::shared_ptr<EventSubscription> stream_;
    std::shared_ptr<const std::string> streamOut_;
    std::size_t streamDone_ = 0;
    bool streamWriting_ = false;
};

}  // namespace dedar::http
