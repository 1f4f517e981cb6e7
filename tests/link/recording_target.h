#pragma once

#include <functional>
#include <string>
#include <vector>

#include "link/dispatch_target.h"
#include "link/xor_text.h"

namespace dedar::link::testing {

// A DispatchTarget that writes every call into a log, one line each ("fms A 1", "makeoffene 0" ...).
class RecordingTarget : public DispatchTarget {
public:
    std::vector<std::string> log;
    std::string displayed;
    // Runs inside openDatabase, as the after-connect sequence would.
    std::function<void()> onOpen;
    // Runs inside alarm and fms, as their page builds would.
    std::function<void()> onBuild;

    void setDatabaseUser(const std::string& user) override { log.push_back("user " + user); }
    void setDatabasePassword(const std::string& password) override { log.push_back("password " + password); }
    void setDatabasePath(const std::string& path) override { log.push_back("path " + path); }
    void setDatabaseHost(const std::string& dbHost) override { log.push_back("host " + dbHost); }
    void openDatabase() override {
        log.push_back("open");
        if (onOpen) onOpen();
    }
    void setStatusPanel(const std::string& text) override { log.push_back("status " + text); }
    unsigned char passwordKey() const override { return kDefaultPasswordKey; }
    const std::string& displayOperation() const override { return displayed; }

    void alarm() override {
        log.push_back("alarm");
        if (onBuild) onBuild();
    }
    void fms(const std::string& callSign) override {
        log.push_back("fms " + callSign);
        if (onBuild) onBuild();
    }
    void anzeige() override { log.push_back("anzeige"); }
    void makeoffene(bool withReportPages) override {
        log.push_back(withReportPages ? "makeoffene 1" : "makeoffene 0");
    }
    void makeeinsatz(const std::string& number) override { log.push_back("makeeinsatz " + number); }
};

}  // namespace dedar::link::testing
