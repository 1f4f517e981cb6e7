/*
 * Records how long page builds took and renders the server's counters as one Prometheus text page.
 * metricsText reads its sources at the moment of the call and appends to a single string: head
 * writes the HELP and TYPE lines, metric adds one unlabelled sample below them. The histogram and
 * the per-code counter call head themselves, since several samples share one header.
 */
#include "http/metrics.h"

#include <cstdio>

#include "http/event_stream.h"
#include "http/ftp_health.h"
#include "http/live_status.h"
#include "http/page_health.h"

namespace dedar::http {
namespace {

void head(std::string& text, const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

void metric(std::string& text, const char* name, const char* type, const char* help, std::uint64_t value) {
    head(text, name, type, help);
    text += std::string(name) + " " + std::to_string(value) + "\n";
}

// Six significant digits without trailing zeros: the bound 0.005 gives "0.005" and 10 gives "10",
// where std::to_string would give "10.000000".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

void BuildTimes::observe(std::chrono::duration<double> took) {
    const double seconds = took.count();
    // Buckets are cumulative, as Prometheus expects: a build of 0.03 s counts in 0.05 and every
    // larger bound. One of 12 s enters no bucket and shows only in count_, which becomes +Inf.
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i]) buckets_[i].fetch_add(1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    // Whole microseconds, so that an integer atomic is enough; the fraction is cut off.
    sumMicros_.fetch_add(static_cast<std::uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

std::string metricsText(const MetricsSources& sources) {
    std::string text;
    metric(text, "dedar_link_up", "gauge", "Whether the link to the dispatch server is up.",
           sources.status.linkUp() ? 1 : 0);
    metric(text, "dedar_database_up", "gauge", "Whether the dispatch database is open.",
           sources.status.databaseUp() ? 1 : 0);
    metric(text, "dedar_messages_total", "counter", "Reads of bytes from the dispatch server.",
           sources.status.messages());
    metric(text, "dedar_pages_written_total", "counter", "Pages put into place.",
           sources.pages.writtenCount());
    metric(text, "dedar_page_failures_total", "counter", "Pages that failed to be built or written.",
           sources.pages.failedCount());

    head(text, "dedar_page_build_seconds", "histogram", "How long page builds took.");
    for (std::size_t i = 0; i < BuildTimes::kBounds.size(); ++i)
        text += "dedar_page_build_seconds_bucket{le=\"" + number(BuildTimes::kBounds[i]) + "\"} " +
                std::to_string(sources.builds.bucket(i)) + "\n";
    // Read once, so that the +Inf bucket and _count agree even while builds are being recorded.
    const std::uint64_t builds = sources.builds.count();
    text += "dedar_page_build_seconds_bucket{le=\"+Inf\"} " + std::to_string(builds) + "\n";
    text += "dedar_page_build_seconds_sum " + number(sources.builds.sum()) + "\n";
    text += "dedar_page_build_seconds_count " + std::to_string(builds) + "\n";

    head(text, "dedar_http_requests_total", "counter", "Answers of the page server by status code.");
    // HttpCounts takes only codes from 100 to 599; those without answers get no line.
    for (int code = 100; code < HttpCounts::kCodes; ++code)
        if (const std::uint64_t n = sources.http.of(code); n != 0)
            text += "dedar_http_requests_total{code=\"" + std::to_string(code) + "\"} " + std::to_string(n) +
                    "\n";

    metric(text, "dedar_event_streams", "gauge", "Open event streams of wall screens.",
           sources.events.streams());
    metric(text, "dedar_ftp_uploads_total", "counter", "Pages stored on the FTP server.",
           sources.ftp.uploads());
    metric(text, "dedar_ftp_failures_total", "counter", "Upload passes that failed.", sources.ftp.failures());
    return text;
}

}  // namespace dedar::http
