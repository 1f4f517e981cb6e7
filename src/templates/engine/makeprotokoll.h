#pragma once

#include <filesystem>
#include <string>

#include "base/format_settings.h"
#include "db/session.h"
#include "templates/engine/protocol_memo.h"

namespace dedar::templates {

// The entry to the protocol tag engine: expands the operation template (a bare file name in the program
// folder) for the operation whose number the text gives. Raises every error unchanged. With the build's
// memo, tag rows and templates are read through it, once for the whole build.
std::string makeprotokoll(db::Session& session, const std::filesystem::path& programFolder,
                          const std::string& templateFileName, const std::string& numberText,
                          ProtocolMemo* memo = nullptr);

}  // namespace dedar::templates
