#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dedar::http {

// Server-Sent Events wire format. An event: "event: <type>", one "data: " line per line of the data, an
// empty line. A comment line (": ...") carries nothing to the page but keeps the stream moving.
std::string sseEvent(std::string_view type, std::string_view data);
std::string sseComment(std::string_view text);
// How long a browser waits before it opens a broken stream again.
std::string sseRetry(int milliseconds);

// One open stream's queue of wire bytes. The transport takes what has gathered whenever it is woken.
class EventSubscription {
public:
    EventSubscription(std::size_t capacity, std::function<void()> wake);

    // What has gathered since the last call, empty when nothing. It counts against the capacity until the
    // transport says it is sent.
    std::string take();
    void sent(std::size_t bytes);
    // True once the queue overflowed: the stream is to be closed and is given nothing more.
    bool dropped() const;

private:
    friend class EventBroadcaster;
    // Appends unless the queue is full; false when this subscriber is (now) dropped.
    bool offer(std::string_view bytes);

    const std::size_t capacity_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::string pending_;
    std::size_t inFlight_ = 0;  // taken, not yet sent
    bool dropped_ = false;
};

// Hands every event to every open stream. A stream whose queue (what waits and what is being sent, the
// kernel's buffer aside) would grow beyond its capacity (a client that reads too slowly) is dropped instead
// of buffered without bound. Thread-safe: events come from the event
// thread, streams open and close on the HTTP server's threads.
class EventBroadcaster {
public:
    static constexpr std::size_t kDefaultCapacity = std::size_t{1024} * 1024;

    explicit EventBroadcaster(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // A new stream. `opening` gives its first bytes; it runs while no event can pass, so that the stream
    // misses nothing between them and the first event. `wake` runs on the publishing thread whenever bytes
    // were queued or the stream was dropped; it must not block. The stream ends when the last owner of the
    // subscription lets it go.
    std::shared_ptr<EventSubscription> subscribe(std::function<void()> wake,
                                                 const std::function<std::string()>& opening);

    // A page file was put into place.
    void publishPage(std::string_view fileName);
    // The link or the database changed; `json` is the status as LiveStatus renders it.
    void publishStatus(std::string_view json);
    // The operation on display changed; `json` is LiveStatus::displayJson.
    void publishDisplay(std::string_view json);
    // A radio alarm was added to the alarm page; `json` is LiveStatus::alarmJson.
    void publishAlarm(std::string_view json);
    // The comment that keeps idle streams alive.
    void keepAlive();

    std::size_t streams() const;

private:
    void publish(const std::string& bytes);

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<EventSubscription>> subscribers_;
};

}  // namespace dedar::http
