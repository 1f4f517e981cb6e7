#include "db/session.h"

#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "db/connection.h"
#include "db/connection_lost.h"
#include "db/statement.h"

namespace dedar::db {
namespace {

// NONE: the server converts nothing, so every text arrives as stored, whatever the database declares.
constexpr const char* kCharacterSet = "NONE";

// The dispatch database's port, 3050, unless DEDAR_FB_PORT names another: the tests' and the demo's
// Firebird server may run beside one on 3050.
std::uint16_t serverPort() {
    const char* port = std::getenv("DEDAR_FB_PORT");
    const std::string_view text = port ? port : "";
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 3050;
    const unsigned long value = std::stoul(std::string(text));
    return value > 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : 3050;
}

void addItem(std::string& block, char item, const std::string& value, const char* what) {
    if (value.size() > 255) throw Error(std::string("The ") + what + " is longer than 255 bytes");
    block += item;
    block += static_cast<char>(value.size());
    block += value;
}

}  // namespace

Session::Session(const FormatSettings& format)
    : port(serverPort()),
      connection_(std::make_unique<Connection>()),
      format_(format),
      tableauQuery_(std::make_unique<Query>(*this, "SELECT * FROM TABLEAUS ORDER BY ID")),
      optionenQuery_(std::make_unique<Query>(*this, "SELECT * FROM OPTIONEN")),
      tagQuery_(std::make_unique<Query>(*this, "SELECT * FROM PROTOKOLL_TAGS")),
      protokollQuery_(std::make_unique<Query>(*this, "SELECT * FROM PROTOKOLLE")) {}

Session::~Session() {
    close();
    for (Query* query : connection_->queries) query->unbind();
}

// An empty host leaves the bare path, which the client opens with its embedded engine.
std::string Session::target() const {
    return host.empty() ? database : host + "/" + std::to_string(port) + ":" + database;
}

void Session::open() {
    if (isOpen()) return;
    Connection& connection = *connection_;
    if (!connection.client) connection.client = std::make_unique<FbClient>();
    FbClient& api = *connection.client;

    std::string parameters(1, static_cast<char>(isc_dpb_version1));
    if (!user.empty()) addItem(parameters, isc_dpb_user_name, user, "user name");
    if (!password.empty()) addItem(parameters, isc_dpb_password, password, "password");
    addItem(parameters, isc_dpb_lc_ctype, kCharacterSet, "character set");

    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    api.isc_attach_database(status, 0, target().c_str(), &handle, static_cast<short>(parameters.size()),
                            parameters.data());
    api.check(status);

    // Read committed, record versions, no waiting, read only: each statement sees what is committed
    // when it starts, so the one transaction serves the whole session the way auto-commit would.
    static const char transactionParameters[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                 isc_tpb_rec_version, isc_tpb_nowait};
    isc_tr_handle transaction = 0;
    api.isc_start_transaction(status, &transaction, 1, &handle,
                              static_cast<int>(sizeof transactionParameters), transactionParameters);
    if (status[0] == 1 && status[1] != 0) {
        ISC_STATUS_ARRAY ignored;
        api.isc_detach_database(ignored, &handle);
        api.check(status);
    }
    connection.database = handle;
    connection.transaction = transaction;
    lost_ = false;

    if (afterConnect) afterConnect();
}

void Session::close() {
    lost_ = false;
    detach(true);
}

void Session::detach(bool endTransaction) {
    if (!isOpen()) return;
    Connection& connection = *connection_;
    for (Query* query : connection.queries) {
        try {
            query->close();
        } catch (...) {
            // closing goes on whatever a query says
        }
    }
    // A connection that broke cannot be closed cleanly; the session counts as closed all the same.
    connection.statements.clear();
    FbClient& api = *connection.client;
    ISC_STATUS_ARRAY status;
    if (endTransaction && api.isc_commit_transaction(status, &connection.transaction) != 0)
        api.isc_rollback_transaction(status, &connection.transaction);
    api.isc_detach_database(status, &connection.database);
    connection.transaction = 0;
    connection.database = 0;
}

bool Session::isOpen() const { return connection_->attached(); }

bool Session::isLost() const { return lost_; }

const std::string& Session::lossMessage() const { return lossMessage_; }

void Session::noteFailure(const Error& failure) {
    if (dynamic_cast<const ConnectionLost*>(&failure)) {
        dropLostConnection(failure.what());
        return;
    }
    // A cursor whose close was still on its way when the connection went answers in the loss's place
    // ("Attempt to reopen an open cursor"): the server tells at a fresh statement.
    if (isOpen() && !checkConnection()) throw ConnectionLost(lossMessage_);
}

bool Session::checkConnection() {
    if (!isOpen()) return false;
    try {
        const Statement probe(*connection_, "SELECT 1 FROM RDB$DATABASE");
    } catch (const ConnectionLost& lost) {
        dropLostConnection(lost.what());
        return false;
    } catch (const Error&) {
        // the connection serves; the failure was the statement's own
    }
    return true;
}

void Session::dropLostConnection(const std::string& message) {
    // The server does not answer the end of a transaction on an attachment it has ended.
    detach(false);
    lost_ = true;
    lossMessage_ = message;
}

void Session::releaseStatements() {
    if (isOpen()) connection_->statements.clear();
}

const FormatSettings& Session::format() const { return format_; }

Query& Session::tableau_query() { return *tableauQuery_; }
Query& Session::optionenquery() { return *optionenQuery_; }
Query& Session::tagquery() { return *tagQuery_; }
Query& Session::protokollquery() { return *protokollQuery_; }

void Session::openLookupQueries() {
    tableauQuery_->open();
    optionenQuery_->open();
    tagQuery_->open();
    protokollQuery_->open();
}

std::string Session::getoption(std::string_view name, std::string_view defaultValue) {
    if (optionenQuery_->isOpen() && optionenQuery_->locate("Name", name))
        return optionenQuery_->asText("WERT");
    return std::string(defaultValue);
}

long long Session::statementsRun() const { return connection_->statementsRun; }

void Session::watchStatements(std::function<void(const LoggedStatement&)> watch) {
    connection_->watch = std::move(watch);
}

void Session::logStatements(std::vector<LoggedStatement>* log) {
    if (log)
        watchStatements([log](const LoggedStatement& statement) { log->push_back(statement); });
    else
        watchStatements({});
}

Session::Connection& Session::connection() { return *connection_; }

}  // namespace dedar::db
