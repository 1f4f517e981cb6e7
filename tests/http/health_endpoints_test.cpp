// How pages and uploads fare, over HTTP against real clients: the status's "pages" and "ftp" members
// field by field, and /.dedar/metrics in the Prometheus text format, read by promtool and by the Python
// client's parser; and the log lines of failures that repeat.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/event_stream.h"
#include "http/ftp_health.h"
#include "http/http_server.h"
#include "http/live_status.h"
#include "http/metrics.h"
#include "http/page_health.h"
#include "support/http_client.h"
#include "support/temp_folder.h"

namespace dedar::http {
namespace {

using namespace std::chrono_literals;

// 2024-03-05 14:30:00 UTC
const SystemTime kStart = SystemTime{} + 1709649000s;

using Lines = std::vector<std::pair<LogLevel, std::string>>;

// A running server with everything that its status and metrics answers report on. Tests change the
// health objects directly and read the result over HTTP with get(), or look at the collected log
// lines. The order of the members matters: they are destroyed from the last to the first, so the
// server goes before the objects that its callbacks reach through this.
struct HealthServer {
    HealthServer() {
        root.write("html/1.html", "<p>1</p>");
        server = std::make_unique<HttpServer>(
            root.path() / "html", FormatSettings::german(), [] { return DateTime{2024, 3, 5, 14, 5, 9, 0}; },
            [](const std::string&) {});
        status.addPart("pages", [this] { return pageHealth.json(); });
        status.addPart("ftp", [this] { return ftpHealth.json(); });
        // Status parts, live endpoints, metrics and request log are all set up before start(), so
        // the first request already finds them.
        server->serveLive(status, events);
        // The server hands over its own request counts; all other figures are read from the
        // members at the time of the request.
        server->serveMetrics([this](const HttpCounts& http) {
            return metricsText({status, pageHealth, builds, events, ftpHealth, http});
        });
        server->logRequests([this](const std::string& line) {
            const std::lock_guard lock(accessLogGuard);
            accessLog.push_back(line);
        });
        // Port 0 lets the system choose a free port; get() asks the server which one it became.
        server->start("0");
    }
    testing::HttpAnswer get(const std::string& target) const {
        return testing::parseAnswer(
            testing::roundTrip(server->port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }

    testing::TempFolder root;
    LiveStatus status{"2.1.3", kStart};
    EventBroadcaster events;
    // Filled by the callbacks of the two health objects below. The tests report failures and
    // successes from their own thread, so unlike the access log it has no lock.
    Lines lines;
    PageHealth pageHealth{
        [this](LogLevel level, const std::string& text) { lines.emplace_back(level, text); }};
    FtpHealth ftpHealth{[this](LogLevel level, const std::string& text) { lines.emplace_back(level, text); }};
    BuildTimes builds;
    std::mutex accessLogGuard;  // the server's threads write the access log
    std::vector<std::string> accessLog;
    std::unique_ptr<HttpServer> server;  // last: stops before what it serves
};

// Returns everything from the member's name to the end of the text, not just that member, so
// expected values include the members behind it and the closing braces of the whole object. Gives
// an empty string when the name is missing. The quotes and the colon are part of the search, so a
// value with the same text is not taken for the name.
std::string memberOf(const std::string& json, const std::string& name) {
    const auto start = json.find("\"" + name + "\":");
    if (start == std::string::npos) return {};
    // The members added last close the object.
    return json.substr(start);
}

TEST(HealthEndpointsTest, StatusTellsHowPagesAndUploadsFare) {
    HealthServer h;
    const std::string before = h.get("/.dedar/status").body;
    EXPECT_EQ(memberOf(before, "pages"),
              "\"pages\":{\"written\":0,\"failed\":0,\"failing\":[],\"lastFailure\":null},"
              "\"ftp\":{\"enabled\":false,\"waiting\":0,\"lastPass\":null,\"lastFailure\":null}}");

    // Each report gets its own second, so every time in the answer shows which call it came from:
    // 14:30:02 can only be the failed query.
    h.pageHealth.written("1.html", kStart + 1s);
    // Written at second 1 and failed at second 2 without a later success, so this page stays under
    // "failing" with its last good time beside it.
    h.pageHealth.failed("1.html", PageStep::Query, "no permission for SELECT access to TABLE EINSATZMITTEL",
                        kStart + 2s);
    // This page fails at second 3 and recovers at second 4: it leaves "failing" but remains the
    // "lastFailure". The quotes in its text must arrive escaped in the JSON.
    h.pageHealth.failed("alarm.html", PageStep::Template, "Lesen aus \"5ton.txt\" fehlgeschlagen",
                        kStart + 3s);
    h.pageHealth.written("alarm.html", kStart + 4s);
    h.ftpHealth.setEnabled(true);
    h.ftpHealth.setWaiting(2);
    h.ftpHealth.failed("connect to ftp.example:21", "Connection refused", kStart + 5s);
    // A pass that ended badly still sets "lastPass", here second 6, while "lastFailure" keeps
    // second 5 from the failure itself.
    h.ftpHealth.passEnded(false, kStart + 6s);
    const std::string after = h.get("/.dedar/status").body;
    EXPECT_EQ(memberOf(after, "pages"),
              "\"pages\":{\"written\":2,\"failed\":2,\"failing\":[{\"page\":\"1.html\","
              "\"since\":\"2024-03-05T14:30:02.000Z\",\"lastWritten\":\"2024-03-05T14:30:01.000Z\","
              "\"error\":\"query: no permission for SELECT access to TABLE EINSATZMITTEL\"}],"
              "\"lastFailure\":{\"page\":\"alarm.html\",\"error\":\"template: Lesen aus \\\"5ton.txt\\\" "
              "fehlgeschlagen\",\"at\":\"2024-03-05T14:30:03.000Z\"}},"
              "\"ftp\":{\"enabled\":true,\"waiting\":2,\"lastPass\":\"2024-03-05T14:30:06.000Z\","
              "\"lastFailure\":{\"error\":\"connect to ftp.example:21: Connection refused\","
              "\"at\":\"2024-03-05T14:30:05.000Z\"}}}");
    // The fields that were there before stay in front.
    EXPECT_EQ(
        after.rfind("{\"link\":\"down\",\"since\":\"2024-03-05T14:30:00.000Z\",\"database\":\"down\",", 0),
        0U);
}

// A failure that comes build after build is one line, and a line when it changes or ends.
TEST(HealthEndpointsTest, RepeatedFailuresAreLoggedWhenTheyBeginChangeOrEnd) {
    HealthServer h;
    // Three equal failures give one line at the first; the count of 3 appears only in the line for
    // the next, different failure.
    for (int i = 0; i < 3; ++i) h.pageHealth.failed("1.html", PageStep::Query, "lost", kStart);
    h.pageHealth.failed("1.html", PageStep::Write, "disk full", kStart);
    h.pageHealth.failed("1.html", PageStep::Write, "disk full", kStart);
    h.pageHealth.failed("1.html", PageStep::Write, "read-only", kStart);  // the step stays, the cause not
    // Ends the failure with one Info line. It counts only the latest cause, so "once" stands for
    // the single read-only failure and not for all six.
    h.pageHealth.written("1.html", kStart + 1s);
    // Nothing is failing any more, so a further success logs nothing.
    h.pageHealth.written("1.html", kStart + 2s);
    for (int i = 0; i < 2; ++i) h.ftpHealth.failed("store 1.html", "550 denied", kStart);
    for (int i = 0; i < 2; ++i) h.ftpHealth.failed("store 1.html", "552 full", kStart);
    // For uploads it is a successful pass that ends the failure; the count again covers only the
    // last cause, 552, which came twice.
    h.ftpHealth.passEnded(true, kStart);
    EXPECT_EQ(
        h.lines,
        (Lines{
            {LogLevel::Warn, "1.html not built (query): lost"},
            {LogLevel::Warn,
             "1.html not written (write): disk full (before: query: lost, again, "
             "3 times)"},
            {LogLevel::Warn,
             "1.html not written (write): read-only (before: write: disk full, again, 2 times)"},
            {LogLevel::Info,
             "1.html written again; it had failed once since "
             "2024-03-05T14:30:00.000Z (write): read-only"},
            {LogLevel::Warn, "upload failed at store 1.html: 550 denied"},
            {LogLevel::Warn,
             "upload failed at store 1.html: 552 full (before: store 1.html: 550 denied, again, 2 times)"},
            {LogLevel::Info, "upload works again; it had failed 2 times at store 1.html: 552 full"},
        }));
    // The page has been written since, so no failure text is left.
    EXPECT_EQ(h.pageHealth.lastFailureText(), "");
}

TEST(HealthEndpointsTest, MetricsAreValidPrometheusText) {
    HealthServer h;
    h.status.setLink(true, kStart);
    h.status.messageReceived(kStart);
    h.pageHealth.written("1.html", kStart);
    h.pageHealth.failed("2.html", PageStep::Tag, "Tag \"X\" nicht gefunden", kStart);
    // Buckets are cumulative: 3 ms counts in 0.005 and in every larger bucket, 700 ms only from 1
    // upwards. So 0.5 still shows 1, while 1 and +Inf show 2, and the sum is 0.703 seconds.
    h.builds.observe(3ms);
    h.builds.observe(700ms);
    h.ftpHealth.uploaded();
    h.get("/1.html");
    // A page that does not exist is answered with 500, which gives the one request under that
    // code; the unknown name under /.dedar/ below gets 404 instead.
    h.get("/missing.html");
    h.get("/1.html");
    h.get("/.dedar/nothing");                                                                           // 404
    testing::roundTrip(h.server->port(), "POST /.dedar/status HTTP/1.1\r\nContent-Length: 0\r\n\r\n");  // 405

    // This request is not in its own figures: code 200 stands at 2, for the two answers with
    // 1.html.
    const auto answer = h.get("/.dedar/metrics");
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(
        std::find(answer.headers.begin(), answer.headers.end(), "Content-Type: text/plain; version=0.0.4"),
        answer.headers.end());
    const std::string& text = answer.body;
    // Most entries end in a line break, so that a value of 1 does not also match 10 or 1.5. Those
    // with a TYPE line and a sample also prove that the two stand directly together.
    for (const char* line : {
             "# TYPE dedar_link_up gauge\ndedar_link_up 1\n",
             "dedar_database_up 0\n",
             "# TYPE dedar_messages_total counter\ndedar_messages_total 1\n",
             "dedar_pages_written_total 1\n",
             "dedar_page_failures_total 1\n",
             "# TYPE dedar_page_build_seconds histogram\n",
             "dedar_page_build_seconds_bucket{le=\"0.005\"} 1\n",
             "dedar_page_build_seconds_bucket{le=\"0.5\"} 1\n",
             "dedar_page_build_seconds_bucket{le=\"1\"} 2\n",
             "dedar_page_build_seconds_bucket{le=\"+Inf\"} 2\n",
             "dedar_page_build_seconds_count 2\n",
             "dedar_page_build_seconds_sum 0.703\n",
             "dedar_http_requests_total{code=\"200\"} 2\n",
             "dedar_http_requests_total{code=\"404\"} 1\n",
             "dedar_http_requests_total{code=\"405\"} 1\n",
             "dedar_http_requests_total{code=\"500\"} 1\n",
             "dedar_event_streams 0\n",
             "dedar_ftp_uploads_total 1\n",
             "dedar_ftp_failures_total 0\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;

    h.root.write("metrics.txt", text);
    const std::string file = (h.root.path() / "metrics.txt").string();
    // The path is passed as $0 rather than pasted into the script, so the shell does not interpret
    // any characters in it.
    const auto promtool = testing::runProgram({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", file});
    EXPECT_EQ(promtool.exitCode, 0) << promtool.output;
    // promtool also prints remarks on style, so silence is required besides the exit code.
    EXPECT_EQ(promtool.output, "");
    const auto parsed =
        testing::runProgram({"/usr/bin/python3", "-c",
                             "import sys\n"
                             "from prometheus_client.parser import text_string_to_metric_families\n"
                             "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
                             "    print(family.name, family.type, len(family.samples))\n",
                             file});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
    // The parser drops _total from counter names. The histogram's 14 samples are 12 buckets, +Inf
    // included, plus sum and count; the requests have one sample for each of the codes 200, 404,
    // 405 and 500.
    EXPECT_EQ(parsed.output,
              "dedar_link_up gauge 1\n"
              "dedar_database_up gauge 1\n"
              "dedar_messages counter 1\n"
              "dedar_pages_written counter 1\n"
              "dedar_page_failures counter 1\n"
              "dedar_page_build_seconds histogram 14\n"
              "dedar_http_requests counter 4\n"
              "dedar_event_streams gauge 1\n"
              "dedar_ftp_uploads counter 1\n"
              "dedar_ftp_failures counter 1\n");
}

// An event stream is an answer like any other: counted and logged when it opens, since it may stay open
// for days.
TEST(HealthEndpointsTest, AnEventStreamIsCountedAndLoggedWhenItOpens) {
    HealthServer h;
    // Stays open to the end of the test, so the stream still counts as open when the metrics are
    // fetched.
    testing::RawConnection stream(h.server->port());
    stream.send("GET /.dedar/events HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits for exactly the 15 characters of the status line; reading to the end would block,
    // since the stream does not close.
    EXPECT_EQ(stream.receive(15), "HTTP/1.1 200 OK");

    const std::string metrics = h.get("/.dedar/metrics").body;
    // The 1 is the event stream alone, as the metrics request does not count itself.
    EXPECT_NE(metrics.find("dedar_http_requests_total{code=\"200\"} 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("dedar_event_streams 1\n"), std::string::npos) << metrics;
    // The server's threads append to this log, so it is read under the same lock.
    const std::lock_guard lock(h.accessLogGuard);
    // Stops the test here if the count is wrong, as the lines below index both entries.
    ASSERT_EQ(h.accessLog.size(), 2U);
    EXPECT_EQ(h.accessLog[0], R"(127.0.0.1 "GET /.dedar/events" 200 0)");
    // The end of this entry is left open, because its last number is not fixed here as the
    // stream's 0 is.
    EXPECT_TRUE(h.accessLog[1].starts_with(R"(127.0.0.1 "GET /.dedar/metrics" 200 )")) << h.accessLog[1];
}

}  // namespace
}  // namespace dedar::http
