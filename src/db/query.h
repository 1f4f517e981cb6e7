#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/value.h"

namespace dedar::db {

class ResultCache;
class Session;

// A value from outside bound to a "?" of a statement.
using Param = std::variant<std::string, std::int64_t>;

// A text parameter compared with a column: the server gives a bare "?" the column's length and raises on
// a longer value, where a quoted literal would simply not match. This placeholder keeps the literal's
// behaviour (LIKE wildcards included).
#define DEDAR_TEXT_PARAM "CAST(? AS VARCHAR(32765))"

// A read-only query on the session's connection. Opening runs the statement and fetches every row
// into memory, so record count, filter, locate and refresh work on what the server returned then.
// With a result cache, a statement that the cache holds rows of is not run again: its rows are taken
// from there, and the rows of one that runs are kept there.
class Query {
public:
    Query(Session& session, std::string sql, std::vector<Param> params = {}, ResultCache* cache = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void open();   // runs the statement; positions on the first (visible) row
    void close();  // forgets the rows; closing a closed query does nothing
    // Runs the statement again, keeping the filter, and moves to the first row; raises when closed.
    void refresh();
    bool isOpen() const;

    void first();
    void next();
    bool eof() const;  // true when no row is current
    // The current row's place among the visible rows (recordCount() when there is none); moveTo goes
    // back to such a place.
    int recNo() const;
    void moveTo(int row);
    int recordCount() const;  // visible rows (the filter applied)

    // Fields are found by name without regard to case; a missing field raises
    // "Field '<name>' not found". With no current row every field reads as NULL. A value read stays valid
    // until the query moves, runs again or closes.
    bool hasField(std::string_view name) const;
    const Value& value(std::string_view name) const;
    const Value& value(int column) const;
    std::string asText(std::string_view name) const;      // empty for NULL or no row
    std::int64_t asInteger(std::string_view name) const;  // 0 for NULL or no row; raises when not a number
    int columnCount() const;
    std::string columnName(int column) const;

    // In-memory filter: only rows whose named fields have exactly these text forms stay visible
    // (so Zeile='2' matches the integer 2). Setting it moves to the first visible row.
    void setFilter(std::vector<std::pair<std::string, std::string>> fieldEquals);
    void clearFilter();

    // Moves to the first visible row whose column's text equals the text without regard to case.
    bool locate(std::string_view column, std::string_view text);

private:
    friend class Session;
    void unbind();  // the session goes away before the query

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates a query on the session, opens it and positions it on its first row.
std::unique_ptr<Query> OpenQuery(Session& session, std::string sql, std::vector<Param> params = {},
                                 ResultCache* cache = nullptr);

// As OpenQuery, the SQL formed from a format whose "%d" directives take the integers in order.
// Only integers are formatted into SQL; every text from outside goes in as a bound parameter.
std::unique_ptr<Query> OpenQueryFmt(Session& session, std::string_view format,
                                    std::initializer_list<std::int64_t> integers);

}  // namespace dedar::db
