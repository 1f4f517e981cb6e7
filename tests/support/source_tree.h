#pragma once

#include <filesystem>

namespace dedar::testing {

// The source tree: DEDAR_SOURCE_DIR, else the tree these helpers were built from (a path that ccache's
// base folder may have made relative to the build folder).
std::filesystem::path sourceTree();

}  // namespace dedar::testing
