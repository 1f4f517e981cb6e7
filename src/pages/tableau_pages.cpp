#include "pages/tableau_pages.h"

#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text/date_format.h"
#include "base/text/integer_text.h"
#include "db/query.h"
#include "db/value.h"
#include "pages/alarm_page.h"
#include "pages/page_build.h"
#include "pages/page_failure.h"
#include "pages/page_file.h"
#include "pages/page_text.h"
#include "templates/placeholders.h"

namespace dedar::pages {

namespace {

constexpr std::string_view kNbsp = "&nbsp;";

std::string orNbsp(std::string text) {
    if (text.empty()) return std::string(kNbsp);
    return text;
}

int asInt(const db::Query& query, std::string_view field) { return static_cast<int>(query.asInteger(field)); }

// The placeholders of the vehicle cell, in the order the placeholder rule takes them, each with its value
// from the vehicle's row.
struct VehicleField {
    std::string_view key;
    std::string (*value)(PageContext& context, BuildMemo& memo, const db::Query& vehicle);
};

const std::array<VehicleField, 6> kVehicleFields{{
    {"%%Rufname%%",
     [](PageContext&, BuildMemo&, const db::Query& vehicle) { return orNbsp(vehicle.asText("RUFNAME")); }},
    {"%%Status%%",
     [](PageContext&, BuildMemo&, const db::Query& vehicle) { return orNbsp(vehicle.asText("STATUS")); }},
    {"%%Statuszeit%%",
     [](PageContext& context, BuildMemo&, const db::Query& vehicle) {
         const db::Value& time = vehicle.value("UHRZEIT");
         return time.isNull() ? std::string(kNbsp) : text::longTime(time.dateTime, context.format);
     }},
    {"%%Einsatz%%",
     [](PageContext&, BuildMemo&, const db::Query& vehicle) { return orNbsp(vehicle.asText("EINSATZ")); }},
    {"%%Statusfarbe%%",
     [](PageContext& context, BuildMemo& memo, const db::Query& vehicle) {
         const std::string option = "STATUS" + vehicle.asText("STATUS") + "FARBE";
         return templates::ColorToHtml(text::StrToInt(memo.option(context.session, option)));
     }},
    {"%%Typ%%",
     [](PageContext&, BuildMemo&, const db::Query& vehicle) { return orNbsp(vehicle.asText("TYP")); }},
}};

// The vehicle cell from the vehicle's row, the query standing on it (or on no row: no vehicle), with the
// template "kfz.txt" at that path. Runs inside a build, whose memo holds the template and the status
// colours.
std::string vehicleCell(PageContext& context, const std::filesystem::path& kfz, const db::Query& vehicle) {
    BuildMemo& memo = *context.build;
    // The placeholder rule would keep a line whose value fails; a vehicle cell is dropped whole.
    bool failed = false;
    std::string cell = templates::fillLines(
        memo.templateLines(kfz), kVehicleFields.size(),
        [](std::size_t field) { return kVehicleFields[field].key; },
        [&](std::size_t field) {
            try {
                return kVehicleFields[field].value(context, memo, vehicle);
            } catch (...) {
                failed = true;
                throw;
            }
        });
    if (failed) return {};
    return cell;
}

// The vehicles of every position of one tableau, read with one query in place of one per position. The
// join keeps makefz's condition, the position's call sign cast as makefz's parameter is, and adds an
// equality, which a call sign without wildcards needs anyway and which lets the server hash the join
// instead of scanning EINSATZMITTEL once per position. It also returns each pattern as the server used
// it, byte for byte, when it has at most 255 bytes (else NULL): a column as wide as the cast
// would make every row of the answer 32 KB long, which took most of the query's time. A call sign is left
// to makefz's own query wherever the join cannot stand for it byte for byte: when it holds a wildcard, when
// it does not come back as a pattern (no vehicle, a longer pattern, a CHAR column's padding, a position
// changed meanwhile), or when it matches vehicles whose rows differ, since makefz then shows whichever the
// server returns first.
class TableauVehicles {
public:
    TableauVehicles(PageContext& context, const std::string& id)
        : context_(context), kfz_(context.programFolder / "kfz.txt") {
        if (context.vehicleLookup != VehicleLookup::PerTableau) return;
        try {
            rows_ = db::OpenQuery(
                context.session,
                "SELECT EINSATZMITTEL.*, CAST(EINSATZMITTEL.ZEITSTEMPEL AS TIME) AS UHRZEIT, "
                "IIF(OCTET_LENGTH(CAST(TABLEAUS_EM.RUFNAME AS VARCHAR(32765))) <= 255, "
                "CAST(CAST(TABLEAUS_EM.RUFNAME AS VARCHAR(32765)) AS VARCHAR(255)), NULL) "
                "AS POSITION_PATTERN "
                "FROM TABLEAUS_EM JOIN EINSATZMITTEL ON EINSATZMITTEL.RUFNAME = TABLEAUS_EM.RUFNAME "
                "AND EINSATZMITTEL.RUFNAME LIKE CAST(TABLEAUS_EM.RUFNAME AS VARCHAR(32765)) "
                "WHERE TABLEAUS_EM.TABLEAUID LIKE " DEDAR_TEXT_PARAM,
                {id});
            for (; !rows_->eof(); rows_->next()) {
                if (rows_->value("POSITION_PATTERN").isNull()) continue;
                const auto [entry, added] =
                    vehicleRow_.try_emplace(rows_->asText("POSITION_PATTERN"), rows_->recNo());
                if (!added && entry->second != kAmbiguous && !sameRow(entry->second))
                    entry->second = kAmbiguous;
            }
        } catch (const std::exception& e) {
            // A database that fails the read fails the page, which keeps its content. Otherwise every
            // vehicle cell runs makefz's own query, which fails or not as it will.
            if (isDatabaseError(e)) throw;
            rows_.reset();
            vehicleRow_.clear();
        }
    }

    std::string cell(const std::string& callSign) {
        if (callSign.find_first_of("%_") != std::string::npos) return makefz(context_, callSign);
        const auto found = vehicleRow_.find(callSign);
        if (found == vehicleRow_.end() || found->second == kAmbiguous) return makefz(context_, callSign);
        // As in makefz: whatever fails, the template or a value, leaves the cell empty and the page stands.
        try {
            rows_->moveTo(found->second);
            return vehicleCell(context_, kfz_, *rows_);
        } catch (const std::exception&) {
            return {};
        }
    }

private:
    static constexpr int kAmbiguous = -1;

    // Whether the current row holds the same values as the row at that place.
    bool sameRow(int row) {
        const int current = rows_->recNo();
        std::vector<db::Value> values;
        values.reserve(static_cast<std::size_t>(rows_->columnCount()));
        for (int column = 0; column < rows_->columnCount(); ++column) values.push_back(rows_->value(column));
        rows_->moveTo(row);
        bool same = true;
        for (int column = 0; same && column < rows_->columnCount(); ++column)
            same = rows_->value(column) == values[static_cast<std::size_t>(column)];
        rows_->moveTo(current);
        return same;
    }

    PageContext& context_;
    const std::filesystem::path kfz_;
    std::unique_ptr<db::Query> rows_;
    std::unordered_map<std::string, int> vehicleRow_;  // by pattern: its vehicle's row, or kAmbiguous
};

}  // namespace

void maketabl(PageContext& context) {
    if (!context.settings.tableau) return;
    try {
        const auto tableaus = db::OpenQuery(context.session, "SELECT * FROM TABLEAUS");
        for (; !tableaus->eof(); tableaus->next())
            maketableau(context, tableaus->asText("NAME"), tableaus->asText("ID"), asInt(*tableaus, "WIDTH"),
                        asInt(*tableaus, "HEIGHT"));
    } catch (const std::exception& e) {
        // One unreadable list must not keep the alarm page from being built.
        pageNotBuilt(context, "TABLEAUS", PageStep::Query, e);
    }
    alarm(context);
}

void maketableau(PageContext& context, const std::string& name, const std::string& id, int width,
                 int height) {
    if (!context.settings.tableau) return;
    const PageBuild build(context);
    try {
        const auto positions = db::OpenQuery(
            context.session, "SELECT * FROM TABLEAUS_EM WHERE TABLEAUID LIKE " DEDAR_TEXT_PARAM, {id});
        TableauVehicles vehicles(context, id);
        const auto templateContext = context.templateContext();
        const auto& folder = context.programFolder;

        PageText page;
        page.appendLines(templates::maketabtext(templateContext, folder / "tableau_header.txt", name));
        for (int column = 1; column <= width; ++column) {
            page.appendLines(
                templates::maketabtext(templateContext, folder / "tableau_table_header.txt", name));
            for (int row = 1; row <= height; ++row) {
                positions->setFilter({{"Zeile", std::to_string(row)}, {"SPALTE", std::to_string(column)}});
                const std::string callSign = positions->asText("RUFNAME");
                if (!callSign.empty()) {
                    page.appendLines(vehicles.cell(callSign));
                } else {
                    page.appendLines(templates::maketext(templateContext, positions->asText("TEXT"),
                                                         asInt(*positions, "FARBE_BG"),
                                                         asInt(*positions, "FARBE_FG")));
                }
            }
            page.appendLines("\n</table>\n</td>\n");
        }
        page.appendLines(templates::maketabtext(templateContext, folder / "tableau_footer.txt", name));

        writeAndQueue(context, id + ".html", page);
    } catch (const std::exception& e) {
        // The page keeps its previous content; the next update tries again.
        pageNotBuilt(context, id + ".html", PageStep::Template, e);
    }
}

std::string makefz(PageContext& context, const std::string& callSign) {
    const PageBuild build(context);
    try {
        const auto vehicle = db::OpenQuery(context.session,
                                           "SELECT EINSATZMITTEL.*, CAST(ZEITSTEMPEL AS TIME) AS UHRZEIT "
                                           "FROM EINSATZMITTEL WHERE RUFNAME LIKE " DEDAR_TEXT_PARAM,
                                           {callSign});
        return vehicleCell(context, context.programFolder / "kfz.txt", *vehicle);
    } catch (const std::exception& e) {
        // A cell whose template or value fails is left out; a failed read fails its page.
        if (isDatabaseError(e)) throw;
        return {};
    }
}

void fms(PageContext& context, const std::string& callSign) {
    const auto positions =
        db::OpenQuery(context.session,
                      "SELECT TABLEAUID FROM TABLEAUS_EM WHERE RUFNAME LIKE " DEDAR_TEXT_PARAM, {callSign});
    for (; !positions->eof(); positions->next()) {
        const std::string id = db::toText(positions->value(0), context.format);
        const auto tableau =
            db::OpenQuery(context.session, "SELECT * FROM TABLEAUS WHERE ID LIKE " DEDAR_TEXT_PARAM, {id});
        if (tableau->eof()) continue;
        maketableau(context, tableau->asText("NAME"), tableau->asText("ID"), asInt(*tableau, "WIDTH"),
                    asInt(*tableau, "HEIGHT"));
    }
}

}  // namespace dedar::pages
