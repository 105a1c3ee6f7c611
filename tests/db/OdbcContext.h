#pragma once
// ODBC backends of the driver conformance suite, and what the ODBC driver's
// own tests share: the private PostgreSQL and MariaDB servers that the
// CTest fixtures start (scripts/pgserver.sh, scripts/mariadbserver.sh),
// reached through psqlODBC (Unicode) and MariaDB Connector/ODBC by their
// library paths, so that no odbcinst.ini entry is needed.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "conformance/BackendContext.h"
#include "db/Connection.h"
#include "platform/ParamText.h"

namespace trovix::test {

constexpr const char* kPsqlOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr const char* kMariaDbOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
constexpr const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The shell assignments of a fixture's server.env (<build>/<folder>/server.env);
// nullopt when the fixture did not run.
std::optional<std::map<std::string, std::string>> ReadServerEnv(const std::string& folder);

enum class OdbcServer { PostgreSql, MariaDb };

// Parameters of a DriverID "ODBC" configuration for a database of that
// server; nullopt when its fixture did not run.
std::optional<ParamText> OdbcServerParams(OdbcServer server, const std::string& database);

class OdbcServerContext : public BackendContext {
public:
    // Creates a database of its own on the server; throws BackendUnavailable
    // when the server's fixture did not run.
    explicit OdbcServerContext(OdbcServer server);
    ~OdbcServerContext() override;

    db::Connection& Conn() override { return *conn_; }
    std::unique_ptr<db::Connection> OpenAnother() override;
    std::string TypeName(ColumnKind kind) const override;
    TFieldType ExpectedType(ColumnKind kind) const override;
    std::int64_t TimeResolutionTicks() const override { return 10; }
    bool ReportsFailedRow() const override { return true; }

    const ParamText& Params() const { return params_; }

private:
    OdbcServer server_;
    std::string database_;
    ParamText params_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace trovix::test
