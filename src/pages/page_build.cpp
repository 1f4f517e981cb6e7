#include "pages/page_build.h"

namespace dedar::pages {

PageBuild::PageBuild(PageContext& context) : context_(context) {
    if (context_.build) return;
    own_ = std::make_unique<BuildMemo>();
    context_.build = own_.get();
}

PageBuild::~PageBuild() {
    if (own_) context_.build = nullptr;
}

}  // namespace dedar::pages
