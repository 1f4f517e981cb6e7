#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format_settings.h"
#include "db/query.h"

namespace dedar::db {

// The one connection to the dispatch database. Host, database, user and password are plain members
// set from the link; assigning them opens nothing. An empty host opens the embedded engine.
class Session {
public:
    explicit Session(const FormatSettings& format);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string host;
    std::string database;
    std::string user;
    std::string password;
    // The dispatch database's server listens on 3050, or on DEDAR_FB_PORT where that names another (a
    // test or demo server beside a system one); tests also reach it through a relay of their own.
    std::uint16_t port;

    // What open() attaches to: "host/port:database", or the bare database for the embedded engine.
    std::string target() const;

    // Runs after every successful open, inside open(); its errors pass out of open() and the session
    // stays open.
    std::function<void()> afterConnect;

    // Opening an open session does nothing (and does not run afterConnect).
    void open();
    // Closes every query bound to the connection (errors ignored), frees the statements kept prepared,
    // then closes the connection.
    void close();
    bool isOpen() const;
    // True from the moment a statement finds the connection gone (ConnectionLost) until the session is
    // opened or closed again. The handles are dropped then, so isOpen() is false and every query refuses.
    bool isLost() const;
    // The server's message for the loss.
    const std::string& lossMessage() const;
    // Asks the server whether it still serves the open connection (one prepare, no rows read). A connection
    // found gone is dropped as at a statement's failure (isLost()); false then, and on a closed session.
    bool checkConnection();
    // Frees the statements kept prepared, so that the tables they read are free for the database's owner
    // (ALTER TABLE waits for them) between two pieces of work. Does nothing on a closed session.
    void releaseStatements();

    const FormatSettings& format() const;

    // The four lookup queries; opened by the after-connect sequence, closed with the session.
    Query& tableau_query();
    Query& optionenquery();
    Query& tagquery();
    Query& protokollquery();
    void openLookupQueries();

    // The option's WERT (NULL gives empty text), or the default when the options query is not open
    // or no row's "Name" equals the name without regard to case.
    std::string getoption(std::string_view name, std::string_view defaultValue);

    // Counts every statement run on this session (for benchmarks).
    long long statementsRun() const;
    // While a watch is given, it hears of every statement about to run on this session, with its
    // parameters (for benchmarks, which replay them, and tests); queries answered from a result cache
    // run none. An empty function stops the watching.
    struct LoggedStatement {
        std::string sql;
        std::vector<Param> params;
    };
    void watchStatements(std::function<void(const LoggedStatement&)> watch);
    // Watches by appending every statement to the log; nullptr stops the logging.
    void logStatements(std::vector<LoggedStatement>* log);

    // Internal: the connection's handles, for Query.
    struct Connection;
    Connection& connection();
    // Internal: a statement failed. When the connection is gone, drops its handles; raises ConnectionLost
    // when the failure itself did not tell.
    void noteFailure(const Error& failure);

private:
    void detach(bool endTransaction);
    void dropLostConnection(const std::string& message);

    std::unique_ptr<Connection> connection_;
    const FormatSettings& format_;
    std::unique_ptr<Query> tableauQuery_, optionenQuery_, tagQuery_, protokollQuery_;
    bool lost_ = false;
    std::string lossMessage_;
};

}  // namespace dedar::db
