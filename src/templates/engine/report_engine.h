#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/query.h"
#include "db/session.h"
#include "templates/engine/protocol_memo.h"

namespace dedar::templates {

// Expands an operation template for one operation through the tags stored in PROTOKOLL_TAGS. Lives for
// one template; every query it opens is released before the call that opened it returns.
// Tag rows, templates and the rows of its statements come from the build's memo when one is given, else
// from a memo of its own.
class TReportEngine {
public:
    TReportEngine(db::Session& connection, std::filesystem::path programFolder, ProtocolMemo* memo = nullptr);

    // Reads the template (a bare file name in the program folder), checks that the operation exists and
    // expands the template's tags.
    std::string Generate(const std::string& templateFileName, int number);
    // Replaces "<%EINSATZNUMMER%>" in any case, then every tag of the text.
    std::string ExpandTags(std::string text, int depth);
    // The rendered rows of one tag.
    std::string ResolveTag(const std::string& tag, int depth);
    // The field template rendered against the query's current row.
    std::string FillFields(std::string fieldTemplate, const db::Query& query);

private:
    // The operation's row of EINSAETZE; none when it does not exist.
    std::unique_ptr<db::Query> operationRow();

    int number_ = 0;
    db::Session& connection_;
    std::filesystem::path programFolder_;
    ProtocolMemo ownMemo_;
    ProtocolMemo& memo_;
};

}  // namespace dedar::templates
