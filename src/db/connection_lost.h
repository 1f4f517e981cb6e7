#pragma once

#include <ibase.h>

#include "base/error.h"

namespace dedar::db {

// The server no longer serves the connection: the network failed, the database or server shut down, or
// the database's administrator ended the attachment. Only opening it again helps.
class ConnectionLost : public Error {
public:
    using Error::Error;
};

// Whether a status vector reports a lost connection.
bool reportsConnectionLost(const ISC_STATUS* status);

}  // namespace dedar::db
