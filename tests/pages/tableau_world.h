#pragma once

#include <string>
#include <vector>

#include "base/text/line_list.h"
#include "support/fixture_database.h"
#include "support/page_world.h"

namespace dedar::testing {

// An expected page of tests/fixtures/pages/tableau, as bytes.
inline std::string expectedPage(const std::string& name) {
    return text::loadFile(fixturePath("pages/tableau") / name);
}

// The tableau and alarm pages' world: the templates of tests/fixtures/templates/tableau and a clock that
// stands at 05.03.2024 14:07:09.
class TableauWorld : public PageWorld {
public:
    explicit TableauWorld(const std::vector<std::string>& sqlFiles)
        : PageWorld(sqlFiles, "tableau", DateTime{2024, 3, 5, 14, 7, 9}) {}
};

}  // namespace dedar::testing
