#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/query.h"
#include "db/statement.h"

namespace dedar::db {

// The rows of the statements run for one piece of work (a page build), by statement text and parameters,
// so that a statement run again with the same parameters is answered from the rows it gave the first
// time. It holds what the server returned then: it lives for that piece of work only, so that the next
// one reads afresh. A statement that failed is not kept.
class ResultCache {
public:
    // The rows kept for the statement with these parameters, or none.
    const ResultSet* find(const std::string& sql, const std::vector<Param>& params) const;
    void keep(const std::string& sql, const std::vector<Param>& params, ResultSet rows);

private:
    std::map<std::pair<std::string, std::vector<Param>>, ResultSet> results_;
};

}  // namespace dedar::db
