// Which ODBC data sources a run opens: through DriverID "ODBC" an MS SQL
// Server only, as the driver names the system. Data sources of the run's
// private PostgreSQL and MariaDB servers (CTest fixture odbcservers) are
// refused as the source and as the target, with a line naming the system
// and the ones a run supports, and are left closed. (That the server itself
// opens is MsSqlResponderRunTest's.)

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "db/DbError.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Text.h"
#include "schema/DataModule.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "transfer/Session.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;

namespace {

// The shell assignments of a server fixture's server.env
// (<build>/<folder>/server.env); empty when the fixture did not run.
std::map<std::string, std::string> ServerEnv(const std::string& folder) {
    std::map<std::string, std::string> env;
    const char* binary = std::getenv("TROVIX_TEST_BINARY_DIR");
    if (!binary) return env;
    std::ifstream f(std::string(binary) + "/" + folder + "/server.env");
    for (std::string line; std::getline(f, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            env[line.substr(0, eq)] = std::string(Trim(line.substr(eq + 1)));
    return env;
}

}  // namespace

TEST(OdbcSystemsTest, DataSourcesOfOtherSystemsAreRefused) {
    db::RegisterBuiltinDrivers();
    if (!db::DriverRegistry::Find("ODBC")) GTEST_SKIP() << "this build has no ODBC driver";
    test::TempDir dir;
    const test::ScopedEnv registry("TROVIX_REGISTRY", dir.File("registry.reg"));
    const test::ScopedEnv home("TROVIX_HOME", dir.Path().string());
    store::RegisterConfigStore();
    TDM dm;
    TTblList sourceTables, targetTables;
    TTransferSession session(dm, sourceTables, targetTables);
    const TJournalReport report{[](const std::string&) {}, [](const std::string&, const std::exception*) {}};

    const struct {
        const char* Folder;
        const char* Prefix;
        const char* Driver;
        const char* Database;
        const char* System;
    } others[] = {
        {"pgserver", "TROVIX_PG_", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "postgres", "PostgreSQL"},
        {"mariadbserver", "TROVIX_MY_", "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "mysql", "MariaDB"},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.System);
        std::map<std::string, std::string> env = ServerEnv(o.Folder);
        if (env.empty()) {
            ADD_FAILURE() << "no private " << o.System << " server for this run: run the tests through ctest, "
                          << "whose fixture odbcservers starts it";
            continue;
        }
        const std::string p = o.Prefix;
        store::SetAliasParams("other", "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCDriver=" + std::string(o.Driver) +
                                           "\r\nServer=" + env[p + "HOST"] + "\r\nPort=" + env[p + "PORT"] +
                                           "\r\nDatabase=" + o.Database + "\r\nUser_Name=" + env[p + "USER"] +
                                           "\r\nPassword=" + env[p + "PASSWORD"] + "\r\nLoginTimeout=10\r\n");
        for (const bool asSource : {true, false}) {
            SCOPED_TRACE(asSource ? "as the source" : "as the target");
            try {
                if (asSource)
                    session.OpenSource("other");
                else
                    session.OpenTarget("other", report);
                ADD_FAILURE() << "the data source was taken";
            } catch (const db::DbError& e) {
                const std::string m = e.what();
                EXPECT_NE(m.find(std::string("\"other\" - ") + o.System), std::string::npos) << m;
                EXPECT_NE(m.find("Firebird/InterBase, MS SQL Server и Oracle"), std::string::npos) << m;
            }
            EXPECT_FALSE((asSource ? dm.DBSource : dm.DBTarget).Connected());
            EXPECT_EQ((asSource ? sourceTables : targetTables).Count(), 0);
        }
    }
}
