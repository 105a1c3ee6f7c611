/*
 * Builds and renders the ODBC connection strings that the driver connects with. ConnString keeps
 * its keys in the order they were first set and matches names without regard to case, so a later
 * Set replaces a value in place and keeps the key's first spelling. BuildOdbcConnString starts
 * from the free-form ODBCAdvanced text, lays the configuration's rows over it and adds settings
 * specific to the driver. BuildMssqlConnString builds a FreeTDS string from the server rows alone.
 * The driver manager is asked which drivers and data sources exist, both to find FreeTDS and to
 * recognise the MariaDB driver.
 */
#include "db/drivers/odbc/OdbcConnectionString.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "db/ConnStringText.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {

// An empty value needs no braces. Leading or trailing white space would otherwise be trimmed away,
// and ';', '{' or '}' would be read as syntax: " a" and "x;y" both need braces, "abc" does not.
bool NeedsBraces(std::string_view v) {
    if (v.empty()) return false;
    if (std::isspace(static_cast<unsigned char>(v.front())) || std::isspace(static_cast<unsigned char>(v.back())))
        return true;
    return v.find_first_of(";{}") != std::string_view::npos;
}

// A row of the configuration, trimmed; empty when absent.
std::string Row(const ParamText& params, std::string_view name) { return std::string(Trim(params.Value(name))); }

// The names a connection string's driver goes by: its DRIVER value, or the
// driver unixODBC lists its data source with, and the library odbcinst.ini
// registers under that name.
std::vector<std::string> DriverNamesOf(const ConnString& cs) {
    std::vector<std::string> names;
    if (const std::string* d = cs.Find("DRIVER")) names.push_back(*d);
    const std::string* dsn = cs.Find("DSN");
    // With neither key there is no driver to look up. When DRIVER is given, the data sources are
    // never consulted.
    if (names.empty() && !dsn) return names;
    SQLHENV env = SQL_NULL_HENV;
    // If the environment cannot be allocated, only the DRIVER value, if any, comes back.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[512], attrs[2048];
    SQLSMALLINT nameLen = 0, attrsLen = 0;
    // For a data source, SQLDataSources puts the driver's registered name in the description
    // buffer, so that description becomes the first name.
    if (names.empty()) {
        for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
             SQL_SUCCEEDED(SQLDataSources(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen));
             dir = SQL_FETCH_NEXT)
            if (IEquals(reinterpret_cast<const char*>(name), *dsn)) names.emplace_back(reinterpret_cast<const char*>(attrs));
    }
    // Only the first name is matched against the registered drivers. Each registered driver whose
    // name matches adds its library path from the Driver= attribute.
    if (!names.empty()) {
        for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
             SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen));
             dir = SQL_FETCH_NEXT) {
            if (!IEquals(reinterpret_cast<const char*>(name), names.front())) continue;
            // "key=value" pairs, each ended by a NUL, the list by another.
            for (const char* a = reinterpret_cast<const char*>(attrs); *a; a += std::strlen(a) + 1)
                if (std::string_view(a).size() > 7 && IEquals(std::string_view(a).substr(0, 7), "Driver="))
                    names.emplace_back(a + 7);
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

// MariaDB Connector/ODBC (3.1) bounds its login by the CONN_TIMEOUT key
// alone: it ignores SQL_ATTR_LOGIN_TIMEOUT and waits for a server that
// accepts and never answers without end.
bool IsMariaDbDriver(const ConnString& cs) {
    // A substring match on any name, library paths included, so "/usr/lib/libmaodbc.so" counts as
    // well as a name containing "MariaDB".
    for (const std::string& n : DriverNamesOf(cs))
        if (IFind(n, "maodbc") != std::string::npos || IFind(n, "mariadb") != std::string::npos) return true;
    return false;
}

}  // namespace

// Inside braces only '}' is doubled; '{' stays as it is. For example "a}b" becomes "{a}}b}" and
// "x;y" becomes "{x;y}".
std::string QuoteConnValue(std::string_view value) {
    if (!NeedsBraces(value)) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

ConnString ConnString::Parse(std::string_view text) {
    ConnString cs;
    // A repeated key keeps the position of its first occurrence and takes the value of its last.
    for (ConnStringItem& item : ParseConnStringItems(text)) cs.Set(item.Name, item.Value);
    return cs;
}

void ConnString::Set(std::string_view name, std::string_view value) {
    for (ConnKey& k : keys_)
        if (IEquals(k.Name, name)) {
            k.Value = std::string(value);
            return;
        }
    keys_.push_back({std::string(name), std::string(value)});
}

void ConnString::SetDefault(std::string_view name, std::string_view value) {
    if (!Find(name)) Set(name, value);
}

void ConnString::Remove(std::string_view name) {
    std::erase_if(keys_, [&](const ConnKey& k) { return IEquals(k.Name, name); });
}

const std::string* ConnString::Find(std::string_view name) const {
    for (const ConnKey& k : keys_)
        if (IEquals(k.Name, name)) return &k.Value;
    return nullptr;
}

// Names go out unquoted and values quoted where needed. With mask set, every key that
// IsConnPasswordKey accepts shows "***" in place of its value.
std::string ConnString::Render(bool mask) const {
    std::string out;
    for (const ConnKey& k : keys_) {
        if (!out.empty()) out += ';';
        out += k.Name;
        out += '=';
        out += mask && IsConnPasswordKey(k.Name) ? std::string("***") : QuoteConnValue(k.Value);
    }
    return out;
}

std::string ConnString::Text() const { return Render(false); }
std::string ConnString::Masked() const { return Render(true); }

// Prefers the driver name registered in odbcinst.ini. Failing that, it uses the first of the known
// library paths that exists, and then the bare name.
std::string FreeTdsDriver() {
    // Ask the driver manager which drivers odbcinst.ini registers.
    SQLHENV env = SQL_NULL_HENV;
    bool registered = false;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLCHAR name[256], attrs[1024];
        SQLSMALLINT nameLen = 0, attrsLen = 0;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLen, attrs, sizeof attrs, &attrsLen))) {
            direction = SQL_FETCH_NEXT;
            if (IEquals(reinterpret_cast<const char*>(name), "FreeTDS")) registered = true;
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    if (registered) return "FreeTDS";
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                             "/usr/lib64/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"}) {
        // The error_code overload keeps a path that cannot be checked from throwing; it simply
        // counts as absent.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    // The driver manager then names the missing driver in its own error.
    return "FreeTDS";
}

int LoginTimeoutSeconds(const ParamText& params) {
    int seconds = 0;
    // A value that cannot be parsed, or that is zero or negative, gives kDefaultLoginTimeout.
    if (ParseInt(Trim(params.Value("LoginTimeout")), seconds) && seconds > 0) return seconds;
    return kDefaultLoginTimeout;
}

int LockTimeoutSeconds(const ParamText& params) {
    return PositiveSecondsParam(params, "LockTimeout", kDefaultLockTimeout, "ODBC connection");
}

// The DSN is moved to the front after the DRIVER is, so it leads when both are set. For example,
// ODBCAdvanced "UID=a;DRIVER=x" with ODBCDriver "y" and DataSource "d" gives
// "DSN=d;DRIVER=y;UID=a".
ConnString BuildOdbcConnString(const ParamText& params, const std::string& user, const std::string& password) {
    ConnString cs = ConnString::Parse(params.Value("ODBCAdvanced"));
    const std::string driver = Row(params, "ODBCDriver");
    // DataSource wins over DSN when both rows are filled.
    std::string dsn = Row(params, "DataSource");
    if (dsn.empty()) dsn = Row(params, "DSN");
    if (!driver.empty()) {
        cs.Remove("DRIVER");
        // The driver or data source leads the string, as drivers expect.
        ConnString lead;
        lead.Set("DRIVER", driver);
        for (const ConnKey& k : cs.Keys()) lead.Set(k.Name, k.Value);
        cs = lead;
    }
    if (!dsn.empty()) {
        cs.Remove("DSN");
        ConnString lead;
        lead.Set("DSN", dsn);
        for (const ConnKey& k : cs.Keys()) lead.Set(k.Name, k.Value);
        cs = lead;
    }
    // A FILEDSN given in ODBCAdvanced is enough on its own.
    if (!cs.Find("DRIVER") && !cs.Find("DSN") && !cs.Find("FILEDSN"))
        throw DbError("ODBC connection: neither an ODBC driver (ODBCDriver, or DRIVER= in ODBCAdvanced) nor a data "
                      "source (DataSource, DSN, or DSN= in ODBCAdvanced) is given; name one of them");
    // FreeTDS's MARS (1.3) leaks memory on every statement; the connection
    // opens a second connection where a statement must run beside an open
    // cursor instead (OdbcConnection::StatementConnection).
    if (const std::string* d = cs.Find("DRIVER"); d && UpperAscii(*d).find("TDS") != std::string::npos)
        cs.Remove("MARS_Connection");
    // These rows override any value of the same key in ODBCAdvanced.
    const struct {
        const char* Row;
        const char* Key;
    } rows[] = {{"Database", "DATABASE"}, {"Server", "SERVER"}, {"Port", "PORT"}};
    for (const auto& r : rows) {
        const std::string v = Row(params, r.Row);
        if (!v.empty()) cs.Set(r.Key, v);
    }
    // The operator's spelling is kept. If ODBCAdvanced names only "User", that key takes the user;
    // otherwise UID does. The password follows the same rule with PWD and Password.
    if (!user.empty()) cs.Set(cs.Find("UID") || !cs.Find("User") ? "UID" : "User", user);
    if (!password.empty()) cs.Set(cs.Find("PWD") || !cs.Find("Password") ? "PWD" : "Password", password);
    // A CONN_TIMEOUT of the operator's own stays; the connection's own
    // deadline bounds the login all the same.
    if (IsMariaDbDriver(cs)) cs.SetDefault("CONN_TIMEOUT", std::to_string(LoginTimeoutSeconds(params)));
    return cs;
}

// The keys always come out in the same order, starting with DRIVER and SERVER. The string is built
// from the rows alone, with nothing parsed from ODBCAdvanced.
ConnString BuildMssqlConnString(const ParamText& params, const std::string& user, const std::string& password) {
    ConnString cs;
    const std::string driver = Row(params, "ODBCDriver");
    cs.Set("DRIVER", driver.empty() ? FreeTdsDriver() : driver);
    const std::string server = Row(params, "Server");
    if (server.empty())
        throw DbError("MS SQL Server connection: the parameter Server is empty; give the server as host, host,port "
                      "or host\\instance");
    cs.Set("SERVER", server);
    const std::string port = Row(params, "Port");
    // Port is left out when Server already carries ",port" or "\instance". Otherwise it must be a
    // number from 1 to 65535: "70000" throws, while "1433" is set as PORT.
    if (!port.empty() && server.find_first_of(",\\") == std::string::npos) {
        int p = 0;
        if (!ParseInt(port, p) || p <= 0 || p > 65535)
            throw DbError("MS SQL Server connection: the parameter Port \"" + port + "\" is not a TCP port number");
        cs.Set("PORT", port);
    }
    const std::string database = Row(params, "Database");
    if (!database.empty()) cs.Set("DATABASE", database);
    if (!user.empty()) cs.Set("UID", user);
    if (!password.empty()) cs.Set("PWD", password);
    // Fixed protocol version and client character set, so that text arrives as UTF-8.
    cs.Set("TDS_Version", "7.4");
    cs.Set("ClientCharset", "UTF-8");
    // Matching ignores case, so "yes", "Strict" and "off" are all accepted. The error message
    // quotes the value as the operator wrote it.
    const std::string encrypt = UpperAscii(Row(params, "Encrypt"));
    if (!encrypt.empty()) {
        std::string level;
        if (encrypt == "YES" || encrypt == "TRUE" || encrypt == "1" || encrypt == "REQUIRE" || encrypt == "MANDATORY" ||
            encrypt == "STRICT")
            level = "require";
        else if (encrypt == "NO" || encrypt == "FALSE" || encrypt == "0" || encrypt == "OFF")
            level = "off";
        else if (encrypt == "REQUEST" || encrypt == "OPTIONAL")
            level = "request";
        else
            throw DbError("MS SQL Server connection: the parameter Encrypt \"" + Row(params, "Encrypt") +
                          "\" is none of Yes, No or Request");
        cs.Set("Encryption", level);
    }
    const struct {
        const char* Row;
        const char* Key;
    } rows[] = {{"ApplicationName", "APP"}, {"Workstation", "WSID"}, {"Language", "Language"}};
    for (const auto& r : rows) {
        const std::string v = Row(params, r.Row);
        if (!v.empty()) cs.Set(r.Key, v);
    }
    // The login timeout goes as SQL_ATTR_LOGIN_TIMEOUT: FreeTDS's "Timeout"
    // key would also bound every later statement.
    return cs;
}

// A server written as "host,port" or "host\inst" is returned unchanged. Otherwise the port is
// appended, with 1433 when none is given: "db" with Port "1500" gives "db:1500". The port is not
// validated here.
std::string MssqlServerName(const ParamText& params) {
    const std::string server = Row(params, "Server");
    if (server.find_first_of(",\\") != std::string::npos) return server;
    const std::string port = Row(params, "Port");
    return server + ":" + (port.empty() ? std::string("1433") : port);
}

}  // namespace trovix::db::odbc
