#pragma once
// The ODBC connection strings of the two DriverIDs served over unixODBC:
// "ODBC" takes the string the configuration holds in "ODBCAdvanced" and adds
// the driver, data source and login of its own rows; "MSSQL" builds a
// FreeTDS string from the configuration's server rows. Values that ODBC
// would split (";", "{", "}", leading or trailing blanks) are written in
// braces with "}" doubled, so no value can add a key of its own.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ParamText.h"

namespace trovix::db::odbc {

struct ConnKey {
    std::string Name;
    std::string Value;
};

// Key=value pairs of a connection string, in order; braced values unquoted.
// A key that appears again replaces the first one's value.
class ConnString {
public:
    static ConnString Parse(std::string_view text);

    // Sets the value of a key (compared without regard to letter case),
    // replacing the first such key or appending it.
    void Set(std::string_view name, std::string_view value);
    // Sets it only when the string has no such key yet.
    void SetDefault(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    const std::string* Find(std::string_view name) const;
    const std::vector<ConnKey>& Keys() const noexcept { return keys_; }

    // The string to hand to SQLDriverConnect.
    std::string Text() const;
    // The same with the password's value replaced by "***": the only form
    // that may appear in a message or a log.
    std::string Masked() const;

private:
    std::string Render(bool mask) const;
    std::vector<ConnKey> keys_;
};

// A value as a connection string writes it: in braces, "}" doubled, when it
// holds a character ODBC would read otherwise.
std::string QuoteConnValue(std::string_view value);

// The FreeTDS driver: the unixODBC-registered name when odbcinst.ini knows
// "FreeTDS", else the library path of Debian's tdsodbc package.
std::string FreeTdsDriver();

// The login timeout of a configuration's "LoginTimeout" (seconds; 15 when
// absent or not a positive number).
int LoginTimeoutSeconds(const ParamText& params);
constexpr int kDefaultLoginTimeout = 15;

// How long a statement waits for rows or objects another session holds:
// the configuration's "LockTimeout" (seconds), 60 when absent. Throws
// DbError when it is given and is not a positive number.
int LockTimeoutSeconds(const ParamText& params);
constexpr int kDefaultLockTimeout = 60;

// The string of DriverID "ODBC": "ODBCAdvanced" as given, then "ODBCDriver"
// (DRIVER), "DataSource" or "DSN" (DSN), "Database", "Server", "Port",
// "User_Name"/user (UID) and "Password"/password (PWD) where set; the rows
// win over keys of the same name in "ODBCAdvanced". A FreeTDS driver gets
// no "MARS_Connection" (the configuration store adds it); MariaDB
// Connector/ODBC gets the login timeout as CONN_TIMEOUT unless the string
// gives one. Throws DbError when neither a driver nor a data source is named
// anywhere.
ConnString BuildOdbcConnString(const ParamText& params, const std::string& user, const std::string& password);

// The FreeTDS string of DriverID "MSSQL". Server may be "host",
// "host,port" or "host\instance"; "Port" applies to a plain host.
// "Encrypt": Yes/True/1/Require -> require, No/False/0/Off -> off,
// Request/Optional -> request; anything else throws DbError. MARS is not
// passed on (see OdbcConnection.cpp). Throws DbError when Server is empty.
ConnString BuildMssqlConnString(const ParamText& params, const std::string& user, const std::string& password);

// "host:port" (or "host\instance") of a configuration, for messages.
std::string MssqlServerName(const ParamText& params);

}  // namespace trovix::db::odbc
