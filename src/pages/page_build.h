#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/text/line_list.h"
#include "pages/page_context.h"
#include "templates/engine/protocol_memo.h"

namespace dedar::pages {

// What one build (the pages of one message from the dispatch server, or of the after-connect sequence)
// reads once, on the ground that the data do not change while it runs. Nothing of it outlives the build.
struct BuildMemo {
    templates::ProtocolMemo protocol;
    std::set<std::string> reportPages;  // report pages written, by file name

    // The template's lines, read at the first use; raises as reading it does.
    const text::LineList& templateLines(const std::filesystem::path& file);
    // getoption with an empty default, looked up at the first use.
    const std::string& option(db::Session& session, const std::string& name);

private:
    std::map<std::string, text::LineList, std::less<>> templates_;  // by the file's path
    std::map<std::string, std::string> options_;
};

// Opens a build on the context for as long as it lives, unless one is open already: page makers called
// inside a build share its memo, a page maker called on its own gets a build of its own.
class PageBuild {
public:
    explicit PageBuild(PageContext& context);
    ~PageBuild();
    PageBuild(const PageBuild&) = delete;
    PageBuild& operator=(const PageBuild&) = delete;

    BuildMemo& memo() { return *context_.build; }

private:
    PageContext& context_;
    std::unique_ptr<BuildMemo> own_;
};

}  // namespace dedar::pages
