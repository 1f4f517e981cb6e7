#pragma once

namespace dedar::publish {

// A one-way switch that blocking waits can poll beside their socket: once requested, its descriptor
// stays readable, so every wait that watches it ends at once.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Safe from any thread.
    void request();
    bool requested() const;
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace dedar::publish
