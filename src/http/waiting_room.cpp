#include "http/waiting_room.h"

#include <algorithm>
#include <array>
#include <exception>

namespace dedar::http {

using boost::system::error_code;

namespace {

// An error in one guest ends that guest only (it is let go), so that the room goes on watching the rest.
template <class Step>
void guarded(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

WaitingRoom::WaitingRoom(boost::asio::io_context& io) : watcher_(io, set_.descriptor()), timer_(io) {
    watch();
}

WaitingRoom::~WaitingRoom() {
    // The set owns its descriptor.
    watcher_.release();
}

bool WaitingRoom::admit(std::shared_ptr<Guest> guest, int socket, Deadline deadline) {
    if (!set_.add(socket, nextKey_)) return false;
    seats_.push_back({nextKey_++, deadline, std::move(guest)});
    if (!timerArmed_) armTimer();
    return true;
}

void WaitingRoom::watch() {
    watcher_.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](error_code ec) {
        if (!ec) takeReady();
    });
}

void WaitingRoom::takeReady() {
    std::array<std::uint64_t, platform::ReadinessSet::kBatch> keys;
    std::size_t count;
    do {
        count = set_.takeReady(keys);
        for (std::size_t i = 0; i < count; ++i)
            if (auto guest = leave(keys[i])) guarded([&] { guest->ready(); });
    } while (count == keys.size());
    dropEmptySeats();
    watch();
}

std::shared_ptr<WaitingRoom::Guest> WaitingRoom::leave(std::uint64_t key) {
    const auto seat = std::lower_bound(seats_.begin(), seats_.end(), key,
                                       [](const Seat& seat, std::uint64_t k) { return seat.key < k; });
    if (seat == seats_.end() || seat->key != key || !seat->guest) return nullptr;
    ++emptySeats_;
    return std::move(seat->guest);
}

// A guest that is still waiting keeps the seats behind it; they are cleared once they are most.
void WaitingRoom::dropEmptySeats() {
    while (!seats_.empty() && !seats_.front().guest) {
        seats_.pop_front();
        --emptySeats_;
    }
    if (emptySeats_ > seats_.size() / 2) {
        std::erase_if(seats_, [](const Seat& seat) { return !seat.guest; });
        emptySeats_ = 0;
    }
}

// The timer sleeps until the first guest's deadline; guests that left before only make it wake early.
void WaitingRoom::armTimer() {
    dropEmptySeats();
    timerArmed_ = !seats_.empty();
    if (!timerArmed_) return;
    timer_.expires_at(seats_.front().deadline);
    timer_.async_wait([this](error_code ec) {
        if (!ec) expire();
    });
}

void WaitingRoom::expire() {
    const auto now = std::chrono::steady_clock::now();
    while (!seats_.empty() && seats_.front().deadline <= now) {
        std::shared_ptr<Guest> guest = std::move(seats_.front().guest);
        seats_.pop_front();
        if (guest) {
            guarded([&] { guest->expired(); });
        } else {
            --emptySeats_;
        }
    }
    armTimer();
}

bool WaitingRoom::sendAwayOldest() {
    dropEmptySeats();
    for (auto& seat : seats_) {
        if (!seat.guest || seat.guest->begun()) continue;
        std::shared_ptr<Guest> guest = std::move(seat.guest);
        ++emptySeats_;
        guarded([&] { guest->expired(); });
        return true;
    }
    return false;
}

}  // namespace dedar::http
