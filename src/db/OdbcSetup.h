#pragma once
// What the configuration manager's ODBC helper needs to know about the ODBC
// installation: the installed drivers, the data sources and the servers
// named in FreeTDS's configuration, and how a connection string quotes a
// value. The ODBC driver folder supplies the implementation when the build
// has ODBC (SetOdbcSetup); windows reach it only through this interface, so
// no window sees unixODBC.
//
// Thread rules: SetOdbcSetup/OdbcSetup may be called from any thread; an
// IOdbcSetup's calls read the installation afresh on the calling thread.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix::db {

struct OdbcDataSource {
    std::string Name;
    std::string Driver;  // the description the driver manager gives
};

struct OdbcInventory {
    std::vector<std::string> Drivers;
    std::vector<OdbcDataSource> Sources;
    // Server sections of freetds.conf (the "global" section left out). FreeTDS
    // has no server browser: these are the only servers it can name.
    std::vector<std::string> FreeTdsServers;
    // The freetds.conf files that were read (for telling where to add a
    // server when none is listed).
    std::vector<std::string> FreeTdsFiles;
};

class IOdbcSetup {
public:
    virtual ~IOdbcSetup() = default;
    // Reads the installation; throws DbError when the driver manager cannot
    // be asked.
    virtual OdbcInventory List() const = 0;
    // "KEY=value;..." with every value that ODBC would split (";", "{", "}",
    // outer blanks) in braces, "}" doubled.
    virtual std::string ConnectionString(const std::vector<std::pair<std::string, std::string>>& keys) const = 0;
};

void SetOdbcSetup(std::shared_ptr<const IOdbcSetup> setup);
// nullptr when this build has no ODBC.
std::shared_ptr<const IOdbcSetup> OdbcSetup();

// The server sections of a freetds.conf text: "[name]" headers other than
// "[global]", in order, each once (compared without regard to letter case).
std::vector<std::string> FreeTdsConfServers(std::string_view text);

}  // namespace trovix::db
