// How long the dispatch server's ENQ waits for its ACK while the program runs its after-connect build
// (every tableau, the alarm page, both operation lists with their report pages, the board) over many
// operations. A peer on a thread of its own sends the account message, then an ENQ every 50 ms until the
// program shows "Verbunden", and times each ACK; every ACK later than 200 ms is named with its place.
// Usage: enq_bench [operation count, default 10000]
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/status_observer.h"
#include "bench/pages/bench_database.h"
#include "link/framing.h"
#include "link/xor_text.h"
#include "shell/tmain.h"
#include "support/dispatch_listener.h"
#include "support/temp_folder.h"

namespace dedar::bench {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Only "Verbunden" counts: the account message's build has ended.
class ConnectedFlag : public StatusObserver {
public:
    std::atomic<bool> connected = false;
    std::atomic<bool> failed = false;

    void statusPanelChanged(const std::string& text) override {
        if (text == "Verbunden") connected = true;
    }
    void errorRaised(std::string_view /*about*/, const std::string& message) override {
        std::cerr << "enq_bench: the program reported: " << message << "\n";
        failed = true;
    }
    void httpLabelChanged(const std::string&) override {}
    void ftpLabelChanged(const std::string&) override {}
    void queueChanged(const std::vector<std::string>&) override {}
    void connectButtonEnabled(bool) override {}
    void linkReported(const std::string&) override {}
};

struct Timings {
    double buildMs = 0;
    std::vector<double> ackMs;
};

// The dispatch server: account, then ENQs until the build has ended.
Timings playServer(testing::DispatchListener& server, const testing::FixtureDatabase& database,
                   const ConnectedFlag& flag) {
    if (!server.accept()) throw std::runtime_error("the program did not connect");
    server.send(link::Frame("KONFIG|DBPATH|" + database.host() + "|" + database.path()) +
                link::Frame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                            link::XorText(database.password(), link::kDefaultPasswordKey)));
    const auto start = SteadyClock::now();
    Timings timings;
    const std::string ack = "\x02\x06\x03";
    while (!flag.connected && !flag.failed) {
        std::this_thread::sleep_for(50ms);
        const auto sent = SteadyClock::now();
        server.send("\x05");
        std::string got;
        while (!got.ends_with(ack)) {
            const std::string byte = server.receive(1);
            if (byte.empty()) throw std::runtime_error("no ACK within a minute");
            got += byte;
        }
        timings.ackMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
        // Where an answer missed the 200 ms it should come within.
        if (timings.ackMs.back() > 200)
            std::fprintf(
                stderr, "enq_bench: an ACK after %.0f ms, for the ENQ sent %.0f ms after the account\n",
                timings.ackMs.back(), std::chrono::duration<double, std::milli>(sent - start).count());
    }
    timings.buildMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    return timings;
}

int run(QCoreApplication& application, int operations) {
    const testing::TempFolder folder;
    for (const auto& entry : std::filesystem::directory_iterator(DEDAR_BENCH_PAGES_DIR "/templates"))
        std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
    std::filesystem::create_directory(folder.path() / "html");
    testing::DispatchListener server;
    folder.write("hmtl.ini",
                 "[Einstellungen]\r\nHTTPServer=0\r\nFTPUpload=0\r\n[Server]\r\nHost=127.0.0.1\r\nPort=" +
                     std::to_string(server.port()) + "\r\n");
    std::cerr << "enq_bench: " << operations << " operations\n";
    const auto database = benchDatabase(operations);

    ConnectedFlag flag;
    Timings timings;
    std::exception_ptr failure;
    std::thread peer([&] {
        try {
            timings = playServer(server, *database, flag);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    {
        const shell::Tmain tmain(folder.path(), FormatSettings::german(), flag, shell::Tmain::BeforeStartUp(),
                                 localNow, folder.path() / "bench.key");
        application.exec();
    }
    peer.join();
    if (failure) std::rethrow_exception(failure);

    std::vector<double> acks = timings.ackMs;
    std::sort(acks.begin(), acks.end());
    const auto at = [&acks](double share) {
        return acks[static_cast<std::size_t>(share * (acks.size() - 1))];
    };
    std::printf(
        "after connect, %d operations: build %.0f ms, %zu ENQs, ACK median %.1f ms, 95%% %.1f ms, "
        "max %.1f ms\n",
        operations, timings.buildMs, acks.size(), at(0.5), at(0.95), acks.back());
    return 0;
}

}  // namespace
}  // namespace dedar::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        const int operations = argc > 1 ? std::atoi(argv[1]) : 10000;
        if (operations < 1) throw std::runtime_error(std::string("not a positive count: ") + argv[1]);
        return dedar::bench::run(application, operations);
    } catch (const std::exception& e) {
        std::cerr << "enq_bench: " << e.what() << "\n";
        return 1;
    }
}
