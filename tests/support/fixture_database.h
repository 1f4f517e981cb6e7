#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dedar::db {
class Session;
}

namespace dedar::testing {

// tests/fixtures/<relative> of the source tree.
std::filesystem::path fixturePath(const std::string& relative);

// The port of the test server: DEDAR_FB_PORT, 3050 when it is not set.
std::string firebirdPort();

// A fresh database on the test server (127.0.0.1 on firebirdPort(), started by the test command),
// made from tests/fixtures/sql/schema.sql and then the given SQL files (paths relative to
// tests/fixtures/sql, UTF-8 scripts stored in the database's default character set), readable by the
// test user. Dropped on destruction.
class FixtureDatabase {
public:
    explicit FixtureDatabase(const std::vector<std::string>& sqlFiles = {},
                             const std::string& characterSet = "WIN1252");
    ~FixtureDatabase();
    FixtureDatabase(const FixtureDatabase&) = delete;
    FixtureDatabase& operator=(const FixtureDatabase&) = delete;

    std::string host() const { return "127.0.0.1"; }
    const std::string& path() const { return path_; }
    std::string user() const;  // the test user (not SYSDBA)
    std::string password() const;

    // Runs statements (UTF-8 text, each ended by ";") as SYSDBA, to change data inside a test. Tables
    // they create become readable by the test user too.
    void execute(const std::string& sql) const;

    // Adds open operations of the last hour, numbered from 1000 up, each with a report page to build: enough
    // of them make a build that lasts.
    void addOperations(int count) const;

    // Gives the test user the right to read the table, or takes it away, as SYSDBA. Rights are taken at the
    // attachment: the test user's next attachment has them.
    void setReadable(const std::string& table, bool readable) const;

    // Ends the test user's attachments to this database, as its administrator can; the server answers
    // their next request with "connection shutdown". Attachments to other databases stay.
    void endAttachments() const;

    // Sets host, database, user and password of a session to this database.
    void configure(db::Session& session) const;

private:
    std::string path_;
};

}  // namespace dedar::testing
