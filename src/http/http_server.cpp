#include "http/http_server.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/platform/listening_socket.h"
#include "base/platform/socket_io.h"
#include "base/text/integer_text.h"
#include "http/event_stream.h"
#include "http/http_connection.h"
#include "http/waiting_room.h"

namespace dedar::http {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Connections taken from the listening socket in one go before the others get a turn.
constexpr std::size_t kAcceptBatch = 16;

unsigned threadCount(unsigned wanted) {
    return wanted > 0 ? wanted : std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
}

// One thread with its own event loop and its own listening socket on the server's port (the system
// spreads new connections over them, so that a connection wakes one worker, not all), serving each
// connection to the end, so that a connection never changes threads.
struct Worker {
    Worker(platform::FileDescriptor listener, HttpServerShared& server) : shared(server) {
        acceptor.assign(shared.protocol, listener.release());
    }
    void accept();
    void admit(platform::FileDescriptor fd);

    HttpServerShared& shared;
    asio::io_context io{1};
    WaitingRoom room{io};
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    std::thread thread;
};

// Takes the connections waiting at the listening socket until it has none left (it reports readiness
// only once), then waits again.
void Worker::accept() {
    using Outcome = platform::Accepted::Outcome;
    for (std::size_t taken = 0; taken < kAcceptBatch;) {
        platform::Accepted accepted = platform::acceptConnection(acceptor.native_handle());
        switch (accepted.outcome) {
            case Outcome::connection:
                admit(std::move(accepted.fd));
                ++taken;
                continue;
            case Outcome::again:
                continue;
            case Outcome::outOfMemory:
                // Give running connections a moment to end instead of spinning.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](error_code ec) {
                    if (!ec) accept();
                });
                return;
            case Outcome::none:
                acceptor.async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
                    if (!ec) accept();
                });
                return;
        }
    }
    // Let the connections that wait for their clients have a turn before taking more.
    asio::post(io, [this] { accept(); });
}

void Worker::admit(platform::FileDescriptor fd) {
    using Entry = ConnectionCaps::Entry;
    try {
        std::string address = platform::peerAddress(fd.get());
        auto connection = std::make_shared<HttpConnection>(std::move(fd), io, room, shared);
        Entry entry = shared.caps.enterPage(address, false);
        // The server is full: the oldest connection that has not sent a byte yet gives way.
        if (entry == Entry::full && room.sendAwayOldest()) entry = shared.caps.enterPage(address, false);
        if (entry == Entry::full) entry = shared.caps.enterPage(address, true);
        if (entry == Entry::admitted || entry == Entry::statusOnly)
            return connection->serve(std::move(address), entry == Entry::statusOnly);
        connection->refuse();
    } catch (const std::exception&) {
        // No memory for it: the connection closes with its descriptor.
    }
}

}  // namespace

struct HttpServer::Impl {
    Impl(const std::filesystem::path& pageFolder, const FormatSettings& format, Clock clock,
         std::function<void(const std::string&)> label, const HttpServerLimits& limits)
        : shared(pageFolder, format, std::move(clock), std::move(label), limits) {}

    // Declared first so that it outlives the connections the workers' event loops destroy with them.
    HttpServerShared shared;
    std::vector<std::unique_ptr<Worker>> workers;
    std::uint16_t port = 0;
    // On the first worker's event loop, while there are live streams to keep.
    std::optional<asio::steady_timer> keepAlive;

    void keepStreamsAlive() {
        keepAlive->expires_after(std::chrono::seconds(std::max(shared.limits.keepAliveSeconds, 1)));
        keepAlive->async_wait([this](error_code ec) {
            if (ec) return;
            shared.events->keepAlive();
            keepStreamsAlive();
        });
    }

    void stop() {
        for (auto& worker : workers) worker->io.stop();
        for (auto& worker : workers)
            if (worker->thread.joinable()) worker->thread.join();
    }
};

HttpServer::HttpServer(const std::filesystem::path& pageFolder, const FormatSettings& format, Clock clock,
                       std::function<void(const std::string&)> label, const HttpServerLimits& limits)
    : impl_(std::make_unique<Impl>(
          std::filesystem::absolute(pageFolder), format, std::move(clock),
          label ? std::move(label) : [](const std::string&) {}, limits)) {}

HttpServer::~HttpServer() { impl_->stop(); }

void HttpServer::start(const std::string& portText) {
    if (!impl_->workers.empty()) throw Error("Der HTTP-Server l\xe4uft bereits");
    const std::uint16_t port = text::StrToPort(portText);
    platform::ListeningSockets listeners = platform::listenOnEveryAddress(
        port, threadCount(impl_->shared.limits.threads), "Port " + portText + " kann nicht belegt werden");
    platform::raiseOpenFileLimit();
    impl_->port = listeners.port;
    impl_->shared.protocol = listeners.ipv6 ? tcp::v6() : tcp::v4();
    for (auto& listener : listeners.fds)
        impl_->workers.push_back(std::make_unique<Worker>(std::move(listener), impl_->shared));
    if (impl_->shared.events) {
        impl_->keepAlive.emplace(impl_->workers.front()->io);
        impl_->keepStreamsAlive();
    }
    for (auto& worker : impl_->workers) {
        asio::post(worker->io, [w = worker.get()] { w->accept(); });
        worker->thread = std::thread([w = worker.get()] {
            for (;;) {
                try {
                    w->io.run();
                    return;
                } catch (const std::exception&) {
                    // An error in one connection ends that connection only; the thread serves on.
                }
            }
        });
    }
}

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::serveLive(const LiveStatus& status, EventBroadcaster& events) {
    impl_->shared.status = &status;
    impl_->shared.events = &events;
}

void HttpServer::serveMetrics(std::function<std::string(const HttpCounts&)> text) {
    impl_->shared.metrics = std::move(text);
}

void HttpServer::logRequests(std::function<void(const std::string&)> line) {
    impl_->shared.requestLog = std::move(line);
}

void HttpServer::pageReplaced(const std::filesystem::path& file, const std::string& bytes) {
    impl_->shared.pages.replaced(file, bytes);
}

}  // namespace dedar::http
