#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dedar::link {

// While a build holds up the event thread, a thread of its own reads the link socket: every read that
// holds an ENQ is answered with the ACK at once, however long a single database call takes, and the reads
// are kept for the event thread, which handles them as its own. The peer's end and errors are left unread
// for the socket's owner to find.
class EnquiryGuard {
public:
    struct Read {
        std::string bytes;
        std::chrono::steady_clock::time_point at;
    };

    EnquiryGuard();
    ~EnquiryGuard();
    EnquiryGuard(const EnquiryGuard&) = delete;
    EnquiryGuard& operator=(const EnquiryGuard&) = delete;

    // From now on the guard reads the socket; its owner neither reads it nor holds unread bytes of it.
    void lend(int socket);
    // The owner reads the socket again: the reads made meanwhile, oldest first.
    std::vector<Read> takeBack();

private:
    void run();
    void readLent(int socket);

    std::mutex mutex_;
    std::condition_variable lent_;
    int socket_ = -1;
    bool ending_ = false;
    std::vector<Read> reads_;
    std::thread thread_;
};

}  // namespace dedar::link
