#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

#include "base/platform/readiness_set.h"

namespace dedar::http {

// Where the connections of one event loop wait for their clients' first bytes, all of them behind one
// wait of the loop and one timer, so that a connection costs the system a single call to wait. Cheaper
// than handing each socket to the loop, which registers, changes and removes it on its own. Keeps its
// guests alive while they wait and lets them go when it is destroyed.
class WaitingRoom {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    class Guest {
    public:
        virtual void ready() = 0;        // bytes, the client's end or an error arrived
        virtual void expired() = 0;      // the deadline passed first
        virtual bool begun() const = 0;  // the client has sent something before it came to wait

    protected:
        ~Guest() = default;
    };

    explicit WaitingRoom(boost::asio::io_context& io);
    ~WaitingRoom();
    WaitingRoom(const WaitingRoom&) = delete;
    WaitingRoom& operator=(const WaitingRoom&) = delete;

    // Guests come with deadlines that never fall before those of earlier ones (every guest waits as long
    // from its arrival). False when the system does not take the socket: the guest waits some other way.
    bool admit(std::shared_ptr<Guest> guest, int socket, Deadline deadline);

    // The guest that has waited longest without its client having sent anything is let go at once
    // (expired); false when there is none.
    bool sendAwayOldest();

private:
    struct Seat {
        std::uint64_t key;
        Deadline deadline;
        std::shared_ptr<Guest> guest;  // none once it has left
    };

    void watch();
    void takeReady();
    std::shared_ptr<Guest> leave(std::uint64_t key);
    void dropEmptySeats();
    void armTimer();
    void expire();

    platform::ReadinessSet set_;
    boost::asio::posix::stream_descriptor watcher_;
    boost::asio::steady_timer timer_;
    bool timerArmed_ = false;
    // In arrival order, so in key and deadline order. A key is never given twice, so that a socket
    // reported after its guest left finds no one.
    std::deque<Seat> seats_;
    std::size_t emptySeats_ = 0;
    std::uint64_t nextKey_ = 0;
};

}  // namespace dedar::http
