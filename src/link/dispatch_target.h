#pragma once

#include <string>

namespace dedar::link {

// The database account and place that the dispatch server's configuration messages give.
class DatabaseAccount {
public:
    virtual ~DatabaseAccount() = default;

    virtual void setDatabaseUser(const std::string& user) = 0;
    virtual void setDatabasePassword(const std::string& password) = 0;
    virtual void setDatabasePath(const std::string& path) = 0;
    virtual void setDatabaseHost(const std::string& host) = 0;
    // The key that unscrambles the password.
    virtual unsigned char passwordKey() const = 0;
    // Opens the session (running the after-connect sequence when newly opened).
    virtual void openDatabase() = 0;
};

// The page builds that the dispatch server's update messages ask for.
class PageBuilds {
public:
    virtual ~PageBuilds() = default;

    // The operation that the board page shows.
    virtual const std::string& displayOperation() const = 0;
    virtual void alarm() = 0;
    virtual void fms(const std::string& callSign) = 0;
    virtual void anzeige() = 0;
    virtual void makeoffene(bool withReportPages) = 0;
    virtual void makeeinsatz(const std::string& number) = 0;
};

// What the dispatch of server messages acts on, the status panel beside the two above; implemented by
// Tmain.
class DispatchTarget : public DatabaseAccount, public PageBuilds {
public:
    virtual void setStatusPanel(const std::string& text) = 0;
};

}  // namespace dedar::link
