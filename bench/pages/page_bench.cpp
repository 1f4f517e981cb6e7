// Page builds timed against the real Firebird server, driven the way the dispatch server drives the
// program: a vehicle update message sent over the link until its rewritten 10 x 20 tableau page is on
// disk, and the page build after connect for 100 and for 1000 operations.
// Usage: page_bench [vehicle updates, default 30] [runs per rebuild, default 5]
#include <sys/resource.h>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/status_observer.h"
#include "bench/pages/bench_database.h"
#include "bench/pages/page_watch.h"
#include "link/xor_text.h"
#include "pages/operation_pages.h"
#include "pages/tableau_pages.h"
#include "shell/tmain.h"
#include "support/dispatch_peer.h"
#include "support/temp_folder.h"

namespace dedar::bench {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kLimit = 300s;
constexpr int kSmall = 100;
constexpr int kLarge = 1000;
constexpr int kTableauPositions = 200;

// What the program shows its user, handed from the event thread to the scenario.
class StatusLog : public StatusObserver {
public:
    void statusPanelChanged(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        texts_.push_back(text);
        changed_.notify_all();
    }
    void errorRaised(const std::string& message) override {
        const std::lock_guard lock(mutex_);
        errors_.push_back(message);
        changed_.notify_all();
    }
    void httpLabelChanged(const std::string&) override {}
    void ftpLabelChanged(const std::string&) override {}
    void queueChanged(const std::vector<std::string>&) override {}
    void connectButtonEnabled(bool) override {}
    void linkReported(const std::string&) override {}

    void clear() {
        const std::lock_guard lock(mutex_);
        texts_.clear();
    }
    // Raises the first error the program reported, or when the text is not shown within the limit.
    void waitFor(const std::string& text) {
        std::unique_lock lock(mutex_);
        const bool shown = changed_.wait_for(lock, kLimit, [&] {
            return !errors_.empty() || std::find(texts_.begin(), texts_.end(), text) != texts_.end();
        });
        if (!errors_.empty()) throw Error("the program reported: " + errors_.front());
        if (!shown) throw Error("the program did not show \"" + text + "\" in time");
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
    std::vector<std::string> errors_;
};

// Runs the function on the event thread, where the program's objects live, and waits for it.
template <typename Function>
auto onEventThread(QObject& context, Function function) {
    using Result = std::invoke_result_t<Function>;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(&context, function, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            &context, [&] { result = function(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

struct Sample {
    double wall = 0;
    double cpu = 0;
};

// Wall time, and the CPU time of this whole process (the program's event thread does the work), so that
// a busy machine shows as wall time that CPU time does not explain.
class Stopwatch {
public:
    Stopwatch() : wall_(SteadyClock::now()), cpu_(cpuMilliseconds()) {}
    Sample elapsed() const {
        return {std::chrono::duration<double, std::milli>(SteadyClock::now() - wall_).count(),
                cpuMilliseconds() - cpu_};
    }

private:
    static double cpuMilliseconds() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3;
        };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }

    SteadyClock::time_point wall_;
    double cpu_;
};

// The samples of one case.
struct Figure {
    std::string name;
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<long long> statements;
    std::vector<long long> pages;

    void add(Sample sample, long long statementCount, long long pageCount) {
        wall.push_back(sample.wall);
        cpu.push_back(sample.cpu);
        statements.push_back(statementCount);
        pages.push_back(pageCount);
    }
};

template <typename T>
T percentile(std::vector<T> values, int percent) {
    std::sort(values.begin(), values.end());
    const std::size_t rank = (values.size() * static_cast<std::size_t>(percent) + 99) / 100;
    return values[std::max<std::size_t>(rank, 1) - 1];
}

void print(const std::vector<Figure>& figures) {
    std::printf("\n%-40s %4s %10s %10s %10s %10s %6s\n", "case", "runs", "median ms", "p90 ms", "cpu ms",
                "statements", "pages");
    for (const Figure& figure : figures) {
        std::printf("%-40s %4zu %10.1f %10.1f %10.1f %10lld %6lld\n", figure.name.c_str(), figure.wall.size(),
                    percentile(figure.wall, 50), percentile(figure.wall, 90), percentile(figure.cpu, 50),
                    percentile(figure.statements, 50), percentile(figure.pages, 50));
    }
    std::printf(
        "cpu ms: this process (the program's side) per run; statements, pages: per run; all medians\n");
}

int occurrences(const std::filesystem::path& file, const std::string& marker) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int count = 0;
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size()))
        ++count;
    return count;
}

void expectOccurrences(const std::filesystem::path& file, const std::string& marker, int expected) {
    const int found = occurrences(file, marker);
    if (found != expected)
        throw Error(file.filename().string() + " holds " + std::to_string(found) + " times " + marker +
                    ", not " + std::to_string(expected) + ": the benchmark would time the wrong page");
}

// The dispatch server's part: connects the program to a database, sends vehicle updates, reconnects.
// It runs on a thread of its own with the peer, whose waits then block only that thread.
class Scenario {
public:
    Scenario(shell::Tmain& tmain, StatusLog& status, testing::DispatchPeer& peer, PageWatch& watch)
        : tmain_(tmain), status_(status), peer_(peer), watch_(watch) {}

    // The program's start-up and its first link; not timed.
    void firstConnect(const testing::FixtureDatabase& database) {
        onEventThread(tmain_, [this] { tmain_.FormCreate(); });
        accept();
        sendAccount(database);
        watch_.takeCount();
    }

    Figure vehicleUpdates(int runs) {
        Figure figure{"vehicle update, 10 x 20 tableau (link)", {}, {}, {}, {}};
        for (int run = -1; run < runs; ++run) {  // run -1 warms up
            const int column = (run + 1) % 10 + 1;
            const int row = (run + 1) * 7 % 20 + 1;
            const std::string callSign =
                "Florian Mitte " + std::to_string(column) + "/" + std::to_string(row);
            watch_.takeCount();
            const long long before = statementsRun();

            const Stopwatch stopwatch;
            peer_.sendFrame("UPDATE|EMITTEL|" + callSign);
            watch_.waitFor("1.html", kLimit);
            const Sample sample = stopwatch.elapsed();

            const long long statements = statementsRun() - before;  // waits for the handler's end
            if (run < 0) {
                expectOccurrences(pageFolder() / "1.html", "class=\"fz\"", kTableauPositions);
                continue;
            }
            figure.add(sample, statements, watch_.takeCount());
        }
        return figure;
    }

    // Per run, in turns so that other load on the machine falls on both alike:
    // - the link closed and opened again, then path and account: the whole account message, from attach
    //   to "Verbunden";
    // - the after-connect page build alone on the open session: maketabl, makeoffene(true), anzeige.
    std::pair<Figure, Figure> rebuilds(const testing::FixtureDatabase& database, int operations, int runs) {
        const std::string size = std::to_string(operations) + " operations";
        Figure connects{"after connect, " + size + " (link)", {}, {}, {}, {}};
        Figure builds{"page build, " + size, {}, {}, {}, {}};
        pages::PageContext& context = tmain_.pageContext();
        for (int run = 0; run < runs; ++run) {
            reconnect();
            watch_.takeCount();
            const long long before = statementsRun();
            const Sample sample = sendAccount(database);
            connects.add(sample, statementsRun() - before, watch_.takeCount());
            for (const char* list : {"offene.html", "last24.html"})
                expectOccurrences(pageFolder() / list, "class=\"einsatz\"", operations);

            const auto [built, statements] = onEventThread(tmain_, [&] {
                const long long first = context.session.statementsRun();
                const Stopwatch stopwatch;
                pages::maketabl(context);
                pages::makeoffene(context, true);
                pages::anzeige(context);
                return std::pair{stopwatch.elapsed(), context.session.statementsRun() - first};
            });
            builds.add(built, statements, watch_.takeCount());
        }
        return {connects, builds};
    }

private:
    std::filesystem::path pageFolder() const { return tmain_.pageContext().pageFolder(); }

    void accept() {
        if (!peer_.accept()) throw Error("the program did not connect to the dispatch peer");
    }

    long long statementsRun() {
        return onEventThread(tmain_, [this] { return tmain_.session().statementsRun(); });
    }

    // Path and account message; the time is taken from the account message to "Verbunden", which the
    // program shows once the after-connect sequence has finished.
    Sample sendAccount(const testing::FixtureDatabase& database) {
        peer_.sendFrame("KONFIG|DBPATH|" + database.host() + "|" + database.path());
        status_.clear();
        const Stopwatch stopwatch;
        peer_.sendFrame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                        link::XorText(database.password(), link::kDefaultPasswordKey));
        status_.waitFor("Verbunden");
        const Sample sample = stopwatch.elapsed();
        const std::vector<std::string> identification{"KONFIG|PROGRAMM|ZIVEREZUZODI",
                                                      "KONFIG|USER|ZIVEREZUZODI"};
        if (!peer_.waitForFrames(identification.size()) || peer_.frames() != identification)
            throw Error("the program did not announce itself after the connect");
        return sample;
    }

    // The dispatch server drops the link; once the program has closed its session, "&Verbinden".
    void reconnect() {
        peer_.close();
        const auto deadline = SteadyClock::now() + kLimit;
        while (onEventThread(tmain_, [this] { return tmain_.session().isOpen(); })) {
            if (SteadyClock::now() > deadline)
                throw Error("the program kept its session after the link closed");
            std::this_thread::sleep_for(2ms);
        }
        onEventThread(tmain_, [this] { tmain_.connect_buttonClick(); });
        accept();
    }

    shell::Tmain& tmain_;
    StatusLog& status_;
    testing::DispatchPeer& peer_;
    PageWatch& watch_;
};

void copyTemplates(const std::filesystem::path& programFolder) {
    for (const auto& entry : std::filesystem::directory_iterator(DEDAR_BENCH_PAGES_DIR "/templates"))
        std::filesystem::copy_file(entry.path(), programFolder / entry.path().filename());
    std::filesystem::create_directory(programFolder / "html");
}

// The link to the peer; no HTTP server and no FTP upload, so that only the page builds are timed.
std::string settings(int linkPort) {
    return "[Einstellungen]\r\n"
           "Offene_Eins\xe4tze_darstellen=1\r\nLetzte_24_h=1\r\nTableaus_darstellen=1\r\n"
           "HTTPServer=0\r\nFTPUpload=0\r\n"
           "[Server]\r\nHost=127.0.0.1\r\nPort=" +
           std::to_string(linkPort) + "\r\n";
}

int positiveArgument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    const int value = std::atoi(argv[index]);
    if (value < 1) throw Error(std::string("not a positive count: ") + argv[index]);
    return value;
}

int run(QCoreApplication& application, int updates, int rebuilds) {
    std::cerr << "page_bench: building the databases (" << kSmall << " and " << kLarge << " operations)\n";
    const auto small = benchDatabase(kSmall);
    const auto large = benchDatabase(kLarge);

    const testing::TempFolder folder;
    copyTemplates(folder.path());
    StatusLog status;
    shell::Tmain tmain(folder.path(), FormatSettings::german(), status, localNow,
                       folder.path() / "bench.key");
    PageWatch watch(tmain.pageContext().pageFolder());

    std::vector<Figure> figures;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> dispatch(QThread::create([&] {
        try {
            testing::DispatchPeer peer;
            folder.write("hmtl.ini", settings(peer.port()));
            Scenario scenario(tmain, status, peer, watch);
            std::cerr << "page_bench: vehicle updates\n";
            scenario.firstConnect(*small);
            figures.push_back(scenario.vehicleUpdates(updates));
            const std::pair<const testing::FixtureDatabase*, int> sizes[] = {{small.get(), kSmall},
                                                                             {large.get(), kLarge}};
            for (const auto& [database, operations] : sizes) {
                std::cerr << "page_bench: rebuilds with " << operations << " operations\n";
                auto [connects, builds] = scenario.rebuilds(*database, operations, rebuilds);
                figures.push_back(std::move(connects));
                figures.push_back(std::move(builds));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    }));
    dispatch->start();
    application.exec();
    dispatch->wait();
    if (failure) std::rethrow_exception(failure);

    print(figures);
    return 0;
}

}  // namespace
}  // namespace dedar::bench

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        return dedar::bench::run(application, dedar::bench::positiveArgument(argc, argv, 1, 30),
                                 dedar::bench::positiveArgument(argc, argv, 2, 5));
    } catch (const std::exception& error) {
        std::cerr << "page_bench: " << error.what() << '\n';
        return 1;
    }
}
