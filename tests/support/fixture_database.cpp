#include "support/fixture_database.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/session.h"
#include "support/source_tree.h"
#include "support/temp_folder.h"

extern char** environ;

namespace dedar::testing {

std::string firebirdPort() {
    const char* port = std::getenv("DEDAR_FB_PORT");
    return port && *port ? port : "3050";
}

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw Error(std::string(name) +
                    " is not set: run the tests with scripts/test.sh, which starts the Firebird test server");
    return value;
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

std::string connectionString(const std::string& path) { return "localhost/" + firebirdPort() + ":" + path; }

// Lets the test user read every table and view, those that a script has just made included.
std::string grantScript() {
    return "COMMIT;\n"
           "SET TERM ^ ;\n"
           "EXECUTE BLOCK AS\n"
           "  DECLARE name VARCHAR(63);\n"
           "BEGIN\n"
           "  FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0\n"
           "    INTO :name DO\n"
           "    EXECUTE STATEMENT 'GRANT SELECT ON \"' || name || '\" TO USER " +
           environment("DEDAR_TEST_FB_USER") +
           "';\n"
           "END^\n"
           "SET TERM ; ^\n"
           "COMMIT;\n";
}

// The null-terminated array of C strings that exec takes.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs a Firebird tool as SYSDBA (the account goes in by environment, not on the command line).
void runTool(std::vector<std::string> arguments) {
    const TempFolder folder;
    const std::string output = (folder.path() / "output.txt").string();
    std::vector<char*> argv = pointers(arguments);

    std::vector<std::string> variables{"ISC_USER=" + environment("DEDAR_FB_SYSDBA_USER"),
                                       "ISC_PASSWORD=" + environment("DEDAR_FB_SYSDBA_PASSWORD")};
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("ISC_USER=") && !variable.starts_with("ISC_PASSWORD="))
            variables.emplace_back(variable);
    }
    std::vector<char*> envp = pointers(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw Error("cannot start " + arguments[0] + " (install firebird3.0-utils)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error(arguments[0] + " failed on " + arguments.back() + ":\n" + folder.read("output.txt"));
}

void runIsql(const std::string& script, const std::string& database) {
    const TempFolder folder;
    std::vector<std::string> arguments{
        "isql-fb", "-q", "-b", "-ch", "UTF8", "-i", folder.write("script.sql", script).string()};
    if (!database.empty()) arguments.push_back(database);
    runTool(std::move(arguments));
}

std::string uniqueName(const std::string& prefix) {
    std::random_device random;
    const auto tag = (static_cast<unsigned long long>(random()) << 32) | random();
    return environment("DEDAR_TEST_FB_DIR") + "/" + prefix + "-" + std::to_string(getpid()) + "-" +
           std::to_string(tag) + ".fdb";
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("fixture SQL file not found: " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The scripts place their rows around the server's current date: a template built on another day would
// hold that day's "today", so a run that goes past midnight builds its templates again.
std::string localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// FNV-1a, to name a template after everything that went into it.
std::string fingerprint(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void buildDatabase(const std::string& path, const std::string& characterSet, const std::string& script) {
    const std::string database = connectionString(path);
    runIsql("CREATE DATABASE " + quoted(database) + " PAGE_SIZE 8192 DEFAULT CHARACTER SET " + characterSet +
                ";\n",
            "");
    try {
        // Without forced writes a DDL commit costs no disk flush; a test database needs no durability.
        runTool({"gfix", "-write", "async", database});
        runIsql(script, database);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace

std::filesystem::path fixturePath(const std::string& relative) {
    return sourceTree() / "tests" / "fixtures" / relative;
}

// Building a database takes a second or more, copying one a few milliseconds: each set of scripts is
// built once into a template that the server no longer holds open, and every fixture is a copy of it.
FixtureDatabase::FixtureDatabase(const std::vector<std::string>& sqlFiles, const std::string& characterSet) {
    const auto folder = fixturePath("sql");
    std::string script;
    std::string contents = localDate() + '\n' + characterSet + '\n';
    std::vector<std::string> files{"schema.sql"};
    files.insert(files.end(), sqlFiles.begin(), sqlFiles.end());
    for (const auto& file : files) {
        const auto path = folder / file;
        contents += file + '\n' + fileBytes(path) + '\n';
        script += "INPUT " + quoted(path.string()) + ";\nCOMMIT;\n";
    }
    script += grantScript();

    const std::string templatePath =
        environment("DEDAR_TEST_FB_DIR") + "/template-" + fingerprint(contents + script) + ".fdb";
    if (!std::filesystem::exists(templatePath)) {
        const std::string building = uniqueName("building");
        buildDatabase(building, characterSet, script);
        std::filesystem::rename(building, templatePath);  // atomic: a racing build just replaces it
    }

    path_ = uniqueName("fixture");
    std::filesystem::copy_file(templatePath, path_);
    // The server must be able to write the copy: give it the template's owner, or failing that to all.
    struct stat owner {};
    if (::stat(templatePath.c_str(), &owner) != 0 ||
        ::chown(path_.c_str(), owner.st_uid, owner.st_gid) != 0) {
        using std::filesystem::perms;
        std::filesystem::permissions(path_, perms::owner_read | perms::owner_write | perms::group_read |
                                                perms::group_write | perms::others_read |
                                                perms::others_write);
    }
}

// The file goes; a session a test left open keeps the server's handle on it until it detaches.
FixtureDatabase::~FixtureDatabase() {
    std::error_code error;
    std::filesystem::remove(path_, error);
    if (error) std::cerr << "cannot remove the fixture database " << path_ << ": " << error.message() << '\n';
}

std::string FixtureDatabase::user() const { return environment("DEDAR_TEST_FB_USER"); }

std::string FixtureDatabase::password() const { return environment("DEDAR_TEST_FB_PASSWORD"); }

void FixtureDatabase::execute(const std::string& sql) const {
    runIsql(sql + "\n" + grantScript(), connectionString(path_));
}

void FixtureDatabase::addOperations(int count) const {
    execute(
        "SET TERM ^ ;\n"
        "EXECUTE BLOCK AS\n"
        "  DECLARE i INTEGER = 0;\n"
        "BEGIN\n"
        "  WHILE (i < " +
        std::to_string(count) +
        ") DO\n"
        "  BEGIN\n"
        "    INSERT INTO EINSAETZE (EINSATZNUMMER, STATUS, EROEFF, STICHWORT, ORT, ALARMZEIT, EINSATZDATUM,\n"
        "                           ABGESCHLOSSEN)\n"
        "      VALUES (1000 + :i, 'Offen', DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 'Brand', 'Riesa',\n"
        "              CAST(CURRENT_TIMESTAMP AS TIME), CURRENT_DATE, FALSE);\n"
        "    i = i + 1;\n"
        "  END\n"
        "END^\n"
        "SET TERM ; ^\n");
}

void FixtureDatabase::setReadable(const std::string& table, bool readable) const {
    runIsql(
        (readable ? "GRANT SELECT ON " + table + " TO USER " : "REVOKE SELECT ON " + table + " FROM USER ") +
            user() + ";\nCOMMIT;\n",
        connectionString(path_));
}

void FixtureDatabase::endAttachments() const {
    runIsql(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"
        " AND MON$USER = UPPER(" +
            quoted(user()) + ") AND MON$ATTACHMENT_NAME = " + quoted(path_) + ";\nCOMMIT;\n",
        connectionString(path_));
}

void FixtureDatabase::configure(db::Session& session) const {
    session.host = host();
    session.database = path_;
    session.user = user();
    session.password = password();
}

}  // namespace dedar::testing
