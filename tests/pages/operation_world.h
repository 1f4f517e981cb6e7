#pragma once

#include <string>

#include "base/text/line_list.h"
#include "support/fixture_database.h"
#include "support/page_world.h"

namespace dedar::testing {

// An expected page of tests/fixtures/pages/operations, as bytes.
inline std::string expectedOperationPage(const std::string& name) {
    return text::loadFile(fixturePath("pages/operations") / name);
}

// The operation pages' world: the operations fixture database, the templates of
// tests/fixtures/templates/operations and a clock that stands at 05.03.2024 15:30:00.
class OperationWorld : public PageWorld {
public:
    OperationWorld() : PageWorld({"operations.sql"}, "operations", DateTime{2024, 3, 5, 15, 30, 0}) {}
};

}  // namespace dedar::testing
