#include "db/query.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>

#include "base/error.h"
#include "base/text/integer_text.h"
#include "base/text/same_text.h"
#include "db/connection.h"
#include "db/connection_lost.h"
#include "db/result_cache.h"
#include "db/session.h"
#include "db/statement.h"

namespace dedar::db {

struct Query::Impl {
    Impl(Session& owner, std::string text, std::vector<Param> values, ResultCache* kept)
        : session(&owner), sql(std::move(text)), params(std::move(values)), cache(kept) {}

    Session* session;
    std::string sql;
    std::vector<Param> params;
    ResultCache* cache;
    std::vector<std::pair<std::string, std::string>> filter;

    bool open = false;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    std::vector<std::size_t> visible;  // indexes into rows that pass the filter
    std::size_t position = 0;          // index into visible; visible.size() means no current row

    // Names looked up since the columns came, each with the column it found: the same few names are
    // asked for row after row, and an exact match costs less than comparing without regard to case.
    static constexpr std::size_t kNamesKept = 16;
    mutable std::vector<std::pair<std::string, int>> namesFound;

    int column(std::string_view name) const {
        for (const auto& [known, index] : namesFound)
            if (known == name) return index;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (text::sameText(columns[i], name)) {
                if (namesFound.size() < kNamesKept) namesFound.emplace_back(name, static_cast<int>(i));
                return static_cast<int>(i);
            }
        throw Error("Field '" + std::string(name) + "' not found");
    }

    const Value* current(int column) const {
        if (position >= visible.size()) return nullptr;
        return &rows[visible[position]][static_cast<std::size_t>(column)];
    }

    const FormatSettings& format() const {
        if (!session) throw DatabaseError("The database connection is not open");
        return session->format();
    }

    // One field's wanted text form, its number read once for the whole filter.
    struct Condition {
        std::size_t column;
        const std::string* wanted;
        std::optional<std::int64_t> number;
    };

    // One column's rows by their values, made at the first filter on the column after the rows came, so
    // that a filter set again and again (one per position of a tableau) reads no row. Integer columns
    // compare by number, so that "2" and "02" both pick the row holding 2; other values by text form.
    struct ColumnIndex {
        std::unordered_map<std::int64_t, std::vector<std::size_t>> byNumber;  // Int32 and Int64 values
        std::unordered_map<std::string, std::vector<std::size_t>> byText;     // every other value
    };
    std::map<std::size_t, ColumnIndex> indexes;  // by column

    const ColumnIndex& indexOf(std::size_t column) {
        auto found = indexes.find(column);
        if (found == indexes.end()) {
            ColumnIndex index;
            for (std::size_t row = 0; row < rows.size(); ++row) {
                const Value& value = rows[row][column];
                if (value.kind == ValueKind::Int32 || value.kind == ValueKind::Int64)
                    index.byNumber[value.integer].push_back(row);
                else
                    index.byText[toText(value, format())].push_back(row);
            }
            found = indexes.emplace(column, std::move(index)).first;
        }
        return found->second;
    }

    // The integer whose text form is exactly the text, if any.
    static std::optional<std::int64_t> integerWritten(const std::string& text) {
        std::int64_t integer = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
        if (error != std::errc() || end != text.data() + text.size() || std::to_string(integer) != text)
            return std::nullopt;
        return integer;
    }

    // The rows whose value the condition picks, in order: an integer by the wanted number (by its text
    // form when the wanted text is no number), any other value by the wanted text.
    void rowsOf(const Condition& condition, std::vector<std::size_t>& picked) {
        const ColumnIndex& index = indexOf(condition.column);
        picked.clear();
        const auto integer = condition.number ? condition.number : integerWritten(*condition.wanted);
        if (const auto found = integer ? index.byNumber.find(*integer) : index.byNumber.end();
            found != index.byNumber.end())
            picked = found->second;
        if (const auto found = index.byText.find(*condition.wanted); found != index.byText.end()) {
            picked.insert(picked.end(), found->second.begin(), found->second.end());
            std::ranges::sort(picked);
        }
    }

    std::vector<Condition> conditions;           // of the filter being applied
    std::vector<std::size_t> picked, remaining;  // rows of one condition, rows of all so far

    void applyFilter() {
        conditions.clear();
        for (const auto& [name, wanted] : filter)
            conditions.push_back(
                {static_cast<std::size_t>(column(name)), &wanted, text::parseInteger(wanted)});
        visible.clear();
        if (conditions.empty()) {
            for (std::size_t row = 0; row < rows.size(); ++row) visible.push_back(row);
        } else {
            rowsOf(conditions.front(), visible);
            for (auto condition = conditions.begin() + 1; condition != conditions.end(); ++condition) {
                rowsOf(*condition, picked);
                remaining.clear();
                std::ranges::set_intersection(visible, picked, std::back_inserter(remaining));
                visible.swap(remaining);
            }
        }
        position = 0;
    }

    void run() {
        if (!session) throw DatabaseError("The database connection is not open");
        Session::Connection& connection = session->connection();
        // Kept rows serve only while the connection does, so that a query after a loss fails as ever.
        const ResultSet* kept = cache && connection.attached() ? cache->find(sql, params) : nullptr;
        ResultSet result = kept ? *kept : execute(connection);
        if (cache && !kept) cache->keep(sql, params, result);
        columns = std::move(result.columns);
        rows = std::move(result.rows);
        namesFound.clear();
        indexes.clear();
        open = true;
        try {
            applyFilter();
        } catch (...) {
            forget();
            throw;
        }
    }

    ResultSet execute(Session::Connection& connection) {
        if (connection.watch) connection.watch(Session::LoggedStatement{sql, params});
        try {
            return connection.statements.run(sql, params);
        } catch (const Error& failure) {
            session->noteFailure(failure);
            throw;
        }
    }

    void forget() {
        open = false;
        columns.clear();
        namesFound.clear();
        rows.clear();
        indexes.clear();
        visible.clear();
        position = 0;
    }
};

Query::Query(Session& session, std::string sql, std::vector<Param> params, ResultCache* cache)
    : impl_(std::make_unique<Impl>(session, std::move(sql), std::move(params), cache)) {
    session.connection().queries.push_back(this);
}

Query::~Query() {
    if (impl_->session) std::erase(impl_->session->connection().queries, this);
}

void Query::unbind() {
    impl_->forget();
    impl_->session = nullptr;
}

void Query::open() {
    if (!impl_->open) impl_->run();
}

void Query::close() { impl_->forget(); }

void Query::refresh() {
    if (!impl_->open) throw Error("Cannot perform this operation on a closed dataset");
    impl_->run();
}

bool Query::isOpen() const { return impl_->open; }

void Query::first() { impl_->position = 0; }

void Query::next() {
    if (impl_->position < impl_->visible.size()) ++impl_->position;
}

bool Query::eof() const { return impl_->position >= impl_->visible.size(); }

int Query::recNo() const { return static_cast<int>(impl_->position); }

void Query::moveTo(int row) {
    impl_->position = std::min(static_cast<std::size_t>(std::max(row, 0)), impl_->visible.size());
}

int Query::recordCount() const { return static_cast<int>(impl_->visible.size()); }

bool Query::hasField(std::string_view name) const {
    return std::ranges::any_of(impl_->columns,
                               [name](const std::string& column) { return text::sameText(column, name); });
}

const Value& Query::value(std::string_view name) const { return value(impl_->column(name)); }

const Value& Query::value(int column) const {
    static const Value kNull;
    if (column < 0 || column >= columnCount())
        throw Error("Field index " + std::to_string(column) + " out of range");
    const Value* found = impl_->current(column);
    return found ? *found : kNull;
}

std::string Query::asText(std::string_view name) const { return toText(value(name), impl_->format()); }

std::int64_t Query::asInteger(std::string_view name) const { return toInteger(value(name), impl_->format()); }

int Query::columnCount() const { return static_cast<int>(impl_->columns.size()); }

std::string Query::columnName(int column) const {
    if (column < 0 || column >= columnCount())
        throw Error("Field index " + std::to_string(column) + " out of range");
    return impl_->columns[static_cast<std::size_t>(column)];
}

void Query::setFilter(std::vector<std::pair<std::string, std::string>> fieldEquals) {
    impl_->filter = std::move(fieldEquals);
    if (impl_->open) impl_->applyFilter();
}

void Query::clearFilter() { setFilter({}); }

bool Query::locate(std::string_view column, std::string_view text) {
    const int index = impl_->column(column);
    const FormatSettings& format = impl_->format();
    for (std::size_t i = 0; i < impl_->visible.size(); ++i) {
        const Value& candidate = impl_->rows[impl_->visible[i]][static_cast<std::size_t>(index)];
        if (text::sameText(toText(candidate, format), text)) {
            impl_->position = i;
            return true;
        }
    }
    return false;
}

std::unique_ptr<Query> OpenQuery(Session& session, std::string sql, std::vector<Param> params,
                                 ResultCache* cache) {
    auto query = std::make_unique<Query>(session, std::move(sql), std::move(params), cache);
    query->open();
    return query;
}

std::unique_ptr<Query> OpenQueryFmt(Session& session, std::string_view format,
                                    std::initializer_list<std::int64_t> integers) {
    std::string sql;
    auto next = integers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            sql += format[i];
            continue;
        }
        const char directive = i + 1 < format.size() ? format[++i] : '\0';
        if (directive == '%') {
            sql += '%';
        } else if (directive == 'd' && next != integers.end()) {
            sql += std::to_string(*next++);
        } else {
            throw Error("Format '" + std::string(format) + "' invalid or incompatible with argument");
        }
    }
    return OpenQuery(session, std::move(sql));
}

}  // namespace dedar::db
