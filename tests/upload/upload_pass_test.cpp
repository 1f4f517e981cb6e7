/*
 * Runs whole upload passes against test servers and judges each by the label texts shown, the
 * names left in the queue, and the commands and files at the server. A pass starts with
 * ftp_timerTimer(), which returns while the pass still runs; the tests then wait until running()
 * is false. Settings, queue and label list are shared between the test and the pass, so a test can
 * change them between passes and the next pass works with the new state. A failed connect or
 * directory change leaves the whole queue waiting. A failed page stops the sending at that page,
 * which stays first for the next pass.
 */
#include "upload/upload_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/dispatch_peer.h"
#include "support/ftp_peer.h"
#include "support/ftp_server.h"
#include "support/temp_folder.h"

namespace dedar::upload {
namespace {

using testing::FtpServer;
using testing::TempFolder;
using Lines = std::vector<std::string>;

// The label texts of a pass that logs in, enters the directory and logs out. A pass in which a
// page failed shows the same texts; one that fails earlier stops partway, after "Verbinde..." or
// "Verbunden.".
const Lines kWholePass{"Verbinde...", "Verbunden.", "Upload...", "Upload komplett.", "Getrennt."};

// Holds a running server, a program folder with its page folder, and a queue and a pass that work
// on the same settings. The members depend on their order: the pass is built last, from the
// server's port, the folder and the queue, and is therefore destroyed first. The settings are
// filled only in the constructor body, after the pass was built, which works because a pass reads
// them when it runs.
class UploadPassTest : public ::testing::Test {
protected:
    UploadPassTest() {
        // A name, to be looked up; the server listens on IPv4 only.
        settings.host = "localhost";
        settings.user = server.options().user;
        settings.passwort = server.options().password;
        settings.dir = "/htdocs/dedar";
        std::filesystem::create_directory(program.path() / "html");
    }

    // One pass, to its end.
    void pass() {
        // Calls the timer's handler directly, so no test has to wait for a timer to fire.
        uploads.ftp_timerTimer();
        ASSERT_TRUE(testing::waitUntil([&] { return !uploads.running(); }));
    }

    // Writes a page into the page folder and queues it, as a page maker does.
    void page(const std::string& name, const std::string& bytes) {
        // The file is written before its name is queued, so a pass that takes the name finds the
        // bytes.
        program.write("html/" + name, bytes);
        queue.addeintrag(name);
    }

    std::string stored(const std::string& name) const { return server.read("htdocs/dedar/" + name); }
    bool isStored(const std::string& name) const {
        return std::filesystem::exists(server.root() / "htdocs/dedar" / name);
    }
    // The names sent with STOR, in the order the server got them; repeats are kept. Five
    // characters are cut off: "STOR a.html" gives "a.html".
    Lines stores() const {
        Lines result;
        for (const auto& command : server.commands())
            if (command.starts_with("STOR ")) result.push_back(command.substr(5));
        return result;
    }

    // Static, because it is called to build the first member, when the rest of the fixture does
    // not exist yet.
    static testing::FtpServerOptions serverOptions() {
        testing::FtpServerOptions options;
        options.subfolder = "htdocs/dedar";
        return options;
    }

    // The returned function keeps a pointer to the fixture and adds to its one label list. Tests
    // that build a pass of their own use it too, so a test with several passes clears the list in
    // between.
    UploadPass::Label recordLabel() {
        return [this](const std::string& text) { labels.push_back(text); };
    }

    FtpServer server{serverOptions()};
    TempFolder program;
    LiveSettings settings;
    UploadQueue queue{settings, nullptr};
    Lines labels;
    UploadPass uploads{settings, program.path() / "html", queue, recordLabel(), server.port()};
};

TEST_F(UploadPassTest, StoresEveryQueuedPageByteForByteAndEmptiesTheQueue) {
    std::string highBytes;
    for (int c = 0x80; c <= 0xFF; ++c) highBytes += static_cast<char>(c);
    // The octal escapes stop after three digits, while a hex escape would swallow the letters
    // behind it: "\xfcbe" would be read as one number. The length given for the last page carries
    // it past the null in its middle; 16 also takes in the literal's closing null, since the text
    // itself has 15 bytes.
    const std::vector<std::pair<std::string, std::string>> pages{
        {"alarm.html", "<html>\r\n<td>Stra\337e \x80 " + highBytes + "</td>\r\n</html>\r\n"},
        {"4711.html", "Einsatz 4711\r\n\xc4nderung \374ber \xe4\xf6\xfc\r\n"},
        {"T1.html", std::string("\r\n\r\nnull\0byte\r\n", 16)},
    };
    for (const auto& [name, bytes] : pages) page(name, bytes);

    pass();

    for (const auto& [name, bytes] : pages) EXPECT_EQ(stored(name), bytes) << name;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(labels, kWholePass);
    // Pages go up in the order they were queued, not sorted by name.
    EXPECT_EQ(stores(), (Lines{"alarm.html", "4711.html", "T1.html"}));
    EXPECT_EQ(server.commands().back(), "QUIT");
}

TEST_F(UploadPassTest, EmptyQueueStillLogsInChangesDirectoryAndLogsOut) {
    pass();
    EXPECT_EQ(labels, kWholePass);
    // Without pages there is no PASV and no STOR, yet the session is otherwise complete, so wrong
    // account data shows even when nothing waits.
    EXPECT_EQ(server.commands(), (Lines{"USER dedar", "PASS ******", "TYPE A", "CWD /htdocs/dedar", "QUIT"}));
}

struct RefusalCase {
    const char* what;
    // Spoils one setting after the pages were queued and before the pass starts.
    std::function<void(LiveSettings&)> change;
    Lines labels;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class Refusal : public UploadPassTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, LeavesTheQueueAndTheLabelAtTheStepReached) {
    page("alarm.html", "alarm\r\n");
    page("offene.html", "offene\r\n");
    GetParam().change(settings);

    pass();

    EXPECT_EQ(labels, GetParam().labels);
    // Both names remain, in their old order: a pass that never reached the first page takes
    // nothing out.
    EXPECT_EQ(queue.entries(), (Lines{"alarm.html", "offene.html"}));
    EXPECT_TRUE(stores().empty());
    const Lines commands = server.commands();
    // The unreachable host sees no command at all; in the other two cases the client was connected
    // and still says QUIT.
    EXPECT_TRUE(commands.empty() || commands.back() == "QUIT");
}

// "Verbunden." appears only after an accepted login, so a wrong password stops at the same label
// as an unreachable host. The missing directory is noticed one step later.
INSTANTIATE_TEST_SUITE_P(
    Steps, Refusal,
    ::testing::Values(
        RefusalCase{"WrongPassword", [](LiveSettings& s) { s.passwort = "falsch"; }, {"Verbinde..."}},
        // Loopback, but nothing listens there.
        RefusalCase{"UnreachableHost", [](LiveSettings& s) { s.host = "127.0.0.2"; }, {"Verbinde..."}},
        RefusalCase{"MissingDirectory",
                    [](LiveSettings& s) { s.dir = "/htdocs/fehlt"; },
                    {"Verbinde...", "Verbunden."}}),
    [](const auto& info) { return std::string(info.param.what); });

// Over TLS a server the trusted certificates do not vouch for gets no login and no page; the check that
// failed is told.
TEST(UploadPassTlsTest, UploadsOnlyToAServerThatPassesTheCheck) {
    // Sets up its own server and pass, because the fixture's server is started without TLS.
    testing::FtpServerOptions options;
    options.subfolder = "htdocs/dedar";
    options.tls = true;
    FtpServer server(options);
    TempFolder program;
    program.write("html/alarm.html", "alarm\r\n");
    LiveSettings settings;
    settings.host = "localhost";
    settings.user = server.options().user;
    settings.passwort = server.options().password;
    settings.dir = "/htdocs/dedar";
    settings.ftptls = true;  // the system's store, which knows nothing of the test's CA
    UploadQueue queue{settings, nullptr};
    queue.addeintrag("alarm.html");
    Lines labels;
    Lines failures;
    UploadPass uploads{settings, program.path() / "html", queue,
                       [&labels](const std::string& text) { labels.push_back(text); }, server.port()};
    // Only the first of the three functions is given, the one that gets a failed step and its
    // cause; the other two stay empty.
    uploads.setReport({[&failures](const std::string& step, const std::string& cause) {
                           failures.push_back(step + ": " + cause);
                       },
                       {},
                       {}});
    const auto pass = [&uploads] {
        uploads.ftp_timerTimer();
        ASSERT_TRUE(testing::waitUntil([&] { return !uploads.running(); }));
    };

    pass();
    EXPECT_EQ(labels, Lines{"Verbinde..."});
    EXPECT_EQ(queue.entries(), Lines{"alarm.html"});
    // The step names host and port, and the cause is the client's own message, passed on
    // unchanged.
    EXPECT_EQ(failures, Lines{"connect to localhost:" + std::to_string(server.port()) +
                              ": FTP: Zertifikat von localhost nicht anerkannt: unable to get local issuer "
                              "certificate"});
    // The connection ends after AUTH TLS, so neither user name nor password was sent.
    EXPECT_EQ(server.commands(), Lines{"AUTH TLS"});

    labels.clear();
    // Changed between two passes of the same object. The next pass picks it up and sends the page
    // that the failed one left in the queue.
    settings.ftpzertifikate = server.caFile().string();
    pass();
    EXPECT_EQ(labels, kWholePass);
    EXPECT_TRUE(queue.entries().empty());
    EXPECT_EQ(server.read("htdocs/dedar/alarm.html"), "alarm\r\n");
}

struct FailedPageCase {
    const char* what;
    // Makes the page "b.html" fail: given the page folder and the server's target folder.
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> spoil;
};

void PrintTo(const FailedPageCase& c, std::ostream* out) { *out << c.what; }

class FailedPage : public UploadPassTest, public ::testing::WithParamInterface<FailedPageCase> {};

TEST_P(FailedPage, StaysFirstAndTheNextPassBeginsWithIt) {
    page("a.html", "a\r\n");
    page("b.html", "b\r\n");
    page("c.html", "c\r\n");
    const auto pages = program.path() / "html";
    const auto target = server.root() / "htdocs/dedar";
    // Done after all three pages are queued, so a is sound, b fails and c would be sound as well.
    GetParam().spoil(pages, target);

    pass();

    EXPECT_EQ(labels, kWholePass);
    EXPECT_EQ(stored("a.html"), "a\r\n");
    // The pass does not skip a failed page: c is not tried before b has gone up.
    EXPECT_FALSE(isStored("c.html"));
    EXPECT_EQ(queue.entries(), (Lines{"b.html", "c.html"}));
    EXPECT_EQ(server.commands().back(), "QUIT");

    // Repaired, the next pass takes b first, then c; a is not sent again.
    std::filesystem::remove_all(target / "b.html");
    // Written directly and not through page(), so nothing is queued anew; the next pass lives on
    // the entries left by the first.
    program.write("html/b.html", "b\r\n");
    labels.clear();
    pass();

    EXPECT_EQ(labels, kWholePass);
    EXPECT_EQ(stored("b.html"), "b\r\n");
    EXPECT_EQ(stored("c.html"), "c\r\n");
    EXPECT_TRUE(queue.empty());
    const Lines all = stores();
    // Only the last two are compared, since the first pass sent a and, where the server refused
    // it, may have sent a STOR for b as well.
    EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"b.html", "c.html"}));
    EXPECT_EQ(std::ranges::count(all, std::string("a.html")), 1);
}

// One cause on each side: the page is missing locally, or the server turns down its name.
INSTANTIATE_TEST_SUITE_P(Causes, FailedPage,
                         ::testing::Values(FailedPageCase{"LocalFileMissing",
                                                          [](const auto& pages, const auto&) {
                                                              std::filesystem::remove(pages / "b.html");
                                                          }},
                                           // A folder of that name makes the server refuse the store.
                                           FailedPageCase{"ServerRefusesStore",
                                                          [](const auto&, const auto& target) {
                                                              std::filesystem::create_directory(target /
                                                                                                "b.html");
                                                          }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(UploadPassTest, ReadsAccountAndDirectoryAtEveryPass) {
    std::filesystem::create_directory(server.root() / "anders");
    page("alarm.html", "alarm\r\n");
    // The first pass fails with this password; the second, on the same objects, must use the
    // corrected one and the new directory.
    settings.passwort = "falsch";
    pass();
    EXPECT_EQ(queue.entries(), Lines{"alarm.html"});

    settings.passwort = server.options().password;
    settings.dir = "/anders";
    pass();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(server.read("anders/alarm.html"), "alarm\r\n");
}

TEST_F(UploadPassTest, ATickDuringAPassDoesNothing) {
    page("alarm.html", "alarm\r\n");
    // Starts the pass without waiting, so that the next call meets it still running.
    uploads.ftp_timerTimer();
    uploads.ftp_timerTimer();  // the first pass has not got past its start yet
    ASSERT_TRUE(testing::waitUntil([&] { return !uploads.running(); }));

    EXPECT_EQ(labels, kWholePass);
    // One login in all: the second tick is dropped, not kept for later.
    EXPECT_EQ(std::ranges::count(server.commands(), std::string("USER dedar")), 1);
    EXPECT_EQ(stores(), Lines{"alarm.html"});
}

// A page written again while it is being sent goes up once more in the same pass, in the order the
// queue gives; new pages written meanwhile join the queue as always.
TEST_F(UploadPassTest, PageWrittenWhileBeingSentIsSentAgain) {
    testing::FtpPeerOptions options;
    options.behaviour = "slow-reader";
    const testing::FtpPeer peer(options);
    // Works on the fixture's queue and settings but with another peer. The fixture's own pass is
    // not started in this test, so only one pass takes names from the queue.
    UploadPass slow{settings, program.path() / "html", queue, recordLabel(), peer.port()};
    // One MiB through the slow reader keeps the transfer going long enough for the writes below to
    // fall into it.
    const std::string older(std::size_t{1} << 20, 'a');
    page("a.html", older);
    page("b.html", "b\r\n");

    slow.ftp_timerTimer();
    const auto sending = [&](const std::string& name) {
        return std::ranges::count(peer.commands(), "STOR " + name) > 0;
    };
    // Also ends when the pass is over, so a failure does not cost the full waiting time; the next
    // line tells the two apart.
    ASSERT_TRUE(testing::waitUntil([&] { return sending("a.html") || !slow.running(); }));
    ASSERT_TRUE(slow.running());
    page("a.html", "neu\r\n");
    page("c.html", "c\r\n");
    // The page being sent stays listed at the front. Writing it again adds no second entry yet.
    EXPECT_EQ(queue.entries(), (Lines{"a.html", "b.html", "c.html"}));
    ASSERT_TRUE(testing::waitUntil([&] { return !slow.running(); }));

    EXPECT_EQ(labels, kWholePass);
    EXPECT_TRUE(queue.empty());
    Lines stored;
    for (const auto& command : peer.commands())
        if (command.starts_with("STOR ")) stored.push_back(command.substr(5));
    // The second a comes after c: it is queued again only when its first transfer is done, behind
    // everything that waits by then.
    EXPECT_EQ(stored, (Lines{"a.html", "b.html", "c.html", "a.html"}));
    EXPECT_EQ(peer.stored("a.html"), "neu\r\n");
}

// Servers that never end a line or a reply: the step fails long before the reply limit, as a refused
// one does, and the queue waits for the next pass.
struct EndlessReplyCase {
    const char* behaviour;
    // The texts shown up to the step that the peer spoils. Two suites share this type, one with
    // the default limits and one with short ones.
    Lines labels;
};

void PrintTo(const EndlessReplyCase& c, std::ostream* out) { *out << c.behaviour; }

class EndlessReply : public UploadPassTest, public ::testing::WithParamInterface<EndlessReplyCase> {};

TEST_P(EndlessReply, FailsTheStepAndKeepsTheQueue) {
    testing::FtpPeerOptions options;
    options.behaviour = GetParam().behaviour;
    const testing::FtpPeer peer(options);
    // No limits are passed here, so the default ones apply and the wait below can tell an early
    // failure from an expired limit.
    UploadPass hostile{settings, program.path() / "html", queue, recordLabel(), peer.port()};
    page("alarm.html", "alarm\r\n");

    hostile.ftp_timerTimer();
    // Far below the reply limit of 60 s: only a pass that keeps reading takes that long.
    ASSERT_TRUE(testing::waitUntil([&] { return !hostile.running(); }, std::chrono::seconds(20)));

    EXPECT_EQ(labels, GetParam().labels);
    EXPECT_EQ(queue.entries(), Lines{"alarm.html"});
}

// An endless greeting spoils the connect; an endless reply comes only after the login, so
// "Verbunden." was already shown.
INSTANTIATE_TEST_SUITE_P(Peers, EndlessReply,
                         ::testing::Values(EndlessReplyCase{"endless-greeting", {"Verbinde..."}},
                                           EndlessReplyCase{"endless-reply", {"Verbinde...", "Verbunden."}}),
                         [](const auto& info) {
                             std::string name = info.param.behaviour;
                             std::erase(name, '-');
                             return name;
                         });

// Servers that answer with preliminary replies ("120", "150") without end: every reply wait, the
// preliminary ones it passes over included, ends at the reply limit; the pass fails, the queue is kept,
// and the next pass runs.
class PreliminaryFlood : public UploadPassTest, public ::testing::WithParamInterface<EndlessReplyCase> {};

TEST_P(PreliminaryFlood, EndsAtTheReplyLimitAndTheNextPassRuns) {
    testing::FtpPeerOptions options;
    options.behaviour = GetParam().behaviour;
    const testing::FtpPeer peer(options);
    // Half a second each, so that two passes that run into the limit still finish quickly.
    const FtpLimits limits{std::chrono::milliseconds(500), std::chrono::milliseconds(500)};
    UploadPass hostile{settings, program.path() / "html", queue, recordLabel(), peer.port(), limits};
    page("alarm.html", "alarm\r\n");

    // The second round shows that the first left the object usable: the pass has ended, the page
    // is free to be taken again, and the labels start over.
    for (int pass = 0; pass < 2; ++pass) {
        labels.clear();
        hostile.ftp_timerTimer();
        // A tick during a pass is ignored, so this makes sure that a new pass really began.
        ASSERT_TRUE(hostile.running());
        ASSERT_TRUE(testing::waitUntil([&] { return !hostile.running(); }, std::chrono::seconds(20))) << pass;
        EXPECT_EQ(labels, GetParam().labels) << pass;
        EXPECT_EQ(queue.entries(), Lines{"alarm.html"}) << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, PreliminaryFlood,
                         ::testing::Values(EndlessReplyCase{"preliminary-greeting", {"Verbinde..."}},
                                           EndlessReplyCase{"preliminary-reply",
                                                            {"Verbinde...", "Verbunden."}}),
                         [](const auto& info) {
                             std::string name = info.param.behaviour;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace dedar::upload
