#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dedar::testing {

// Runs the event loop until done() holds or the limit passes; the limit only keeps a broken run from
// hanging. Returns done().
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

// The dispatch server's end of the link: listens on a free port of 127.0.0.1, accepts the program's
// connection, sends bytes and records every frame that comes back. It belongs to the thread that made it:
// a test's event thread, which the program shares, or a thread of its own, where its waits block only it.
class DispatchPeer {
public:
    // port 0 takes a free one.
    explicit DispatchPeer(quint16 port = 0);
    ~DispatchPeer();
    DispatchPeer(const DispatchPeer&) = delete;
    DispatchPeer& operator=(const DispatchPeer&) = delete;

    quint16 port() const { return server_.serverPort(); }

    // Takes the next connection of the program; what an earlier one received is forgotten.
    bool accept();
    // How many connections were accepted so far.
    int accepted() const { return accepted_; }

    void send(const std::string& bytes);
    // STX + message + ETX.
    void sendFrame(const std::string& message) { send("\x02" + message + "\x03"); }

    // Sends an ENQ and waits for its ACK frame and then, when a check of it is set, until the program has
    // dispatched every message: the program shares the test's event thread, so once the ACK is seen the
    // read holding the ENQ, and every read before it, has been taken in.
    bool enquire();
    // Sends an ENQ and waits for its ACK frame alone, whatever the program is still building.
    bool acknowledged();
    // How enquire knows that the program has nothing left to dispatch.
    void setSettled(std::function<bool()> settled) { settled_ = std::move(settled); }

    // The messages of the frames received on the current connection, in order (an ACK frame is "\x06").
    const std::vector<std::string>& frames() const { return frames_; }
    // The same without the ACK frames.
    std::vector<std::string> messages() const;
    // Every byte received on the current connection, frames and what stands between them.
    const std::string& received() const { return received_; }
    bool waitForFrames(std::size_t count);

    // An orderly close of the current connection.
    void close();
    // Ends the current connection with a reset, so that the program's read fails.
    void reset();

private:
    void read();

    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    int accepted_ = 0;
    std::string received_;
    std::size_t framed_ = 0;  // where in received_ the next frame is looked for
    std::vector<std::string> frames_;
    std::function<bool()> settled_;
};

}  // namespace dedar::testing
