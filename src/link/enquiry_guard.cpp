#include "link/enquiry_guard.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "base/platform/socket_io.h"
#include "link/framing.h"

namespace dedar::link {
namespace {

// How soon the guard notices that its socket was taken back while nothing arrives.
constexpr std::chrono::milliseconds kLookAgain{20};

void sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const platform::SocketIo sent = platform::sendSome(socket, bytes);
        // A peer that takes no ACK now finds the socket's own error when the owner writes next.
        if (sent.outcome != platform::SocketIo::Outcome::done) return;
        bytes.remove_prefix(sent.bytes);
    }
}

}  // namespace

EnquiryGuard::EnquiryGuard() : thread_([this] { run(); }) {}

EnquiryGuard::~EnquiryGuard() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    lent_.notify_one();
    thread_.join();
}

void EnquiryGuard::lend(int socket) {
    {
        const std::lock_guard lock(mutex_);
        socket_ = socket;
    }
    lent_.notify_one();
}

std::vector<EnquiryGuard::Read> EnquiryGuard::takeBack() {
    const std::lock_guard lock(mutex_);
    socket_ = -1;
    return std::exchange(reads_, {});
}

void EnquiryGuard::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        lent_.wait(lock, [this] { return ending_ || socket_ >= 0; });
        if (ending_) return;
        const int socket = socket_;
        lock.unlock();
        const platform::ReadWait waited = platform::waitToRead(socket, kLookAgain);
        lock.lock();
        if (socket_ != socket) continue;  // taken back meanwhile: the owner reads what came
        if (waited == platform::ReadWait::arrived) readLent(socket);
        // The end is the owner's to find: the guard looks no more until the socket is lent again.
        if (waited == platform::ReadWait::ended) socket_ = -1;
    }
}

void EnquiryGuard::readLent(int socket) {
    // Everything there is, as one read, the way the owner's socket takes it.
    Read read{{}, std::chrono::steady_clock::now()};
    std::array<char, 16384> buffer{};
    for (;;) {
        const platform::SocketIo got = platform::receiveSome(socket, buffer);
        if (got.outcome == platform::SocketIo::Outcome::wouldBlock) break;
        if (got.outcome != platform::SocketIo::Outcome::done || got.bytes == 0) {
            socket_ = -1;  // the end or an error came after the wait: the owner's to find as well
            break;
        }
        read.bytes.append(buffer.data(), got.bytes);
    }
    if (read.bytes.empty()) return;
    if (read.bytes.find(kEnq) != std::string::npos) sendAll(socket, Frame(std::string(1, kAck)));
    reads_.push_back(std::move(read));
}

}  // namespace dedar::link
