#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/format_settings.h"

namespace dedar::http {

class EventBroadcaster;
class HttpCounts;
class LiveStatus;

struct HttpServerLimits {
    // A connection with no complete request by then is closed; also the longest wait for a client
    // that has stopped taking the answer.
    int requestTimeoutSeconds = 30;
    // Page connections in all: beyond this the oldest connection still waiting for its first bytes gives
    // way, and when there is none a new one gets 503 (with "Retry-After"); statusReserve places more
    // are kept for /.dedar/status alone.
    int maxConnections = 4000;
    int statusReserve = 16;
    // Event streams in all, apart from the page connections; beyond this, 503.
    int maxStreams = 10000;
    // What one client address may hold of either; beyond its share that address gets 503, others are
    // served.
    int connectionsPerAddress = 1000;
    int streamsPerAddress = 2500;
    // Reverse proxies (addresses as platform::peerAddress gives them): a request that comes through one
    // counts for the last address its X-Forwarded-For names, and the proxy's own connections count
    // against no address's share. A header from any other client is not believed.
    std::vector<std::string> proxies;
    std::uint32_t maxHeaderBytes = 8 * 1024;  // request line and headers; beyond this, 431
    std::uint64_t maxBodyBytes =
        std::uint64_t{1024} * 1024;  // request body, read and dropped; beyond this, 413
    // Memory for pages answered without reading the disk; what does not fit is read at every request.
    std::size_t pageCacheBytes = std::size_t{64} * 1024 * 1024;
    // An event stream whose client has taken none of the bytes being sent for this long is closed (the
    // request deadline no longer applies to a stream).
    int streamStallSeconds = 30;
    // Threads serving connections; 0: one per core, at most four.
    unsigned threads = 0;
    // An open event stream gets a comment line this often, so that proxies and clients see it alive.
    int keepAliveSeconds = 15;
};

// The page server ("http"): serves the page folder on every local address. Connections are served
// asynchronously by a few threads (one per core, at most four), whatever their number.
class HttpServer {
public:
    // label receives every httplabel text; it is called on the server's threads and must not block
    // (the owner hands the text to the event thread). clock and format give the request text's time.
    HttpServer(const std::filesystem::path& pageFolder, const FormatSettings& format, Clock clock,
               std::function<void(const std::string&)> label, const HttpServerLimits& limits = {});
    ~HttpServer();  // stops listening, closes the connections it still holds and joins every thread
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Parses the port text and starts listening; raises dedar::Error when the text is not a whole number
    // or the port cannot be taken. Sets the label to nothing itself: the caller shows "Aktiv".
    void start(const std::string& portText);
    std::uint16_t port() const;  // the bound port (useful with "0")

    // Before start: answer /.dedar/status from status and stream events on /.dedar/events. Both outlive
    // the server. Without them the paths under /.dedar/ are not found; they never map to files.
    void serveLive(const LiveStatus& status, EventBroadcaster& events);

    // Before start: answer /.dedar/metrics with the text, given the server's own answer counts.
    void serveMetrics(std::function<std::string(const HttpCounts&)> text);

    // Before start: every answer is told to `line` as an access log line (address, request, status,
    // bytes), on the server's threads.
    void logRequests(std::function<void(const std::string&)> line);

    // A page with these bytes has just been put into place as file; it is answered from them.
    void pageReplaced(const std::filesystem::path& file, const std::string& bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dedar::http
