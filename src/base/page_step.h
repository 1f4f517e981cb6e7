#pragma once

namespace dedar {

// Where a page's build failed: reading a template, expanding a tag, a database query, writing its file.
// Here so that the pages that fail and the health report that names them need not know each other.
enum class PageStep { Template, Tag, Query, Write };

}  // namespace dedar
