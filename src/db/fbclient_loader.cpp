/*
 * Loads the Firebird client library at run time and turns its status vectors into exceptions. The
 * constructor takes the first name that loads and resolves the functions in
 * DEDAR_FBCLIENT_FUNCTIONS from it, or throws, so a constructed object has them all. check then
 * translates the status that a call left behind.
 */
#include "db/fbclient_loader.h"

#include <type_traits>

#include "base/error.h"
#include "base/platform/shared_library.h"
#include "db/connection_lost.h"

namespace dedar::db {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

std::vector<std::string> FbClient::libraryNames() {
#ifdef _WIN32
    return {"fbclient21.dll", "fbclient.dll"};
#else
    return {"libfbclient.so.2", "libfbclient.so"};
#endif
}

FbClient::FbClient(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        handle_ = platform::loadSharedLibrary(name);
        if (handle_) {
            libraryName_ = name;
            break;
        }
    }
    if (!handle_) throw Error("None of the dynamic libraries can be found: " + joined(names));

    auto resolve = [this](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(platform::symbolOf(handle_, name));
        if (!function) {
            // The destructor does not run for an object whose constructor throws, so the library
            // is released here.
            platform::unloadSharedLibrary(handle_);
            throw Error("The function " + std::string(name) + " is missing in " + libraryName_);
        }
    };
#define DEDAR_FBCLIENT_RESOLVE(name) resolve(name, #name);
    DEDAR_FBCLIENT_FUNCTIONS(DEDAR_FBCLIENT_RESOLVE)
#undef DEDAR_FBCLIENT_RESOLVE
}

FbClient::~FbClient() { platform::unloadSharedLibrary(handle_); }

void FbClient::check(const ISC_STATUS* status) const {
    if (status[0] != 1 || status[1] == 0) return;
    std::string message;
    char line[1024];
    // fb_interpret moves the pointer it is given forward, so it gets a copy and status still
    // points to the start for reportsConnectionLost.
    const ISC_STATUS* cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    if (message.empty()) message = "Database error " + std::to_string(status[1]);
    // ConnectionLost is a DatabaseError, so a handler for the base type catches both.
    if (reportsConnectionLost(status)) throw ConnectionLost(message);
    throw DatabaseError(message);
}

}  // namespace dedar::db
