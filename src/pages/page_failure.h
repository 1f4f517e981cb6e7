#pragma once

#include <exception>
#include <string>

#include "pages/page_context.h"

namespace dedar::pages {

// Tells the context that the page was not built: a database error failed its query; any other error
// failed the step that the page maker names (its template or its tags).
void pageNotBuilt(PageContext& context, const std::string& page, PageStep otherwise, const std::exception& e);

// Whether the error is the database's refusal or failure, which must never empty a page.
bool isDatabaseError(const std::exception& e);

}  // namespace dedar::pages
