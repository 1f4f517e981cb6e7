#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dedar::link {

// Messages received from the dispatch server and not yet dispatched, oldest first. A message whose
// dispatch only repeats what an equal message waiting behind it will do gives way to that one when it
// arrives, so a backlog builds each page once, after the last message that asks for it, from the newest
// data. A message that takes the place of an earlier equal one keeps that one's place in the order
// unless something that sets the shared state arrived between them, so that none waits for ever. Only
// what provably ends in the same pages gives way:
// - a vehicle update or a radio alarm writes nothing but its pages: it gives way to a later equal one;
// - a display update, and an operation update (which may run one), set the display operation and
//   re-read the options, which vehicle, display and operation updates read: it gives way to a later
//   equal one only when no such message waits between them;
// - nothing gives way across a configuration message or a message that fails on its fields.
// Messages that dispatch nothing are not kept.
class DispatchBacklog {
public:
    struct Message {
        std::string text;
        std::uint64_t read = 0;      // the read that brought it
        std::uint64_t position = 0;  // its place in the order of arrival
    };

    // Adds a message of the given read (reads are numbered from 1 up, in order).
    void add(std::string_view text, std::uint64_t read);
    bool empty() const { return waiting_.empty(); }
    std::size_t size() const { return waiting_.size(); }
    // Takes out the oldest waiting message; the backlog must not be empty.
    Message take();
    // The dispatch of a message failed: the messages of its read behind it are dropped, as that read's
    // handling ends there. A message that stands in for one that came before the failed one stays.
    void dropRestOfRead(const Message& failed);

private:
    struct Entry {
        Message message;
        std::string action;            // equal for messages that dispatch the same calls
        std::uint64_t earliest = 0;    // position of the first message it stands for
        bool setsSharedState = false;  // display operation and option rows
        bool readsSharedState = false;
    };
    using Entries = std::list<Entry>;

    void forget(Entries::iterator entry);
    void noteArrival(const Entry& entry);

    Entries waiting_;
    std::unordered_map<std::string, Entries::iterator> lastByAction_;
    std::uint64_t arrived_ = 0;
    std::uint64_t lastBarrier_ = 0;  // positions of the last such message that arrived
    std::uint64_t lastReader_ = 0;
    std::uint64_t lastSetter_ = 0;
};

}  // namespace dedar::link
