#include "shell/headless_reporter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/cp1252.h"

namespace dedar::shell {
namespace {

TEST(HeadlessReporterTest, PrintsOneLinePerChangeInUtf8) {
    std::ostringstream out;
    HeadlessReporter reporter(out);
    reporter.statusPanelChanged("Connecting...");
    reporter.httpLabelChanged("12:00:00 Request \"/\xe4.html\"");
    reporter.ftpLabelChanged("Upload komplett.");
    reporter.queueChanged({"alarm.html", "4711.html"});
    reporter.queueChanged({});
    reporter.connectButtonEnabled(false);
    reporter.connectButtonEnabled(true);
    reporter.errorRaised(
        "Maximale Rekursionstiefe \xfc"
        "berschritten! \x80");
    reporter.linkReported("Verbunden mit localhost:2200");
    EXPECT_EQ(out.str(),
              "statuspanel: Connecting...\n"
              "httplabel: 12:00:00 Request \"/\xc3\xa4.html\"\n"
              "ftplabel: Upload komplett.\n"
              "queue: alarm.html 4711.html\n"
              "queue: \n"
              "connect_button: disabled\n"
              "connect_button: enabled\n"
              "error: Maximale Rekursionstiefe \xc3\xbc"
              "berschritten! \xe2\x82\xac\n"
              "link: Verbunden mit localhost:2200\n");
}

// Outside text (a request path, a server message) cannot forge a line of its own or drive the terminal.
TEST(HeadlessReporterTest, EveryLineShowsControlBytesEscaped) {
    const std::string injected = "12:00:00 Request \"/x\r\nerror: fake\x1b[2J\t\x7f\x9d\x90\x80\"";
    const std::string shown =
        "12:00:00 Request \"/x\\r\\nerror: fake\\x1b[2J\\t\\x7f\\x9d\\x90\xe2\x82\xac\"";
    std::ostringstream out;
    HeadlessReporter reporter(out);
    reporter.statusPanelChanged(injected);
    reporter.httpLabelChanged(injected);
    reporter.ftpLabelChanged(injected);
    reporter.queueChanged({injected});
    reporter.errorRaised(injected);
    reporter.locationChanged("link", injected);
    EXPECT_EQ(out.str(), "statuspanel: " + shown + "\nhttplabel: " + shown + "\nftplabel: " + shown +
                             "\nqueue: " + shown + "\nerror: " + shown + "\nlink: " + shown + "\n");
}

TEST(Cp1252Test, EveryByteSurvivesTheWayThroughUnicode) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
    EXPECT_EQ(fromCp1252("\x80\x9f\xdf"), QString::fromUtf8("\xe2\x82\xac\xc5\xb8\xc3\x9f"));
    EXPECT_EQ(toCp1252(QString::fromUtf8("\xe2\x82\xac \xd0\x96 \xf0\x9f\x98\x80")), "\x80 ? ?");
    EXPECT_EQ(utf8ToCp1252("a\xff"
                           "b\xc3"),
              "a?b?");
}

}  // namespace
}  // namespace dedar::shell
