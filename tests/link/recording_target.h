#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>

#include "base/work_thread.h"
#include "link/dispatch_target.h"
#include "link/server_link.h"
#include "link/xor_text.h"

namespace dedar::link::testing {

// A DispatchTarget that writes every call into a log, one line each ("fms A 1", "makeoffene 0" ...). A link
// calls it on its build thread: a test on another thread reads the log through lines() and sets the hooks
// before the calls they are for.
class RecordingTarget : public DispatchTarget {
public:
    std::vector<std::string> log;
    std::string displayed;
    // Runs inside openDatabase, as the after-connect sequence would.
    std::function<void()> onOpen;
    // Runs inside alarm and fms, as their page builds would.
    std::function<void()> onBuild;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return log;
    }
    // The last line, "" before the first.
    std::string last() const {
        const std::lock_guard lock(mutex_);
        return log.empty() ? std::string() : log.back();
    }
    void record(const std::string& line) {
        const std::lock_guard lock(mutex_);
        log.push_back(line);
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        log.clear();
    }

    void setDatabaseUser(const std::string& user) override { record("user " + user); }
    void setDatabasePassword(const std::string& password) override { record("password " + password); }
    void setDatabasePath(const std::string& path) override { record("path " + path); }
    void setDatabaseHost(const std::string& dbHost) override { record("host " + dbHost); }
    void openDatabase() override {
        record("open");
        if (onOpen) onOpen();
    }
    void setStatusPanel(const std::string& text) override { record("status " + text); }
    unsigned char passwordKey() const override { return kDefaultPasswordKey; }
    const std::string& displayOperation() const override { return displayed; }

    void alarm() override {
        record("alarm");
        if (onBuild) onBuild();
    }
    void fms(const std::string& callSign) override {
        record("fms " + callSign);
        if (onBuild) onBuild();
    }
    void anzeige() override { record("anzeige"); }
    void makeoffene(bool withReportPages) override {
        record(withReportPages ? "makeoffene 1" : "makeoffene 0");
    }
    void makeeinsatz(const std::string& number) override { record("makeeinsatz " + number); }

private:
    mutable std::mutex mutex_;
};

// The link's dispatches on a thread of their own, their ends back on the test's event thread. Declared
// after the target and before the link, so that it ends after the link and before the target.
class BuildThread {
public:
    DispatchRunner runner() {
        return [this](std::function<void()> dispatch, WorkThread::Done done) {
            thread_.run(std::move(dispatch), std::move(done));
        };
    }

private:
    QObject home_;  // its posted calls go with it
    WorkThread thread_{[this](std::function<void()> call) {
        QMetaObject::invokeMethod(&home_, std::move(call), Qt::QueuedConnection);
    }};
};

}  // namespace dedar::link::testing
