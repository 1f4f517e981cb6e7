#pragma once

#include <filesystem>
#include <string>

#include "base/format_settings.h"
#include "db/session.h"
#include "templates/engine/tag_rows.h"

namespace dedar::templates {

// The entry to the protocol tag engine: expands the operation template (a bare file name in the program
// folder) for the operation whose number the text gives. Raises every error unchanged. The tag rows of
// the build, when given, are read through and kept for its further calls.
std::string makeprotokoll(db::Session& session, const std::filesystem::path& programFolder,
                          const std::string& templateFileName, const std::string& numberText,
                          TagRows* tags = nullptr);

}  // namespace dedar::templates
