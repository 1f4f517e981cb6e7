/*
 * Ties the dispatch link, the database, the page makers, the page server and the uploads together
 * across two threads. The event thread owns the settings, the health records, the page server and
 * the observer; the build thread uses the session and the page context. Work goes over through
 * onBuildThread() with a copy of the settings, and results come back through onEventThread().
 * Orders from the link open the database or run a build, and each outcome passes through settle()
 * or buildEnded(), which update the live status, the log and the retries.
 */
#include "shell/tmain.h"

#include <chrono>
#include <limits>
#include <utility>

#include <QHostInfo>

#include "base/error.h"
#include "base/text/cp1252.h"
#include "base/text/integer_text.h"
#include "db/connection_lost.h"
#include "link/xor_text.h"
#include "pages/alarm_page.h"
#include "pages/connect_pages.h"
#include "pages/operation_pages.h"
#include "pages/page_build.h"
#include "pages/tableau_pages.h"
#include "shell/version.h"

namespace dedar::shell {
namespace {

// The link socket's port as the window was designed, kept when start-up cannot read the setting.
constexpr quint16 kDesignedLinkPort = 2200;

// Statements kept prepared make the database owner's ALTER TABLE wait: they are freed after every piece
// of work, so that they live only while a build runs.
class StatementsReleasedAfterwards {
public:
    explicit StatementsReleasedAfterwards(db::Session& session) : session_(session) {}
    // Runs on every way out of the scope, also when a build raises.
    ~StatementsReleasedAfterwards() { session_.releaseStatements(); }
    StatementsReleasedAfterwards(const StatementsReleasedAfterwards&) = delete;
    StatementsReleasedAfterwards& operator=(const StatementsReleasedAfterwards&) = delete;

private:
    db::Session& session_;
};

// Runs use on the setting's text; an error names the setting beside its own message.
template <typename Use>
auto useSetting(const LiveSettings& settings, std::string LiveSettings::*member, Use use) {
    try {
        return use(settings.*member);
    } catch (const Error& e) {
        // A bad link port reads "... (hmtl.ini, [Server] Port)". Only dedar::Error gets this
        // addition; other exceptions pass through as they are.
        throw Error(std::string(e.what()) + " (hmtl.ini, " + SettingsFile::nameOf(member) + ")");
    }
}

// "1 s", "30 s"; tests wait less than a second: "100 ms".
std::string delayText(std::chrono::milliseconds delay) {
    // 30000 ms gives "30 s", but 1500 ms stays "1500 ms", so that no fraction is lost.
    if (delay.count() % 1000 != 0) return std::to_string(delay.count()) + " ms";
    return std::to_string(delay.count() / 1000) + " s";
}

}  // namespace

Tmain::Tmain(std::filesystem::path programFolder, FormatSettings format, StatusObserver& observer,
             const BeforeStartUp& beforeStartUp, Clock clock, std::filesystem::path keyFile,
             std::uint16_t ftpPort)
    : programFolder_(std::move(programFolder)),
      format_(std::move(format)),
      observer_(observer),
      clock_(std::move(clock)),
      settingsFile_(programFolder_, std::move(keyFile)),
      session_(format_),
      watch_([this] { onBuildThread([this] { checkDatabase(); }); },
             [this] { onBuildThread([this] { reopenDatabase(); }); }),
      liste_(settings_,
             [this](const std::vector<std::string>& entries) {
                 // The number of waiting files is noted before the observer hears of the change.
                 ftpHealth_.setWaiting(entries.size());
                 observer_.queueChanged(entries);
             }),
      liveStatus_(kVersion, std::chrono::system_clock::now()),
      pageHealth_([this](LogLevel level, const std::string& text) { log(level, "pages", text); }),
      ftpHealth_([this](LogLevel level, const std::string& text) { log(level, "ftp", text); }),
      context_{session_,
               buildSettings_,
               programFolder_,
               format_,
               clock_,
               [this](const std::string& fileName) {
                   // Page makers run on the build thread while the upload list is used on the
                   // event thread, so the file name is copied into a posted call.
                   onEventThread([this, fileName] { liste_.addeintrag(fileName); });
               },
               displayOperation_,
               pageWriter_},
      uploadPass_(
          settings_, context_.pageFolder(), liste_,
          [this](const std::string& text) { observer_.ftpLabelChanged(text); }, ftpPort),
      builds_([this](std::function<void()> call) { onEventThread(std::move(call)); }) {
    // Runs inside session_.open(), on the thread that opens the session. An exception from it
    // therefore comes out of open() although the session may be open.
    session_.afterConnect = [this] { databaseAfterConnect(); };
    // The program ends: a build under way gives up at its next page.
    context_.betweenPages = [this] {
        if (builds_.stopRequested()) throw link::LinkStopped{};
    };
    context_.pageWritten = [this](const std::filesystem::path& file, std::string bytes) {
        // The name and the bytes travel by value, since the call runs after the page maker has
        // gone on.
        onEventThread([this, file, bytes = std::move(bytes)] {
            // Without a page server the page still counts for the events and the health record.
            if (http_) http_->pageReplaced(file, bytes);
            events_.publishPage(file.filename().string());
            pageHealth_.written(file.filename().string(), std::chrono::system_clock::now());
            showPageFailure();
        });
    };
    // After the page's own posted call, so that a screen taking over fetches the new alarm page.
    context_.alarmListed = [this](const pages::ListedAlarm& newest) {
        onEventThread([this, newest] {
            // Only an alarm that differs from the last one is published, so rebuilding the same
            // alarm page sends no event.
            if (liveStatus_.setAlarm({newest.code, newest.label, http::localMoment(newest.time)}))
                events_.publishAlarm(liveStatus_.alarmJson());
        });
    };
    watchHealth();
    ftp_timer_.setTimerType(Qt::PreciseTimer);
    connect(&ftp_timer_, &QTimer::timeout, this, &Tmain::ftp_timerTimer);
    // A link exists from here on, even if the settings cannot be read; the hook, logStart() and
    // the closing methods use link_ without checking it.
    makeLink("localhost", kDesignedLinkPort);
    if (beforeStartUp) beforeStartUp(*this);
    FormCreate();
}

Tmain::~Tmain() {
    // The order matters: work on the build thread uses link_ and session_, so that thread has to
    // end before either goes. Only then may the session be closed from this thread.
    builds_.stop();
    http_.reset();
    ftp_timer_.stop();
    link_.reset();
    try {
        session_.close();
    } catch (const std::exception&) {
        // the program ends; nobody is left to tell
    }
}

void Tmain::onEventThread(std::function<void()> call) {
    // The queued connection makes the call wait for the event loop even when posted from the event
    // thread itself, and calls from one thread run in the order they were posted. Calls still
    // waiting when this object is destroyed are dropped by Qt.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void Tmain::onBuildThread(std::function<void()> work, WorkThread::Done done) {
    // Shared, because a std::function must be copyable; the completion callback holds it, so the
    // use lasts until that callback is gone.
    auto use = std::make_shared<DatabaseWatch::Use>(watch_);
    builds_.run(
        [this, settings = settings_, work = std::move(work)] {
            // The copy was taken on the event thread when the work was ordered. A reload may
            // change settings_ meanwhile, yet the build sees one consistent set.
            buildSettings_ = settings;
            work();
        },
        [use = std::move(use), done = std::move(done)](const std::exception_ptr& failure) {
            // Without a done callback the failure ends here unseen, so such work has to report its
            // own errors, as linkFinished() and reopenDatabase() do.
            if (done) done(failure);
        });
}

Tmain::SessionView Tmain::sessionView() const {
    // Copies what the event thread needs to know, so that it does not read the session while the
    // build thread changes it. It has to be called on the thread that is using the session.
    return {session_.isOpen(), session_.target(),
            session_.host + ":" + session_.database + " as " + session_.user};
}

void Tmain::makeLink(const std::string& host, quint16 port) {
    // Replacing the link drops the old one together with its connections, so the timing and all
    // signals have to be set up again for the new one.
    link_ = std::make_unique<link::ServerLink>(*this, host, port,
                                               [this](std::function<void()> dispatch, WorkThread::Done done) {
                                                   onBuildThread(std::move(dispatch), std::move(done));
                                               });
    applyLinkSettings();
    connect(link_.get(), &link::ServerLink::statusPanelChanged, this,
            [this](const std::string& text) { observer_.statusPanelChanged(text); });
    connect(link_.get(), &link::ServerLink::connectButtonEnabled, this,
            [this](bool enabled) { observer_.connectButtonEnabled(enabled); });
    connect(link_.get(), &link::ServerLink::readFailed, this,
            [this](const std::string& message) { report("link", message); });
    connect(link_.get(), &link::ServerLink::reported, this,
            [this](const std::string& text) { observer_.linkReported(text); });
    connect(link_.get(), &link::ServerLink::received, this,
            [this] { liveStatus_.messageReceived(std::chrono::system_clock::now()); });
    // A connection counts as up once the server is heard on it: the system accepts one for a hung server.
    connect(link_.get(), &link::ServerLink::heard, this, [this] { setLinkState(true, std::nullopt); });
    connect(link_.get(), &link::ServerLink::down, this, [this](const std::string& why) {
        setLinkState(false, why);
        // The watch rests while the link is down; openDatabase() calls want() on it again.
        watch_.stop();
    });
    connect(link_.get(), &link::ServerLink::linkFinished, this, &Tmain::linkFinished);
}

void Tmain::linkFinished() {
    // Closing is queued like a build, so it does not cut into one that is under way.
    onBuildThread([this] {
        try {
            session_.close();
        } catch (const std::exception& e) {
            // The message is copied to a string because the exception is gone by the time the
            // posted call runs.
            onEventThread([this, error = std::string(e.what())] { report("database", error); });
        }
        // The view is taken after the attempt, so a close that failed shows the session as it
        // really is.
        onEventThread([this, view = sessionView()] { setDatabaseState(view, view.open); });
    });
}

void Tmain::watchHealth() {
    context_.pageFailed = [this](const std::string& page, PageStep step, const std::string& cause) {
        // The time is taken here, when the page failed, and not when the event thread gets round
        // to the call.
        onEventThread([this, page, step, cause, at = std::chrono::system_clock::now()] {
            pageHealth_.failed(page, step, cause, at);
            showPageFailure();
        });
    };
    uploadPass_.setReport(
        {[this](const std::string& step, const std::string& cause) {
             ftpHealth_.failed(step, cause, std::chrono::system_clock::now());
         },
         [this] { ftpHealth_.uploaded(); },
         [this](bool succeeded) { ftpHealth_.passEnded(succeeded, std::chrono::system_clock::now()); }});
    // Parts are given as functions, so the status can ask for their current state instead of a
    // copy made at start-up.
    liveStatus_.addPart("pages", [this] { return pageHealth_.json(); });
    liveStatus_.addPart("ftp", [this] { return ftpHealth_.json(); });
}

void Tmain::showPageFailure() {
    std::string text = pageHealth_.lastFailureText();
    // Called after every page, written or failed; the comparison keeps the observer from being
    // told the same text again.
    if (text == pageFailureShown_) return;
    pageFailureShown_ = text;
    observer_.pageFailureShown(text);
}

void Tmain::setLinkState(bool up, const std::optional<std::string>& why) {
    const auto now = std::chrono::system_clock::now();
    const bool linkChanged = liveStatus_.setLink(up, now);
    // setLinkError() has to stand first: behind linkChanged, the short circuit of || would skip it
    // just when the link changes, and the cause would not be stored.
    if (liveStatus_.setLinkError(why) || linkChanged) events_.publishStatus(liveStatus_.json(now));
}

void Tmain::setDatabaseState(const SessionView& session, bool up, const std::string& error) {
    const auto now = std::chrono::system_clock::now();
    const bool changed = liveStatus_.setDatabase(up, now);
    // As with the link, the error is stored before the || can cut the expression short.
    if (liveStatus_.setDatabaseError(error) || changed) events_.publishStatus(liveStatus_.json(now));
    // A failure is logged with its retry where the session is opened again.
    if (!changed || !error.empty()) return;
    log(LogLevel::Info, "database", up ? "open: " + session.account : "closed");
}

void Tmain::FormCreate() {
    try {
        settingsFile_.read(settings_, [this](const std::string& message) { report("settings", message); });
        // Set right after the read, so that a later failure, such as a bad port, still counts as a
        // started program.
        settingsRead_ = true;
        // Only a missing or refused entry takes the default; a 0 from the file is passed on as 0.
        watch_.setCheckInterval(settingsFile_.databaseCheck().value_or(DatabaseWatch::kCheckInterval));
        ftpHealth_.setEnabled(settings_.ftpupload);

        quint16 port = kDesignedLinkPort;
        try {
            port = useSetting(settings_, &LiveSettings::srvport, text::StrToPort);
        } catch (const std::exception&) {
            // The host still counts: the button then reaches it on the designed port.
            makeLink(settings_.srvhost, kDesignedLinkPort);
            // Passing the error on skips activating the link and starting the page server; the
            // outer handler reports it.
            throw;
        }
        makeLink(settings_.srvhost, port);
        activateLink();

        startHttpServerOrReport();
    } catch (const std::exception& e) {
        report("settings", e.what());
    }
    // Without its settings the program ends at once: it never started.
    if (settingsRead_) logStart();
}

void Tmain::logStart() {
    // Host and port come from the link and not from the settings, so the line shows the designed
    // port when the setting was unusable.
    std::string text = std::string("Dedar ") + kVersion + " started, program folder " +
                       text::utf8ToCp1252(programFolder_.string()) + ", dispatch server " + link_->host() +
                       ":" + std::to_string(link_->port()) + ", ";
    if (http_) {
        text += "pages at http://" + QHostInfo::localHostName().toStdString() + ":" +
                std::to_string(http_->port()) + "/";
    } else if (!httpDown_.empty()) {
        text += "HTTP server down (" + httpDown_ + "), pages in " +
                text::utf8ToCp1252(context_.pageFolder().string());
    } else {
        text += "HTTP server off, pages in " + text::utf8ToCp1252(context_.pageFolder().string());
    }
    log(LogLevel::Info, "program", text);
}

// Called for each new link and again on a reload, so that both settings reach a link that is
// already running.
void Tmain::applyLinkSettings() {
    link_->setReconnect(settings_.reconnect);
    link::LinkTiming timing;
    timing.silence = std::chrono::seconds(settings_.stille);
    link_->setTiming(timing);
}

void Tmain::startHttpServerOrReport() {
    if (!settings_.httpserver) return;
    try {
        startHttpServer();
    } catch (const std::exception& e) {
        // The program runs on without a page server, as the window's does; whoever watches it must
        // still see that nothing serves the pages.
        httpDown_ = e.what();
        report("http", httpDown_);
        observer_.httpServerDown(httpDown_);
    }
}

void Tmain::reloadSettings() {
    // The file is read into a copy, so a read that raises halfway leaves the running settings
    // untouched.
    LiveSettings read = settings_;
    try {
        settingsFile_.read(read, [this](const std::string& message) { report("settings", message); });
    } catch (const std::exception& e) {
        report("settings", std::string(e.what()) + "; the running settings stay");
        return;
    }
    // Both comparisons need the old values and so come before the new ones are moved in.
    const bool pageServerChanged = read.httpserver != settings_.httpserver || read.port != settings_.port;
    const bool linkMoved = read.srvhost != settings_.srvhost || read.srvport != settings_.srvport;
    settings_ = std::move(read);
    ftpHealth_.setEnabled(settings_.ftpupload);
    applyLinkSettings();

    std::string text = "hmtl.ini read again";
    // A page server that is down is tried again on every reload, even if its settings are the
    // same.
    if (pageServerChanged || !httpDown_.empty()) {
        http_.reset();
        // Cleared here because the start sets it only on failure and returns at once when the
        // server is switched off.
        httpDown_.clear();
        observer_.httpLabelChanged("Inaktiv");
        startHttpServerOrReport();
        // The empty text takes back an earlier failure, so that a reporter drops it from its
        // status.
        if (httpDown_.empty()) observer_.httpServerDown({});
        text += http_ ? ", page server on port " + std::to_string(http_->port())
                      : (httpDown_.empty() ? ", page server off" : ", page server down");
    }
    // The link is not made anew here, so a running connection is not cut; the log line says when
    // the new address counts.
    if (linkMoved) {
        text +=
            ", dispatch server " + settings_.srvhost + ":" + settings_.srvport + " from the next start on";
    }
    log(LogLevel::Info, "settings", text);
}

void Tmain::startHttpServer() {
    // The server's threads must not wait for the event thread: the text is posted to it.
    auto label = [this](const std::string& text) {
        // put() tells whether a call has to be posted. While one is pending, a newer text just
        // takes the place of the older one.
        if (httpLabel_.put(text))
            QMetaObject::invokeMethod(this, &Tmain::showHttpLabel, Qt::QueuedConnection);
    };
    auto server = std::make_unique<http::HttpServer>(context_.pageFolder(), format_, clock_, std::move(label),
                                                     settingsFile_.httpLimits());
    // All services are attached before start(), so that the first request already finds them.
    server->serveLive(liveStatus_, events_);
    server->serveMetrics([this](const http::HttpCounts& counts) {
        return http::metricsText({liveStatus_, pageHealth_, buildTimes_, events_, ftpHealth_, counts});
    });
    if (logRequests_)
        server->logRequests([this](const std::string& line) { log(LogLevel::Info, "http", line); });
    useSetting(settings_, &LiveSettings::port, [&server](const std::string& text) { server->start(text); });
    // Taken over only after start() has succeeded; if that raises, the local server is destroyed
    // and http_ stays empty.
    http_ = std::move(server);
    observer_.httpLabelChanged("Aktiv");
}

// Under load a text per request would keep the event thread busy with texts nobody can read: the first
// text shows at once, then the latest one at most once per interval, until requests stop.
void Tmain::showHttpLabel() {
    static constexpr std::chrono::milliseconds kLabelInterval{100};
    // With texts at 0, 10 and 50 ms, the first shows at once and the third at 100 ms. At 200 ms
    // nothing is left, no timer is set, and the next text has to post a call again.
    if (const auto text = httpLabel_.take()) {
        observer_.httpLabelChanged(*text);
        QTimer::singleShot(kLabelInterval, this, &Tmain::showHttpLabel);
    }
}

bool Tmain::FormClose() {
    try {
        // Writing comes before stopping the link, so after a failed write the program is still
        // connected and the false result can keep it open.
        settingsFile_.write(settings_);
        link_->stop();  // the program ends: what waits is built at the next start's connect
        return true;
    } catch (const std::exception& e) {
        report("settings", e.what());
        return false;
    }
}

bool Tmain::closeHeadless() {
    try {
        // Unlike FormClose(), this does not write all settings, so edits made to the file during
        // the run are kept.
        settingsFile_.writeOwnChanges();
        link_->stop();  // the program ends: what waits is built at the next start's connect
        return true;
    } catch (const std::exception& e) {
        report("settings", e.what());
        return false;
    }
}

void Tmain::connect_buttonClick() { activateLink(); }

void Tmain::activateLink() { link_->activate(); }

void Tmain::databaseAfterConnect() {
    const StatementsReleasedAfterwards release(session_);
    session_.openLookupQueries();
    link_->SendFrame("KONFIG|PROGRAMM|ZIVEREZUZODI");
    link_->SendFrame("KONFIG|USER|ZIVEREZUZODI");
    const auto began = std::chrono::steady_clock::now();
    pages::makeConnectPages(context_);
    buildEnded(began);
    // Page makers may swallow a lost connection, so the session itself is asked before the uploads
    // are set up.
    raiseIfSessionLost();

    // This is the build thread, so it reads the build's copy of the settings and not settings_.
    const std::int32_t seconds = useSetting(buildSettings_, &LiveSettings::uploadtime, text::StrToInt);
    // The timer takes milliseconds as an int: 2147483 s gives 2147483000 and fits, while 2147484 s
    // would overflow.
    if (seconds < 0 || seconds > std::numeric_limits<int>::max() / 1000) {
        // The literal is split after \xdf because the e that follows would be read as a further
        // hex digit of the escape.
        throw Error("Das Upload-Intervall " + buildSettings_.uploadtime +
                    " liegt au\xdf"
                    "erhalb des g\xfcltigen Bereichs");
    }
    onEventThread([this, seconds] { armUploads(seconds); });
}

void Tmain::armUploads(std::int32_t seconds) {
    ftp_timer_.setInterval(seconds * 1000);
    if (settings_.ftpupload) ftpTimerEnabled_ = true;
    ftpHealth_.setEnabled(settings_.ftpupload);
    // An interval of 0 never fires, as a window timer would not.
    if (ftpTimerEnabled_ && seconds > 0) {
        // Starting a timer that already runs begins its interval anew, so a reconnect puts off the
        // next pass.
        ftp_timer_.start();
    } else {
        ftp_timer_.stop();
    }
    // The first pass runs at once, also with an interval of 0, where the timer itself stays off.
    if (settings_.ftpupload) ftp_timerTimer();
}

void Tmain::ftp_timerTimer() {
    // Repeated on each pass because a reload may have switched uploads on or off since the timer
    // was armed.
    ftpHealth_.setEnabled(settings_.ftpupload);
    uploadPass_.ftp_timerTimer();
}

void Tmain::setDatabaseUser(const std::string& user) { session_.user = user; }

void Tmain::setDatabasePassword(const std::string& password) { session_.password = password; }

void Tmain::setDatabasePath(const std::string& path) { session_.database = path; }

void Tmain::setDatabaseHost(const std::string& host) { session_.host = host; }

void Tmain::openDatabase() {
    // Posted before the attempt, so that the watch knows the database is wanted when the outcome
    // from settle() arrives behind it.
    onEventThread([this] { watch_.want(); });
    try {
        session_.open();
    } catch (const std::exception& e) {
        settle(e.what());  // the after-connect sequence may fail on an open session
        throw;
    }
    settle({});
}

void Tmain::runBuild(const std::function<void()>& build) {
    // A session that the server dropped opens again, with its whole after-connect sequence, so that the
    // pages missed meanwhile are built too.
    if (session_.isLost()) {
        // Opening runs databaseAfterConnect() and so rebuilds the connect pages; the build that
        // was ordered follows after it. If opening fails, the build does not run and the caller
        // gets the exception.
        try {
            session_.open();
        } catch (const std::exception& e) {
            settle(e.what());
            throw;
        }
        settle({});
        setStatusPanel("Verbunden");
    }
    const auto began = std::chrono::steady_clock::now();
    {
        // Declared before the page build and so destroyed after it: the statements are freed only
        // once the page build has ended.
        const StatementsReleasedAfterwards release(session_);
        const pages::PageBuild pageBuild(context_);
        try {
            build();
        } catch (const db::ConnectionLost&) {
            // reported below, like a loss that a page maker swallowed
        }
    }
    buildEnded(began);
    raiseIfSessionLost();
}

void Tmain::buildEnded(std::chrono::steady_clock::time_point began) {
    // The duration is worked out while the call is being made, so waiting for the event thread
    // does not count. The display text is copied here because builds change it on their own
    // thread.
    onEventThread([this, took = std::chrono::steady_clock::now() - began, display = displayOperation_] {
        buildTimes_.observe(took);
        noteDisplay(display);
    });
}

void Tmain::noteDisplay(const std::string& display) {
    if (display.empty()) return;  // no board build has read the option yet
    if (liveStatus_.setDisplay(display, std::chrono::system_clock::now()))
        events_.publishDisplay(liveStatus_.displayJson());
}

void Tmain::raiseIfSessionLost() {
    if (!session_.isLost()) return;
    // The state and the panel are posted before the throw, which tells whoever ordered the build
    // that it failed.
    settle(session_.lossMessage());
    setStatusPanel("Connecting...");
    throw Error(session_.lossMessage());
}

void Tmain::checkDatabase() {
    // Goes on only if the session is really lost; a check that failed for another reason changes
    // nothing. Nothing is thrown here, because no one receives the failure of this work.
    if (session_.checkConnection() || !session_.isLost()) return;
    settle(session_.lossMessage());
    setStatusPanel("Connecting...");
}

void Tmain::reopenDatabase() {
    std::string failure;
    try {
        session_.open();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Covers every outcome: an empty text for success, otherwise the cause. While the session is
    // closed, the event thread logs the cause together with the next try.
    settle(failure);
    if (!session_.isOpen()) return;
    // Reached also when only the after-connect sequence failed. databaseSettled() does not log the
    // cause for an open session, so it is reported separately below.
    setStatusPanel("Verbunden");
    // open, but the after-connect sequence failed
    if (!failure.empty()) onEventThread([this, failure] { report("database", failure); });
}

void Tmain::settle(const std::string& failure) {
    // The view is taken now, on the calling thread, and not when the posted call runs.
    onEventThread([this, view = sessionView(), failure] { databaseSettled(view, failure); });
}

void Tmain::databaseSettled(const SessionView& session, const std::string& failure) {
    // Split after \xf6 because the f that follows is a hex digit and would join the escape.
    static const std::string kOpened =
        "ge\xf6"
        "ffnet";
    // Read before setDatabaseState() changes it; it decides whether the log says that a connection
    // was cut or that none could be opened.
    const bool wasUp = liveStatus_.databaseUp();
    const std::string database = "Datenbank " + session.target;
    if (session.open) {
        setDatabaseState(session, true);
        if (watch_.opened()) log(LogLevel::Info, "database", database + " wieder " + kOpened);
        return;
    }
    setDatabaseState(session, false, failure);
    // The watch gives a delay only if it plans another try; without one no warning is logged.
    if (const auto delay = watch_.closed()) {
        log(LogLevel::Warn, "database",
            database + (wasUp ? " getrennt: " : " nicht " + kOpened + ": ") + failure +
                "; neuer Versuch in " + delayText(*delay));
    }
}

void Tmain::setStatusPanel(const std::string& text) {
    onEventThread([this, text] { observer_.statusPanelChanged(text); });
}

unsigned char Tmain::passwordKey() const {
    // A key of 0 is a valid setting and is used; the default counts only when the file gave none.
    return settingsFile_.passwordKey().value_or(link::kDefaultPasswordKey);
}

void Tmain::alarm() {
    // Each page order below goes through runBuild() and so shares its reopening, timing and loss
    // check.
    runBuild([this] { pages::alarm(context_); });
}

void Tmain::fms(const std::string& callSign) {
    // The call sign can be captured by reference because runBuild() calls the build before it
    // returns; a queued build would need a copy.
    runBuild([this, &callSign] { pages::fms(context_, callSign); });
}

void Tmain::anzeige() {
    runBuild([this] { pages::anzeige(context_); });
}

void Tmain::makeoffene(bool withReportPages) {
    runBuild([this, withReportPages] { pages::makeoffene(context_, withReportPages); });
}

void Tmain::makeeinsatz(const std::string& number) {
    // After a dropped session the connect pages are built first and this operation's page after
    // them.
    runBuild([this, &number] { pages::makeeinsatz(context_, number); });
}

}  // namespace dedar::shell
