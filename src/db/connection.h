#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"
#include "db/connection_lost.h"
#include "db/fbclient_loader.h"
#include "db/session.h"
#include "db/statement_cache.h"

namespace dedar::db {

// The handles behind a session. The client library is loaded at the first open and kept for the
// session's life; the handles are zero while the session is closed.
struct Session::Connection {
    std::unique_ptr<FbClient> client;
    isc_db_handle database = 0;
    isc_tr_handle transaction = 0;
    StatementCache statements{*this};  // emptied before the connection detaches
    std::vector<Query*> queries;       // every query bound to the session, open or not
    long long statementsRun = 0;
    std::function<void(const Session::LoggedStatement&)> watch;

    bool attached() const { return database != 0; }
    FbClient& api() {
        if (!attached()) throw DatabaseError("The database connection is not open");
        return *client;
    }
};

}  // namespace dedar::db
