#pragma once

#include "pages/page_context.h"

namespace dedar::pages {

// The pages of the after-connect sequence as one build: every tableau page and the alarm page, both
// operation lists with every report page, the board page.
void makeConnectPages(PageContext& context);

}  // namespace dedar::pages
