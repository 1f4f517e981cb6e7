#include "db/fbclient_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <type_traits>

#include "base/error.h"
#include "db/connection_lost.h"

namespace dedar::db {
namespace {

#ifdef _WIN32
void* loadLibrary(const std::string& name) { return reinterpret_cast<void*>(LoadLibraryA(name.c_str())); }
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void unloadLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
// RTLD_NODELETE: the client registers exit handlers and threads that must outlive our handle.
void* loadLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_NODELETE); }
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void unloadLibrary(void* handle) { dlclose(handle); }
#endif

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
        handle_ = loadLibrary(name);
        if (handle_) {
            libraryName_ = name;
            break;
        }
    }
    if (!handle_) throw Error("None of the dynamic libraries can be found: " + joined(names));

    auto resolve = [this](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(findSymbol(handle_, name));
        if (!function) {
            unloadLibrary(handle_);
            throw Error("The function " + std::string(name) + " is missing in " + libraryName_);
        }
    };
#define DEDAR_FBCLIENT_RESOLVE(name) resolve(name, #name);
    DEDAR_FBCLIENT_FUNCTIONS(DEDAR_FBCLIENT_RESOLVE)
#undef DEDAR_FBCLIENT_RESOLVE
}

FbClient::~FbClient() { unloadLibrary(handle_); }

void FbClient::check(const ISC_STATUS* status) const {
    if (status[0] != 1 || status[1] == 0) return;
    std::string message;
    char line[1024];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    if (message.empty()) message = "Database error " + std::to_string(status[1]);
    if (reportsConnectionLost(status)) throw ConnectionLost(message);
    throw Error(message);
}

}  // namespace dedar::db
