/*
 * Lists what the unixODBC driver manager reports: the installed drivers and data sources, read
 * through an ODBC 3 environment, followed by the server names of every freetds.conf that opens,
 * with case-insensitive duplicates dropped. UnixOdbcSetup also builds connection strings through
 * ConnString. InstallOdbcSetup registers one shared instance as the process's setup.
 */
#include "db/drivers/odbc/OdbcInventory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/OdbcSetup.h"
#include "db/drivers/odbc/OdbcApi.h"
#include "db/drivers/odbc/OdbcConnectionString.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {

// The freetds.conf files FreeTDS itself reads: $FREETDSCONF, else the
// user's ~/.freetds.conf, then the system file.
std::vector<std::string> FreeTdsConfFiles() {
    std::vector<std::string> files;
    // A set but empty FREETDSCONF counts as unset. A non-empty one is the only file returned, so
    // the home and system files are then not read.
    if (const char* env = std::getenv("FREETDSCONF"); env && *env) {
        files.emplace_back(env);
        return files;
    }
    if (const char* home = std::getenv("HOME"); home && *home) files.push_back(std::string(home) + "/.freetds.conf");
    files.emplace_back("/etc/freetds/freetds.conf");
    files.emplace_back("/usr/local/etc/freetds.conf");
    return files;
}

class UnixOdbcSetup final : public IOdbcSetup {
public:
    OdbcInventory List() const override {
        OdbcInventory inventory;
        SQLHENV raw = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw)))
            throw DbError("ODBC: the driver manager (unixODBC) cannot be started; check that it is installed");
        Handle env(SQL_HANDLE_ENV, raw);
        // The ODBC version is set before SQLDrivers and SQLDataSources run. Its return code is not
        // checked.
        SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // These buffers are fixed, so a name longer than 511 bytes or attributes longer than 2047
        // bytes come back truncated, with SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED still
        // accepts.
        SQLCHAR name[512], attrs[2048];
        SQLSMALLINT nameLen = 0, attrsLen = 0;
        // The loop stops at the first call that neither succeeds nor succeeds with info, normally
        // SQL_NO_DATA after the last driver.
        for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
             SQL_SUCCEEDED(SQLDrivers(env.Get(), dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen));
             dir = SQL_FETCH_NEXT)
            inventory.Drivers.emplace_back(reinterpret_cast<const char*>(name));
        // For data sources, the second buffer holds the source's description, which is stored
        // beside its name.
        for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
             SQL_SUCCEEDED(SQLDataSources(env.Get(), dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen));
             dir = SQL_FETCH_NEXT)
            inventory.Sources.push_back({reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(attrs)});
        for (const std::string& file : FreeTdsConfFiles()) {
            std::ifstream in(file, std::ios::binary);
            // Files that cannot be opened are skipped and are not listed in FreeTdsFiles.
            if (!in) continue;
            inventory.FreeTdsFiles.push_back(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::string& server : FreeTdsConfServers(text)) {
                bool seen = false;
                // Servers are compared case-insensitively across all files read so far, so the
                // first spelling found is the one kept.
                for (const std::string& s : inventory.FreeTdsServers) seen = seen || IEquals(s, server);
                if (!seen) inventory.FreeTdsServers.push_back(std::move(server));
            }
        }
        return inventory;
    }

    std::string ConnectionString(const std::vector<std::pair<std::string, std::string>>& keys) const override {
        ConnString cs;
        // Keys are passed to ConnString::Set in the order given.
        for (const auto& [key, value] : keys) cs.Set(key, value);
        return cs.Text();
    }
};

}  // namespace

void InstallOdbcSetup() { SetOdbcSetup(std::make_shared<UnixOdbcSetup>()); }

}  // namespace trovix::db::odbc
