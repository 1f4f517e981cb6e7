#include "base/platform/shared_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace dedar::platform {

#ifdef _WIN32
void* loadSharedLibrary(const std::string& name) {
    return reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
}
void* symbolOf(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void unloadSharedLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* loadSharedLibrary(const std::string& name) { return dlopen(name.c_str(), RTLD_NOW | RTLD_NODELETE); }
void* symbolOf(void* library, const char* name) { return dlsym(library, name); }
void unloadSharedLibrary(void* library) { dlclose(library); }
#endif

}  // namespace dedar::platform
