#include "pages/page_build.h"

namespace dedar::pages {

const text::LineList& BuildMemo::templateLines(const std::filesystem::path& programFolder,
                                               std::string_view fileName) {
    auto found = templates_.find(fileName);
    if (found == templates_.end())
        found =
            templates_.emplace(fileName, text::splitLines(text::loadFile(programFolder / fileName))).first;
    return found->second;
}

const std::string& BuildMemo::option(db::Session& session, const std::string& name) {
    auto found = options_.find(name);
    if (found == options_.end()) found = options_.emplace(name, session.getoption(name, "")).first;
    return found->second;
}

PageBuild::PageBuild(PageContext& context) : context_(context) {
    if (context_.build) return;
    own_ = std::make_unique<BuildMemo>();
    context_.build = own_.get();
}

PageBuild::~PageBuild() {
    if (own_) context_.build = nullptr;
}

}  // namespace dedar::pages
