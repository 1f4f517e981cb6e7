#pragma once

namespace dedar {

// The program's version, as the window's status bar and the live status show it.
inline constexpr const char* kVersion = "2.1.3";

}  // namespace dedar
