#pragma once

#include <ibase.h>

#include <string>
#include <vector>

namespace dedar::db {

// The ISC functions the database layer calls, each resolved from the loaded client library.
#define DEDAR_FBCLIENT_FUNCTIONS(X) \
    X(isc_attach_database)          \
    X(isc_detach_database)          \
    X(isc_start_transaction)        \
    X(isc_commit_transaction)       \
    X(isc_rollback_transaction)     \
    X(isc_dsql_allocate_statement)  \
    X(isc_dsql_prepare)             \
    X(isc_dsql_describe)            \
    X(isc_dsql_describe_bind)       \
    X(isc_dsql_execute)             \
    X(isc_dsql_fetch)               \
    X(isc_dsql_free_statement)      \
    X(isc_open_blob2)               \
    X(isc_get_segment)              \
    X(isc_close_blob)               \
    X(isc_decode_sql_date)          \
    X(isc_decode_sql_time)          \
    X(fb_interpret)

// The Firebird client library, loaded at run time by name. Only this class knows the library names.
// The library stays mapped for the life of the process once loaded (the client keeps threads of its own).
class FbClient {
public:
    // The names tried, in order, for this platform.
    static std::vector<std::string> libraryNames();

    // Loads the first library of the list that loads and resolves every function from it. Raises
    // "None of the dynamic libraries can be found: <names>" when none loads.
    explicit FbClient(const std::vector<std::string>& names = libraryNames());
    ~FbClient();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    const std::string& libraryName() const { return libraryName_; }

    // Raises dedar::Error with the client's message text when the status vector reports an error,
    // ConnectionLost when it reports that the connection is gone.
    void check(const ISC_STATUS* status) const;

#define DEDAR_FBCLIENT_MEMBER(name) decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
    DEDAR_FBCLIENT_FUNCTIONS(DEDAR_FBCLIENT_MEMBER)
#undef DEDAR_FBCLIENT_MEMBER

private:
    void* handle_ = nullptr;
    std::string libraryName_;
};

}  // namespace dedar::db
