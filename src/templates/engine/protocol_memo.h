#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "db/result_cache.h"
#include "db/session.h"
#include "templates/engine/field_options.h"

namespace dedar::templates {

// TABLE and FELDER of a PROTOKOLL_TAGS row, NULL read as empty text.
struct TagRow {
    std::string table;
    std::string felder;
    bool selects = false;  // TABLE, turned to upper case, holds "SELECT": it is the tag's query
};

// What the tag engine reads during one build, each read once: the PROTOKOLL_TAGS rows it looks up, the
// operation templates and the rows of its statements (an operation's row, the tags' own queries); and
// the field placeholders it has split, each split once. Lives for one build only, so that a change
// shows at the next one.
class ProtocolMemo {
public:
    // Where the engine's statements keep their rows.
    db::ResultCache& results() { return results_; }
    // The row whose TAG equals the tag text, delimiters included; none when there is no such row.
    const TagRow* tag(db::Session& session, const std::string& tag);
    // The template's text, every line ended by CR LF; raises as reading it does.
    const std::string& templateText(const std::filesystem::path& file);
    // parseFieldPlaceholder's result; raises as it does.
    const FieldPlaceholder& fieldPlaceholder(const std::string& placeholder);

private:
    std::unordered_map<std::string, std::optional<TagRow>> tags_;
    std::unordered_map<std::string, std::string> templates_;  // by the file's path
    std::unordered_map<std::string, FieldPlaceholder> placeholders_;
    db::ResultCache results_;
};

}  // namespace dedar::templates
