#pragma once
// The real MS SQL Server that tests of the server tier run against, named
// by TROVIX_TEST_MSSQL as configuration parameters separated by ";":
//
//   TROVIX_TEST_MSSQL="Server=db1,1433;Database=trovix_test;User_Name=sa;Password=..."
//
// "Server=host,port" is taken as Server=host and Port=port; DB_TYPE=4 and
// DriverID=MSSQL are added unless given (DriverID=ODBC with ODBCDriver /
// DataSource reaches the server through another ODBC driver). The database
// is one the tests may fill and empty.

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "common/DbKind.h"
#include "platform/ParamText.h"
#include "platform/Text.h"

namespace trovix::test {

inline constexpr const char* kMsSqlServerEnv = "TROVIX_TEST_MSSQL";
inline constexpr const char* kMsSqlServerSkip =
    "no MS SQL Server to run against: set TROVIX_TEST_MSSQL=\"Server=host,1433;Database=trovix_test;"
    "User_Name=sa;Password=...\" (a database the test may fill and empty) to run these tests";

// The connection parameters of the variable; nothing when it is not set.
inline std::optional<ParamText> MsSqlServerParams() {
    const char* env = std::getenv(kMsSqlServerEnv);
    if (!env || !*env) return std::nullopt;
    ParamText p;
    p.Set("DB_TYPE", std::to_string(kDbKindMsSql));
    p.Set("DriverID", "MSSQL");
    std::stringstream in(env);
    for (std::string part; std::getline(in, part, ';');) {
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        std::string name = std::string(Trim(part.substr(0, eq)));
        std::string value = std::string(Trim(part.substr(eq + 1)));
        const std::size_t comma = value.find(',');
        if (IEquals(name, "Server") && comma != std::string::npos) {
            p.Set("Port", value.substr(comma + 1));
            value.resize(comma);
        }
        p.Set(name, value);
    }
    return p;
}

// The TDS test responder that the CTest fixture tdsserver starts for a run
// (tests/db/tds/tdsserver.sh): the parameters of a connection to it through
// the MS SQL driver, without a database; nothing when no responder runs.
inline constexpr const char* kTdsResponderSkip =
    "no TDS responder for this run: run these tests through ctest, whose fixture tdsserver starts one "
    "(tests/db/tds/tdsserver.sh)";
inline std::optional<ParamText> TdsResponderParams() {
    const char* binary = std::getenv("TROVIX_TEST_BINARY_DIR");
    if (!binary) return std::nullopt;
    std::ifstream env(std::string(binary) + "/tdsserver/server.env");
    if (!env) return std::nullopt;
    ParamText p;
    p.Set("DB_TYPE", std::to_string(kDbKindMsSql));
    p.Set("DriverID", "MSSQL");
    p.Set("Encrypt", "No");
    p.Set("LoginTimeout", "10");
    const std::map<std::string, std::string> names = {{"TROVIX_TDS_HOST", "Server"},
                                                      {"TROVIX_TDS_PORT", "Port"},
                                                      {"TROVIX_TDS_USER", "User_Name"},
                                                      {"TROVIX_TDS_PASSWORD", "Password"}};
    for (std::string line; std::getline(env, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (auto n = names.find(line.substr(0, eq)); n != names.end())
            p.Set(n->second, std::string(Trim(line.substr(eq + 1))));
    }
    return p;
}

}  // namespace trovix::test
