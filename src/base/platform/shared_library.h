#pragma once

#include <string>

namespace dedar::platform {

// A shared library loaded at run time. The library's code stays mapped after the last unload: a library
// may leave exit handlers and threads of its own behind.
void* loadSharedLibrary(const std::string& name);  // nullptr when it cannot be loaded
void* symbolOf(void* library, const char* name);   // nullptr when the library has no such symbol
void unloadSharedLibrary(void* library);

}  // namespace dedar::platform
