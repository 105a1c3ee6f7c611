/*
 * Connects tests to the private PostgreSQL or MariaDB server that a test fixture starts, reading
 * the server's host, port, user and password from the fixture's server.env file. ReadServerEnv
 * parses that file into a map, and OdbcServerParams turns the map into an ODBC connection
 * configuration for a named database. OdbcServerContext uses those parameters twice. It first
 * opens the server's administrative database to create a fresh database of its own, then opens the
 * connection the tests use. Its destructor closes that connection and then drops the database
 * through a second administrative connection.
 */
#include "OdbcContext.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "db/drivers/odbc/OdbcDriver.h"
#include "platform/Text.h"

namespace trovix::test {

// Returns nullopt when the build directory variable is unset or the file cannot be opened.
std::optional<std::map<std::string, std::string>> ReadServerEnv(const std::string& folder) {
    const char* dir = std::getenv("TROVIX_TEST_BINARY_DIR");
    if (!dir) return std::nullopt;
    std::ifstream f(std::string(dir) + "/" + folder + "/server.env");
    if (!f) return std::nullopt;
    std::map<std::string, std::string> env;
    std::string line;
    while (std::getline(f, line)) {
        const std::size_t eq = line.find('=');
        // Splits each line at its first '=' and skips lines that have none; only the value is
        // trimmed and a repeated key keeps its last value, so "PORT= 5432" gives key PORT and
        // value 5432.
        if (eq != std::string::npos) env[line.substr(0, eq)] = std::string(Trim(line.substr(eq + 1)));
    }
    return env;
}

std::optional<ParamText> OdbcServerParams(OdbcServer server, const std::string& database) {
    const bool pg = server == OdbcServer::PostgreSql;
    const auto env = ReadServerEnv(pg ? "pgserver" : "mariadbserver");
    if (!env) return std::nullopt;
    const std::string prefix = pg ? "TROVIX_PG_" : "TROVIX_MY_";
    // A key missing from the file yields an empty string, so the parameter is still set, only
    // empty.
    const auto get = [&](const std::string& name) {
        auto it = env->find(prefix + name);
        return it == env->end() ? std::string() : it->second;
    };
    ParamText p;
    p.Set("DB_TYPE", "4");
    p.Set("DriverID", "ODBC");
    p.Set("ODBCDriver", pg ? kPsqlOdbcDriver : kMariaDbOdbcDriver);
    // psqlODBC: booleans as booleans, bytea as long binary, large results
    // read through a server cursor instead of being held whole.
    if (pg) p.Set("ODBCAdvanced", "BoolsAsChar=0;ByteaAsLongVarBinary=1;UseDeclareFetch=1;Fetch=1000;UseServerSidePrepare=1");
    p.Set("Server", get("HOST"));
    p.Set("Port", get("PORT"));
    // The database is the caller's: the administrative one for creating and dropping, or the
    // context's own for the tests.
    p.Set("Database", database);
    p.Set("User_Name", get("USER"));
    p.Set("Password", get("PASSWORD"));
    // Ten seconds; the tests that check timing lower it to 2.
    p.Set("LoginTimeout", "10");
    return p;
}

namespace {
// The process id keeps concurrently running test processes apart, and the counter keeps contexts
// within one process apart: the third context of process 1234 gets trovix_1234_2. The name goes
// into SQL unquoted, so it has to stay a plain identifier.
std::string NewDatabaseName() {
    static std::atomic<int> counter{0};
    return "trovix_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}
}  // namespace

OdbcServerContext::OdbcServerContext(OdbcServer server) : server_(server), database_(NewDatabaseName()) {
    db::RegisterOdbcDrivers();
    const bool pg = server == OdbcServer::PostgreSql;
    // The administrative database named here is one that a PostgreSQL or MariaDB server has by
    // default, and the new database is created from there.
    auto admin = OdbcServerParams(server, pg ? "postgres" : "mysql");
    if (!admin)
        throw BackendUnavailable(std::string("no private ") + (pg ? "PostgreSQL" : "MariaDB") +
                                 " server for this run (start the tests through ctest, whose fixture starts it)");
    {
        db::Connection c("odbc_admin");
        c.SetParams(*admin);
        c.Open();
        c.Execute("CREATE DATABASE " + database_);
    }
    // Reads server.env again, now with the new database's name, and keeps the result for
    // OpenAnother and Params.
    params_ = *OdbcServerParams(server, database_);
    conn_ = std::make_unique<db::Connection>("conformance");
    conn_->SetParams(params_);
    conn_->Open();
}

OdbcServerContext::~OdbcServerContext() {
    // Closes the context's own session first, since PostgreSQL refuses to drop a database that the
    // caller itself is connected to.
    conn_.reset();
    try {
        const bool pg = server_ == OdbcServer::PostgreSql;
        db::Connection c("odbc_admin");
        c.SetParams(*OdbcServerParams(server_, pg ? "postgres" : "mysql"));
        c.Open();
        // On PostgreSQL, WITH (FORCE) also ends other sessions still on the database, such as
        // those from OpenAnother. The catch below keeps any failure from leaving the destructor.
        c.Execute(pg ? "DROP DATABASE " + database_ + " WITH (FORCE)" : "DROP DATABASE " + database_);
    } catch (...) {
        // The server goes with the fixture; a database left behind goes too.
    }
}

// A second, independent session to the same database with the same parameters, owned by the
// caller.
std::unique_ptr<db::Connection> OdbcServerContext::OpenAnother() {
    auto c = std::make_unique<db::Connection>("conformance_2");
    c->SetParams(params_);
    c->Open();
    return c;
}

std::string OdbcServerContext::TypeName(ColumnKind kind) const {
    const bool pg = server_ == OdbcServer::PostgreSql;
    switch (kind) {
        case ColumnKind::Int16: return "SMALLINT";
        case ColumnKind::Int32: return "INTEGER";
        case ColumnKind::Int64: return "BIGINT";
        case ColumnKind::Decimal: return "NUMERIC(18,4)";
        case ColumnKind::Double: return "DOUBLE PRECISION";
        case ColumnKind::FixedChar: return "CHAR(10)";
        case ColumnKind::VarChar: return "VARCHAR(60)";
        case ColumnKind::Date: return "DATE";
        // MariaDB keeps whole seconds unless a fractional precision is given, so TIME and DATETIME
        // get (6).
        case ColumnKind::Time: return pg ? "TIME" : "TIME(6)";
        case ColumnKind::TimeStamp: return pg ? "TIMESTAMP" : "DATETIME(6)";
        case ColumnKind::Memo: return pg ? "TEXT" : "LONGTEXT";
        case ColumnKind::Blob: return pg ? "BYTEA" : "LONGBLOB";
        case ColumnKind::Boolean: return "BOOLEAN";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

TFieldType OdbcServerContext::ExpectedType(ColumnKind kind) const {
    const bool pg = server_ == OdbcServer::PostgreSql;
    switch (kind) {
        case ColumnKind::Int16: return ftSmallint;
        case ColumnKind::Int32: return ftInteger;
        case ColumnKind::Int64: return ftLargeint;
        case ColumnKind::Decimal: return ftBCD;
        case ColumnKind::Double: return ftFloat;
        case ColumnKind::FixedChar: return ftFixedChar;
        // Unicode drivers report VARCHAR as a national type.
        case ColumnKind::VarChar: return ftWideString;
        case ColumnKind::Date: return ftDate;
        case ColumnKind::Time: return ftTime;
        case ColumnKind::TimeStamp: return pg ? ftTimeStamp : ftDateTime;
        case ColumnKind::Memo: return ftMemo;
        case ColumnKind::Blob: return ftBlob;
        // MariaDB's BOOLEAN is a TINYINT(1), so the driver reports a small integer.
        case ColumnKind::Boolean: return pg ? ftBoolean : ftSmallint;
    }
    return ftUnknown;
}

}  // namespace trovix::test
