#pragma once

#include <string>

#include "support/fixture_database.h"

namespace dedar::testing {

// A Firebird user of the test's own, allowed to read every table of one fixture database, so that a test
// can lock it out without touching the user that other tests share. Dropped on destruction.
class FixtureUser {
public:
    explicit FixtureUser(const FixtureDatabase& database);
    ~FixtureUser();
    FixtureUser(const FixtureUser&) = delete;
    FixtureUser& operator=(const FixtureUser&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

    // An inactive user's logins are refused; attachments made before stay.
    void setActive(bool active) const;
    // Ends the user's attachments to the database; the server answers their next request with
    // "connection shutdown".
    void endAttachments() const;

private:
    const FixtureDatabase& database_;
    std::string name_;
    std::string password_;
};

}  // namespace dedar::testing
