#pragma once

#include <ibase.h>

#include "base/error.h"

namespace dedar::db {

// The database refused or failed a request (a right taken away, an attachment dropped, a timeout), as
// against a request that was answered, with no rows or with rows that do not fit.
class DatabaseError : public Error {
public:
    using Error::Error;
};

// The server no longer serves the connection: the network failed, the database or server shut down, or
// the database's administrator ended the attachment. Only opening it again helps.
class ConnectionLost : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Whether a status vector reports a lost connection.
bool reportsConnectionLost(const ISC_STATUS* status);

}  // namespace dedar::db
