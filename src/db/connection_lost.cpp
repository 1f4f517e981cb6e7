/*
 * Searches a status vector for error codes that mean a lost connection.
 */
#include "db/connection_lost.h"

#include <algorithm>
#include <array>

namespace dedar::db {
namespace {

constexpr std::array kLostConnection{
    isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost,
    isc_att_shutdown,  isc_shutdown,     isc_shutinprog,    isc_bad_db_handle,
};

}  // namespace

bool reportsConnectionLost(const ISC_STATUS* status) {
    for (const ISC_STATUS* item = status; *item != isc_arg_end;) {
        const ISC_STATUS type = *item++;
        // Only the argument after isc_arg_gds is an error code, so other numbers and pointers are
        // not compared. The walk goes on to the end because a matching code may follow a different
        // one.
        if (type == isc_arg_gds && std::ranges::find(kLostConnection, *item) != kLostConnection.end())
            return true;
        item += type == isc_arg_cstring ? 2 : 1;  // a counted string takes its length and its pointer
    }
    return false;
}

}  // namespace dedar::db
