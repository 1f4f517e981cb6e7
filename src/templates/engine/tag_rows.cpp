#include "templates/engine/tag_rows.h"

#include "db/query.h"
#include "templates/engine/field_values.h"

namespace dedar::templates {

const TagRow* TagRows::find(db::Session& session, const std::string& tag) {
    auto found = rows_.find(tag);
    if (found == rows_.end()) {
        // Widened so that a tag longer than the column is not found rather than rejected.
        const auto lookup =
            db::OpenQuery(session, "SELECT * FROM PROTOKOLL_TAGS WHERE TAG = " DEDAR_TEXT_PARAM, {tag});
        std::optional<TagRow> row;
        if (!lookup->eof())
            row = TagRow{FieldText(*lookup, "TABLE", "", session.format()),
                         FieldText(*lookup, "FELDER", "", session.format())};
        found = rows_.emplace(tag, std::move(row)).first;
    }
    return found->second ? &*found->second : nullptr;
}

}  // namespace dedar::templates
