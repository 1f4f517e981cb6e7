#pragma once

#include <filesystem>

namespace dedar::platform {

// The folder for the user's own settings: $XDG_CONFIG_HOME when it is an absolute path, else .config in
// the home folder ($HOME, else the password database's entry). Raises dedar::Error when there is no home.
std::filesystem::path userConfigFolder();

}  // namespace dedar::platform
