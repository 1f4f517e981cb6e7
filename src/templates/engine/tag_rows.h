#pragma once

#include <map>
#include <optional>
#include <string>

#include "db/session.h"

namespace dedar::templates {

// TABLE and FELDER of a PROTOKOLL_TAGS row, NULL read as empty text.
struct TagRow {
    std::string table;
    std::string felder;
};

// The PROTOKOLL_TAGS rows one build has looked up, each read once. Lives for one build only, so a
// changed tag shows at the next one.
class TagRows {
public:
    // The row whose TAG equals the tag text, delimiters included; none when there is no such row.
    const TagRow* find(db::Session& session, const std::string& tag);

private:
    std::map<std::string, std::optional<TagRow>> rows_;
};

}  // namespace dedar::templates
