#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dedar::http {

struct HttpServerLimits;

// How many page connections and event streams the server holds, in all and per client address, so that
// neither kind, nor one address, can take the room of the others. Thread-safe: every worker of the server
// asks it.
class ConnectionCaps {
public:
    enum class Entry {
        admitted,
        statusOnly,   // in one of the places kept for /.dedar/status
        addressFull,  // this address holds its share
        full,
    };

    explicit ConnectionCaps(const HttpServerLimits& limits);

    // A new page connection; statusOnly only when mayUseReserve. Everything but admitted and statusOnly
    // takes no place.
    Entry enterPage(const std::string& address, bool mayUseReserve);
    void leavePage(const std::string& address);
    // A page connection becoming an event stream takes a stream's place (admitted, addressFull or full).
    Entry enterStream(const std::string& address);
    void leaveStream(const std::string& address);

    bool isProxy(const std::string& address) const;
    // A page connection of a proxy whose request came from client: from now on it counts for the client
    // (admitted), unless the client holds its share already (addressFull: it stays the proxy's).
    Entry forwardPage(const std::string& proxy, const std::string& client);

private:
    struct Held {
        std::size_t pages = 0;
        std::size_t streams = 0;
    };
    void forget(const std::string& address);  // with the lock held

    const std::size_t maxPages_;
    const std::size_t statusReserve_;
    const std::size_t maxStreams_;
    const std::size_t pagesPerAddress_;
    const std::size_t streamsPerAddress_;
    const std::unordered_set<std::string> proxies_;
    std::mutex mutex_;
    Held total_;
    std::unordered_map<std::string, Held> byAddress_;
};

}  // namespace dedar::http
