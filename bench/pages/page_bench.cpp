// Page builds timed against the real Firebird server, each beside its floor: the work the build cannot
// leave out, done bare and back to back in the build's order. That is every statement it ran, replayed
// through the db layer on a second session (prepared afresh and freed after, as in a build), and every
// page it wrote, its bytes written again into the same file the program's atomic way (the pages it
// replaced removed after the timing, as the program removes them off its build's way). Program and floor
// run in turns in the same run, so that other load on the machine falls on both alike; the figure that
// counts is their ratio. The floor's statements alone are shown beside it.
// - a vehicle update on the 10 x 20 tableau (one query for the tableau's vehicles), and beside it the
//   same update with one query per position, the way it serves as the reference for;
// - the after-connect build (every tableau, the alarm page, both operation lists with their report
//   pages, the board) with 100, 1000 and 10000 operations, beside a second floor that is not the
//   program's own: the fewest statements that give its pages (one query per list, one row per operation,
//   each tag's own query once per operation that shows it), written here, with the same pages written;
//   and, when DEDAR_BENCH_BEFORE names the page_bench of an earlier build, beside that build's after-connect
//   figures, measured by running it for each size just before this build's turn; and the worst wait of
//   the dispatch server's ENQ for its ACK while the build that the account message starts runs.
// Usage: page_bench [vehicle update runs, default 20] [runs per after-connect size, default 3]
//                   [operation counts, default 100 1000 10000]
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/status_observer.h"
#include "base/text/ascii_case.h"
#include "bench/pages/bench_database.h"
#include "db/query.h"
#include "db/session.h"
#include "link/xor_text.h"
#include "pages/connect_pages.h"
#include "pages/page_file.h"
#include "shell/tmain.h"
#include "support/dispatch_peer.h"
#include "support/temp_folder.h"
#include "support/tmain_probe.h"

namespace dedar::bench {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Log = std::vector<db::Session::LoggedStatement>;

// A page the build wrote, after its first `statementsBefore` statements.
struct PageWrite {
    std::size_t statementsBefore;
    std::filesystem::path file;
    std::string bytes;
};

// What one build did that its floor does again.
struct Work {
    Log statements;
    std::vector<PageWrite> pages;
};

// One run of the floor: all of it, and of that the page files.
struct FloorTime {
    double total = 0;
    double pages = 0;
};

constexpr auto kLimit = 300s;
constexpr int kTableauPositions = 200;
constexpr const char* kCallSign = "Florian Mitte 3/7";

// What the program shows its user, handed from the event thread to the scenario.
class StatusLog : public StatusObserver {
public:
    void statusPanelChanged(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        texts_.push_back(text);
        changed_.notify_all();
    }
    void errorRaised(std::string_view /*about*/, const std::string& message) override {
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
    // Raises the first error the program reported; false while the text is not shown within the time.
    bool shownWithin(const std::string& text, std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        const bool shown = changed_.wait_for(lock, time, [&] {
            return !errors_.empty() || std::find(texts_.begin(), texts_.end(), text) != texts_.end();
        });
        if (!errors_.empty()) throw Error("the program reported: " + errors_.front());
        return shown;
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

double millisecondsOf(const std::function<void()>& work) {
    const auto start = SteadyClock::now();
    work();
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Other load on the machine only adds time, so the best of the runs is the nearest to a build's own cost.
double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The after-connect figures of an earlier build's page_bench, from its table.
struct Before {
    double milliseconds = 0;
    long long statements = 0;
};

// The samples of one case: the program's build, its floor and, for the vehicle update, the reference;
// for an after-connect build, the lean floor and the build before.
struct Figure {
    std::string name;
    int operations = 0;  // 0: not a build over operations
    long long statements = 0;
    long long pages = 0;
    std::vector<double> program, floor, statementsOnly;
    long long referenceStatements = 0;
    std::vector<double> reference;
    long long leanStatements = 0;
    std::vector<double> lean;
    std::optional<Before> before;
    double worstAck = 0;  // ms, during the after-connect build that the account message started
};

void print(const std::vector<Figure>& figures) {
    std::printf("\n%-34s %4s %10s %10s %13s %12s %10s %10s %6s %8s\n", "case", "runs", "program ms",
                "floor ms", "program/floor", "statements", "/statements", "statements", "pages", "ms/op");
    std::printf("%-34s %4s %10s %10s %13s %12s %10s\n", "", "", "", "", "", "only ms", "only");
    for (const Figure& figure : figures) {
        const double program = best(figure.program);
        std::printf("%-34s %4zu %10.2f %10.2f %13.2f %12.2f %10.2f %10lld %6lld", figure.name.c_str(),
                    figure.program.size(), program, best(figure.floor), program / best(figure.floor),
                    best(figure.statementsOnly), program / best(figure.statementsOnly), figure.statements,
                    figure.pages);
        if (figure.operations > 0) std::printf(" %8.3f", program / figure.operations);
        std::printf("\n");
        if (!figure.reference.empty())
            std::printf("%-34s %4zu %10.2f %10s %13s %12s %10s %10lld   (%.1fx the time)\n",
                        "  the same, one query per position", figure.reference.size(), best(figure.reference),
                        "", "", "", "", figure.referenceStatements, best(figure.reference) / program);
    }
    std::printf(
        "best of the runs; floor: the build's statements replayed back to back through the db layer on a "
        "second session,\nwith its pages written again (same bytes, same files, the program's way) "
        "where the build wrote them\n");

    // Per operation, beside the lean floor and the build before, and the link's worst ENQ->ACK delay
    // during the build.
    std::printf("\n%-12s %10s %8s %10s %9s %9s %12s %12s %9s %9s %12s\n", "after connect", "statements",
                "/op", "lean stmts", "ms/op", "lean ms", "program/lean", "before stmts", "before ms",
                "new/before", "worst ENQ->ACK");
    for (const Figure& figure : figures) {
        if (figure.operations == 0) continue;
        const double program = best(figure.program);
        const double operations = figure.operations;
        std::printf("%-12d %10lld %8.2f %10lld %9.3f %9.3f %12.2f", figure.operations, figure.statements,
                    static_cast<double>(figure.statements) / operations, figure.leanStatements,
                    program / operations, best(figure.lean) / operations, program / best(figure.lean));
        if (figure.before)
            std::printf(" %12lld %9.3f %9.2fx", figure.before->statements,
                        figure.before->milliseconds / operations, program / figure.before->milliseconds);
        else
            std::printf(" %12s %9s %10s", "-", "-", "-");
        std::printf(" %9.1f ms\n", figure.worstAck);
    }
    std::printf(
        "ms/op: best after-connect build per operation; lean: the fewest statements that give the pages, "
        "written by\nthe benchmark, with the same pages written after them; before: DEDAR_BENCH_BEFORE's "
        "build, run just before;\nworst ENQ->ACK: an ENQ every 50 ms during the build that the account "
        "message started\n");
}

void expectOccurrences(const std::filesystem::path& file, const std::string& marker, int expected) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int found = 0;
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size()))
        ++found;
    if (found != expected)
        throw Error(file.filename().string() + " holds " + std::to_string(found) + " times " + marker +
                    ", not " + std::to_string(expected) + ": the benchmark would time the wrong page");
}

// The fewest statements that give the after-connect build's pages of the benchmark's data, written here
// from what the pages show, not taken from the program: the tableaus, the tableau's positions, every
// vehicle, today's alarms, the options, every tag, each operation list; for every listed operation its row
// and, for its report page, the own queries of the tags that have one (the details, the vehicles), each
// once; for the board, the message tag's query of the operation on display. Returns how many ran.
long long leanConnectStatements(db::Session& session) {
    long long statements = 0;
    const auto open = [&](const std::string& sql, std::vector<db::Param> params = {}) {
        ++statements;
        return db::OpenQuery(session, sql, std::move(params));
    };
    open("SELECT * FROM TABLEAUS");
    open("SELECT * FROM TABLEAUS_EM WHERE TABLEAUID = 1");
    open("SELECT * FROM EINSATZMITTEL");
    open("SELECT * FROM HISTORY_ALARM WHERE ZEIT >= CURRENT_DATE ORDER BY ZEIT DESC");
    const auto options = open("SELECT * FROM OPTIONEN");
    const auto tags = open("SELECT * FROM PROTOKOLL_TAGS");
    const auto tagQuery = [&](const char* tag, const std::string& number) {
        if (!tags->locate("TAG", tag)) throw Error(std::string("no tag ") + tag);
        return text::replaceAllIgnoreCase(tags->asText("TABLE"), "<%EINSATZNUMMER%>", number);
    };
    std::map<std::string, bool> reported;  // by operation: report page built
    for (const char* list :
         {"SELECT EINSATZNUMMER FROM EINSAETZE WHERE EROEFF > dateadd (-24 hour to current_timestamp) "
          "ORDER BY EINSATZNUMMER",
          "SELECT EINSATZNUMMER FROM EINSAETZE WHERE (STATUS NOT LIKE 'Geschlossen') "
          "AND (STATUS NOT LIKE 'Termin') ORDER BY EINSATZNUMMER"}) {
        for (const auto operations = open(list); !operations->eof(); operations->next()) {
            const std::string number = operations->asText("EINSATZNUMMER");
            if (reported.contains(number)) continue;
            reported[number] = true;
            open("SELECT * FROM EINSAETZE WHERE EINSATZNUMMER = ?", {std::int64_t{std::stoll(number)}});
            open(tagQuery("<%DETAILS%>", number));
            open(tagQuery("<%FAHRZEUGE%>", number));
        }
    }
    if (!options->locate("NAME", "EINSATZANZEIGE")) throw Error("no operation on display");
    open(tagQuery("<%MELDUNG%>", options->asText("WERT")));
    return statements;
}

// A build that ran a statement twice with the same parameters would be timed beside the wrong floor.
void expectEachStatementOnce(const Log& statements) {
    std::set<std::pair<std::string, std::vector<db::Param>>> run;
    for (const auto& statement : statements)
        if (!run.emplace(statement.sql, statement.params).second)
            throw Error("the build ran twice: " + statement.sql);
}

// The dispatch server's part (connecting the program to each database) and the timing of the builds.
// Builds and floors both run on the program's event thread, so that both meet the same scheduling.
class Scenario {
public:
    Scenario(shell::Tmain& tmain, StatusLog& status, testing::DispatchPeer& peer)
        : tmain_(tmain), probe_(tmain), status_(status), peer_(peer) {}

    // The program's link to the first database; the build it starts is not timed. Returns the worst wait
    // of an ENQ for its ACK during that build, in ms.
    double firstConnect(const testing::FixtureDatabase& database) {
        accept();
        return sendAccount(database);
    }

    // The link closed and opened again onto another database; as firstConnect.
    double connectTo(const testing::FixtureDatabase& database) {
        reconnect();
        return sendAccount(database);
    }

    Figure vehicleUpdate(const testing::FixtureDatabase& database, int runs) {
        Figure figure;
        figure.name = "vehicle update, 10 x 20 tableau";
        const auto update = [this] { tmain_.fms(kCallSign); };
        const auto perPosition = [this] {
            pages::PageContext& context = probe_.pageContext();
            context.vehicleLookup = pages::VehicleLookup::PerPosition;
            tmain_.fms(kCallSign);
            context.vehicleLookup = pages::VehicleLookup::PerTableau;
        };
        const Work work = workOf(update);
        expectOccurrences(probe_.pageContext().pageFolder() / "1.html", "class=\"fz\"", kTableauPositions);
        figure.referenceStatements = static_cast<long long>(workOf(perPosition).statements.size());
        measure(figure, database, work, update, runs, perPosition);
        return figure;
    }

    Figure afterConnect(const testing::FixtureDatabase& database, int operations, int runs) {
        Figure figure;
        figure.name = "after connect, " + std::to_string(operations) + " operations";
        figure.operations = operations;
        const auto build = [this] {
            pages::PageContext& context = probe_.pageContext();
            pages::makeConnectPages(context);
            context.session.releaseStatements();
        };
        const Work work = workOf(build);
        // A build that lost its session writes nothing, while the lists of an earlier build are still there.
        if (work.pages.size() <= static_cast<std::size_t>(operations))
            throw Error("the build wrote " + std::to_string(work.pages.size()) + " pages for " +
                        std::to_string(operations) + " operations");
        for (const char* list : {"offene.html", "last24.html"})
            expectOccurrences(probe_.pageContext().pageFolder() / list, "class=\"einsatz\"", operations);
        expectEachStatementOnce(work.statements);
        measure(figure, database, work, build, runs, nullptr, leanConnectStatements);
        return figure;
    }

private:
    // The statements and pages of one build, run untimed (it also warms both sides up).
    Work workOf(const std::function<void()>& build) {
        return onEventThread(tmain_, [&] {
            Work work;
            pages::PageContext& context = probe_.pageContext();
            const auto told = context.pageWritten;
            context.pageWritten = [&](const std::filesystem::path& file, std::string bytes) {
                work.pages.push_back({work.statements.size(), file, bytes});
                if (told) told(file, std::move(bytes));
            };
            probe_.session().logStatements(&work.statements);
            build();
            probe_.session().logStatements(nullptr);
            context.pageWritten = told;
            return work;
        });
    }

    void measure(Figure& figure, const testing::FixtureDatabase& database, const Work& work,
                 const std::function<void()>& build, int runs, const std::function<void()>& reference,
                 const std::function<long long(db::Session&)>& lean = {}) {
        figure.statements = static_cast<long long>(work.statements.size());
        figure.pages = static_cast<long long>(work.pages.size());
        db::Session floor(probe_.pageContext().format);
        database.configure(floor);
        floor.open();
        const auto replay = [&] {
            FloorTime time;
            const auto start = SteadyClock::now();
            auto page = work.pages.begin();
            std::vector<std::filesystem::path> replaced;
            const auto writePagesUpTo = [&](std::size_t statements) {
                for (; page != work.pages.end() && page->statementsBefore <= statements; ++page)
                    time.pages += millisecondsOf([&] {
                        if (auto old = pages::replacePageFile(page->file, page->bytes))
                            replaced.push_back(*old);
                    });
            };
            for (std::size_t done = 0; done < work.statements.size(); ++done) {
                writePagesUpTo(done);
                db::OpenQuery(floor, work.statements[done].sql, work.statements[done].params);
            }
            writePagesUpTo(work.statements.size());
            floor.releaseStatements();
            time.total = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            // The program removes the pages it replaced off its build's way too.
            for (const auto& file : replaced) std::filesystem::remove(file);
            return time;
        };
        const auto leanFloor = [&] {
            const auto start = SteadyClock::now();
            figure.leanStatements = lean(floor);
            floor.releaseStatements();
            std::vector<std::filesystem::path> replaced;
            for (const PageWrite& page : work.pages)
                if (auto old = pages::replacePageFile(page.file, page.bytes)) replaced.push_back(*old);
            const double total =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
            for (const auto& file : replaced) std::filesystem::remove(file);
            return total;
        };
        replay();  // warms the floor's side as workOf warmed the program's
        if (lean) onEventThread(tmain_, leanFloor);
        const auto timeProgram = [&] {
            figure.program.push_back(onEventThread(tmain_, [&] { return millisecondsOf(build); }));
        };
        const auto timeFloor = [&] {
            const FloorTime time = onEventThread(tmain_, replay);
            figure.floor.push_back(time.total);
            figure.statementsOnly.push_back(time.total - time.pages);
        };
        for (int run = 0; run < runs; ++run) {
            // Each side goes first in every other run, so that neither always meets what the other left
            // behind (pages still being written back, a warm cache).
            if (run % 2 == 0) {
                timeProgram();
                timeFloor();
            } else {
                timeFloor();
                timeProgram();
            }
            if (reference)
                figure.reference.push_back(onEventThread(tmain_, [&] { return millisecondsOf(reference); }));
            if (lean) figure.lean.push_back(onEventThread(tmain_, leanFloor));
        }
    }

    void accept() {
        if (!peer_.accept()) throw Error("the program did not connect to the dispatch peer");
    }

    // The dispatch server sends an ENQ every 50 ms until the after-connect build has ended.
    double sendAccount(const testing::FixtureDatabase& database) {
        peer_.sendFrame("KONFIG|DBPATH|" + database.host() + "|" + database.path());
        status_.clear();
        peer_.sendFrame("KONFIG|DBACCOUNT|" + database.user() + "|" +
                        link::XorText(database.password(), link::kDefaultPasswordKey));
        double worstAck = 0;
        const auto deadline = SteadyClock::now() + kLimit;
        while (!status_.shownWithin("Verbunden", 50ms)) {
            if (SteadyClock::now() > deadline) throw Error("the program did not show \"Verbunden\" in time");
            const auto sent = SteadyClock::now();
            if (!peer_.enquire()) throw Error("an ENQ got no ACK");
            worstAck = std::max(worstAck,
                                std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
        }
        return worstAck;
    }

    // The dispatch server drops the link; once the program has closed its session, "&Verbinden".
    void reconnect() {
        peer_.close();
        const auto deadline = SteadyClock::now() + kLimit;
        while (onEventThread(tmain_, [this] { return probe_.session().isOpen(); })) {
            if (SteadyClock::now() > deadline)
                throw Error("the program kept its session after the link closed");
            std::this_thread::sleep_for(2ms);
        }
        onEventThread(tmain_, [this] { tmain_.connect_buttonClick(); });
        accept();
    }

    shell::Tmain& tmain_;
    testing::TmainProbe probe_;
    StatusLog& status_;
    testing::DispatchPeer& peer_;
};

// Runs the earlier build's page_bench for one size of the after-connect build and reads its figures.
Before runBefore(const std::string& binary, int operations, int runs) {
    const std::string command =
        "'" + binary + "' 1 " + std::to_string(runs) + " " + std::to_string(operations);
    std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
    if (!output) throw Error("cannot run " + binary);
    const std::string row = "after connect, " + std::to_string(operations) + " operations";
    std::optional<Before> before;
    char line[1024];
    while (std::fgets(line, sizeof line, output.get())) {
        if (std::strncmp(line, row.c_str(), row.size()) != 0) continue;
        // runs, program ms, floor ms, program/floor, statements only ms, /statements only, statements
        std::istringstream fields(line + row.size());
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        if (values.size() < 7) break;
        before = Before{std::stod(values[1]), std::stoll(values[6])};
    }
    if (!before) throw Error(binary + " gave no figures for " + row);
    return *before;
}

void copyTemplates(const std::filesystem::path& programFolder) {
    for (const auto& entry : std::filesystem::directory_iterator(DEDAR_BENCH_PAGES_DIR "/templates"))
        std::filesystem::copy_file(entry.path(), programFolder / entry.path().filename());
    std::filesystem::create_directory(programFolder / "html");
}

// The link to the peer; no HTTP server and no FTP upload, so that only the page builds are timed. The
// peer sends nothing between the builds it times, which may take minutes: no silence limit.
std::string settings(int linkPort) {
    return "[Einstellungen]\r\n"
           "Offene_Eins\xe4tze_darstellen=1\r\nLetzte_24_h=1\r\nTableaus_darstellen=1\r\n"
           "HTTPServer=0\r\nFTPUpload=0\r\n"
           "[Server]\r\nHost=127.0.0.1\r\nStille=0\r\nPort=" +
           std::to_string(linkPort) + "\r\n";
}

int positiveArgument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    const int value = std::atoi(argv[index]);
    if (value < 1) throw Error(std::string("not a positive count: ") + argv[index]);
    return value;
}

int run(QCoreApplication& application, int updates, int rebuilds, const std::vector<int>& operationCounts) {
    const testing::TempFolder folder;
    copyTemplates(folder.path());
    StatusLog status;
    std::unique_ptr<shell::Tmain> tmain;  // made and ended on the event thread

    std::vector<Figure> figures;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> dispatch(QThread::create([&] {
        try {
            testing::DispatchPeer peer;
            folder.write("hmtl.ini", settings(peer.port()));
            // The program's start-up; not timed.
            onEventThread(application, [&] {
                tmain = std::make_unique<shell::Tmain>(folder.path(), FormatSettings::german(), status,
                                                       shell::Tmain::BeforeStartUp(), localNow,
                                                       folder.path() / "bench.key");
            });
            Scenario scenario(*tmain, status, peer);
            bool first = true;
            for (const int operations : operationCounts) {
                std::cerr << "page_bench: " << operations << " operations\n";
                const auto database = benchDatabase(operations);
                double worstAck = 0;
                if (first) {
                    worstAck = scenario.firstConnect(*database);
                    figures.push_back(scenario.vehicleUpdate(*database, updates));
                    first = false;
                } else {
                    worstAck = scenario.connectTo(*database);
                }
                std::optional<Before> before;
                if (const char* binary = std::getenv("DEDAR_BENCH_BEFORE"); binary && *binary) {
                    std::cerr << "page_bench: the build before, " << operations << " operations\n";
                    before = runBefore(binary, operations, rebuilds);
                }
                figures.push_back(scenario.afterConnect(*database, operations, rebuilds));
                figures.back().before = before;
                figures.back().worstAck = worstAck;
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
        std::vector<int> operationCounts;
        for (int index = 3; index < argc; ++index)
            operationCounts.push_back(dedar::bench::positiveArgument(argc, argv, index, 0));
        if (operationCounts.empty()) operationCounts = {100, 1000, 10000};
        return dedar::bench::run(application, dedar::bench::positiveArgument(argc, argv, 1, 20),
                                 dedar::bench::positiveArgument(argc, argv, 2, 3), operationCounts);
    } catch (const std::exception& error) {
        std::cerr << "page_bench: " << error.what() << '\n';
        return 1;
    }
}
