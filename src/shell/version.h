#pragma once

namespace dedar::shell {

// The program's version, as the window's status bar and --version show it.
inline constexpr const char* kVersion = "2.1.3";

// The application title: the caption of every error box.
inline constexpr const char* kApplicationTitle = "ZERU Dedar";

}  // namespace dedar::shell
