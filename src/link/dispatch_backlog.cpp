#include "link/dispatch_backlog.h"

#include <exception>

#include "link/dispatch_table.h"
#include "link/dispatch_target.h"

namespace dedar::link {
namespace {

// Runs a message through the dispatch table without acting, to learn what it would do.
class Planner : public DispatchTarget {
public:
    std::string action;
    bool configures = false;
    bool setsSharedState = false;
    bool readsSharedState = false;

    void setDatabaseUser(const std::string&) override { configures = true; }
    void setDatabasePassword(const std::string&) override { configures = true; }
    void setDatabasePath(const std::string&) override { configures = true; }
    void setDatabaseHost(const std::string&) override { configures = true; }
    void openDatabase() override { configures = true; }
    void setStatusPanel(const std::string&) override { configures = true; }
    unsigned char passwordKey() const override { return 0; }
    // Compared only by an operation update, which may then run the display update.
    const std::string& displayOperation() const override {
        readsDisplayOperation_ = true;
        return none_;
    }

    void alarm() override { note("alarm"); }
    void fms(const std::string& callSign) override {
        note("fms " + callSign);
        readsSharedState = true;  // the status colours among the options
    }
    void anzeige() override {
        note("anzeige");
        setsSharedState = readsSharedState = true;
    }
    void makeoffene(bool withReportPages) override {
        note(withReportPages ? "makeoffene 1" : "makeoffene 0");
    }
    void makeeinsatz(const std::string& number) override { note("makeeinsatz " + number); }

    void finish() {
        if (readsDisplayOperation_) setsSharedState = readsSharedState = true;
    }

private:
    void note(const std::string& call) {
        action += call;
        action += '\n';
    }
    mutable bool readsDisplayOperation_ = false;
    const std::string none_;
};

}  // namespace

void DispatchBacklog::add(std::string_view text, std::uint64_t read) {
    Planner plan;
    bool fails = false;
    try {
        DispatchMessage(text, {}, plan);
    } catch (const std::exception&) {
        fails = true;
    }
    plan.finish();
    const bool barrier = fails || plan.configures;
    if (!barrier && plan.action.empty()) return;

    const std::uint64_t position = ++arrived_;
    Entry entry{{std::string(text), read, position},
                plan.action,
                position,
                plan.setsSharedState,
                plan.readsSharedState};
    if (!barrier) {
        if (const auto found = lastByAction_.find(entry.action); found != lastByAction_.end()) {
            Entry& earlier = *found->second;
            const std::uint64_t at = earlier.message.position;
            // lastReader_ == at: no message that reads the shared state arrived after the earlier one.
            if (lastBarrier_ < at && (!earlier.setsSharedState || lastReader_ == at)) {
                entry.earliest = earlier.earliest;
                // Were it to go to the back every time, a message repeated more often than the backlog
                // is worked off would wait for ever. It keeps the earlier one's place unless that would
                // read the shared state before a message that arrived meanwhile sets it.
                if (!entry.setsSharedState && lastSetter_ < at) {
                    earlier = std::move(entry);
                    noteArrival(earlier);
                    return;
                }
                forget(found->second);
            }
        }
    }
    waiting_.push_back(std::move(entry));
    if (barrier) {
        lastBarrier_ = position;
    } else {
        lastByAction_[waiting_.back().action] = std::prev(waiting_.end());
    }
    noteArrival(waiting_.back());
}

void DispatchBacklog::noteArrival(const Entry& entry) {
    if (entry.readsSharedState) lastReader_ = entry.message.position;
    if (entry.setsSharedState) lastSetter_ = entry.message.position;
}

DispatchBacklog::Message DispatchBacklog::take() {
    Message message = std::move(waiting_.front().message);
    forget(waiting_.begin());
    return message;
}

void DispatchBacklog::dropRestOfRead(const Message& failed) {
    for (auto entry = waiting_.begin(); entry != waiting_.end();) {
        const auto next = std::next(entry);
        if (entry->message.read == failed.read) {
            if (entry->earliest > failed.position) {
                forget(entry);
            } else {
                entry->message.read = 0;  // it stands for a message that was due before the failed one
            }
        }
        entry = next;
    }
}

void DispatchBacklog::forget(Entries::iterator entry) {
    if (const auto found = lastByAction_.find(entry->action);
        found != lastByAction_.end() && found->second == entry)
        lastByAction_.erase(found);
    waiting_.erase(entry);
}

}  // namespace dedar::link
