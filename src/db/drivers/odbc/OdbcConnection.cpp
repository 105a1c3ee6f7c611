/*
 * Connects to a database through unixODBC and runs its statements. Open builds the connection
 * string, runs the login on a detached thread that is bounded by a deadline, reads the server's
 * flavor and then sets that flavor's lock wait, in that order. Prepared statements are handed out
 * and taken back through the idle_ pool, keyed by their SQL text; for an INSERT the columns behind
 * its placeholders are described once. Run and Cancel share running_ and side_ under cancelMutex_,
 * so that another thread can cancel the call in progress. Drivers that serve one active statement
 * get a side connection, opened with the same parameters.
 */
#include "db/drivers/odbc/OdbcConnection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "db/Params.h"
#include "db/drivers/odbc/OdbcConnectionString.h"
#include "db/drivers/odbc/OdbcCursor.h"
#include "db/drivers/odbc/OdbcTypes.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {

// Capacity given to the idle_ statement pool when the connection is built.
constexpr std::size_t kStatementCacheSize = 32;

// buf holds 256 units (512 bytes), and its size goes to the driver in bytes; len also comes back
// in bytes, so clamping it to 510 and halving it gives at most 255 units, leaving room for the
// terminator. For example, a len of 20 gives 10 units. A failing call gives an empty string.
std::string InfoText(SQLHDBC dbc, SQLUSMALLINT what) {
    SQLWCHAR buf[256] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, what, buf, sizeof buf, &len))) return {};
    return FromUtf16(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(std::clamp<SQLSMALLINT>(len, 0, 510)) / 2);
}

// Upper-cases both sides, so the match ignores ASCII case only.
bool Contains(std::string_view text, std::string_view part) {
    return UpperAscii(text).find(UpperAscii(part)) != std::string::npos;
}

// The next top-level piece of an INSERT's lists: up to a "," or the closing
// ")" outside quotes and brackets.
std::vector<std::string> SplitList(std::string_view s, std::size_t& i) {
    // i must start just past an opening "(" and ends just past its closing ")". Example: "a, f(b,
    // c)) rest" gives "a" and "f(b, c)". An empty "()" still gives one empty item. A list that
    // never closes, or an unterminated quote, gives an empty vector, which callers treat as
    // failure.
    std::vector<std::string> items;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        // Inside quotes everything is copied as it is. A doubled quote closes the quote and at
        // once reopens it, so 'it''s' stays one item.
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') quote = c;
        else if (c == '[') quote = ']';
        // depth keeps commas inside nested calls from splitting the list.
        if (c == '(') ++depth;
        if (c == ')') {
            // Only a ")" at depth 0 closes the list itself.
            if (depth == 0) {
                items.emplace_back(Trim(cur));
                ++i;
                return items;
            }
            --depth;
        }
        if (c == ',' && depth == 0) {
            items.emplace_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The text ran out before the closing parenthesis.
    return {};
}

// Skips blanks; true when the keyword (case-insensitive) follows.
bool Keyword(std::string_view s, std::size_t& i, std::string_view word) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // The blanks are skipped even when the keyword does not match, so i has moved on a failed
    // match too. After the loop i is at most s.size(), so the subtraction cannot wrap.
    if (s.size() - i < word.size() || !IEquals(s.substr(i, word.size()), word)) return false;
    const std::size_t end = i + word.size();
    // Needs a word boundary, so "INSERTED" does not match "INSERT".
    if (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) return false;
    i = end;
    return true;
}

}  // namespace

// mssql_ picks the MS SQL connection-string builder and error wording; the pool gets a callback
// that does nothing.
OdbcConnection::OdbcConnection(bool mssql)
    : mssql_(mssql), idle_(kStatementCacheSize, [](Statement&) {}) {}

OdbcConnection::~OdbcConnection() {
    try {
        Close();
    } catch (...) {
        // Nothing is left to report a failing close to.
    }
}

void OdbcConnection::RequireOpen() const {
    if (!connected_) throw DbError("The ODBC connection is not open");
}

// Close comes first, so reopening starts from nothing. The masked text in shown_ is what error
// messages show. The parameters and credentials are stored only after a successful open, for a
// side connection to reuse.
void OdbcConnection::Open(const ParamText& params, const std::string& user, const std::string& password) {
    Close();
    const ConnString cs = mssql_ ? BuildMssqlConnString(params, user, password)
                                 : BuildOdbcConnString(params, user, password);
    shown_ = cs.Masked();
    // Without server-side prepare psqlODBC writes every value into the
    // statement's text, and a grouped INSERT of a thousand rows then costs
    // more than the rows one by one.
    const std::string* prepare = cs.Find("UseServerSidePrepare");
    // When the key is absent or holds anything but "0", prepare counts as on; " 0 " trims to "0"
    // and turns it off.
    serverPrepare_ = !prepare || Trim(*prepare) != "0";
    const int lockSeconds = LockTimeoutSeconds(params);
    // Connect sets flavor_ through ReadDriverInfo, and ApplyLockTimeout picks its SQL by flavor_,
    // so it must run after Connect.
    Connect(cs.Text(), params);
    ApplyLockTimeout(lockSeconds);
    params_ = params;
    user_ = user;
    password_ = password;
}

OdbcConnection& OdbcConnection::StatementConnection() {
    RequireOpen();
    // FreeTDS serves one active statement per connection unless MARS is on,
    // and its MARS (1.3) leaks memory on every statement; MARS is therefore
    // never asked for, and a statement that must run while a cursor is
    // still open gets a connection of its own.
    const bool one = maxActiveStatements_ == 1 || flavor_ == Flavor::MsSql;
    // This connection is enough unless the driver serves one statement and some registered cursor
    // still has rows.
    if (!one || std::none_of(cursors_.begin(), cursors_.end(), [](const OdbcCursor* c) { return !c->Eof(); }))
        return *this;
    // A side connection would run outside this transaction, so this case is refused instead.
    if (inTransaction_)
        throw DbError("A statement cannot run while a cursor of the same transaction still has rows to read: this "
                      "driver serves one active statement per connection. Read the cursor to its end or close it first");
    // The side connection is opened on first need, and opened again once it has disconnected. It
    // is stored under cancelMutex_ because Cancel reads side_ from another thread.
    if (!side_ || !side_->Connected()) {
        auto side = std::make_unique<OdbcConnection>(mssql_);
        side->Open(params_, user_, password_);
        std::lock_guard lock(cancelMutex_);
        side_ = std::move(side);
    }
    // Asks the side connection in turn, so its own open cursors can lead to a further side
    // connection.
    return side_->StatementConnection();
}

namespace {

// One login, run on a thread of its own so that the connection can give it
// up at its deadline whatever the driver does. The handles belong to the
// attempt while its driver call runs: the connection takes them back only
// once the call has returned, and an attempt given up frees them itself when
// (if ever) it returns, closing a login that came through after all. The
// thread touches nothing but this object, which it shares, so that the
// connection may be gone by then.
struct LoginAttempt {
    // Guards Done, Abandoned and Rc, and the moving of the handles between the threads.
    std::mutex Mutex;
    std::condition_variable Returned;
    bool Done = false;       // the driver call has returned
    bool Abandoned = false;  // nobody waits for it any more
    SQLRETURN Rc = SQL_ERROR;
    Handle Env;
    Handle Dbc;
    std::u16string Text;
};

// Logins that were given up and whose thread has not yet returned: raised by Connect at the
// deadline, lowered by RunLogin once it has cleaned up.
std::atomic<int> abandonedLogins{0};

// The shared_ptr keeps the attempt alive even if the connection has gone. The driver call runs
// without the lock; the lock is taken only to publish its result.
void RunLogin(const std::shared_ptr<LoginAttempt>& a) {
    SQLWCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc =
        SQLDriverConnectW(a->Dbc.Get(), nullptr, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(a->Text.c_str())),
                          SQL_NTS, out, 1024, &outLen, SQL_DRIVER_NOPROMPT);
    std::unique_lock lock(a->Mutex);
    a->Rc = rc;
    a->Done = true;
    // Someone still waits, so the handles stay here for Connect to take back.
    if (!a->Abandoned) {
        a->Returned.notify_all();
        return;
    }
    // The handles are moved out and the lock released before the driver calls. A login that came
    // through is disconnected, and the connection handle is freed before its environment.
    Handle dbc = std::move(a->Dbc);
    Handle env = std::move(a->Env);
    lock.unlock();
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc.Get());
    dbc.Reset();
    env.Reset();
    --abandonedLogins;
}

}  // namespace

int OdbcConnection::AbandonedLogins() noexcept { return abandonedLogins.load(); }

// The environment and connection handles are built here, then lent to the login thread until it
// returns.
void OdbcConnection::Connect(const std::string& connString, const ParamText& params) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
        throw DbError("ODBC: the driver manager (unixODBC) cannot create an environment");
    env_ = Handle(SQL_HANDLE_ENV, h);
    // ODBC 3 behaviour must be declared on the environment before any connection handle is
    // allocated from it; the result is not checked.
    SQLSetEnvAttr(env_.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env_.Get(), &h), SQL_HANDLE_ENV, env_.Get(), "ODBC: allocating a connection");
    dbc_ = Handle(SQL_HANDLE_DBC, h);
    // A server that accepts the TCP connection and never answers would
    // otherwise hold the open for minutes.
    const int timeout = LoginTimeoutSeconds(params);
    SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);
    SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)), 0);

    // The text that begins every error of this open; for MS SQL it names the server and the
    // database, if one is given.
    const auto failure = [&] {
        if (!mssql_) return "Cannot connect through ODBC (" + shown_ + ")";
        std::string what = "Cannot connect to MS SQL Server " + MssqlServerName(params);
        const std::string db(Trim(params.Value("Database")));
        if (!db.empty()) what += ", database \"" + db + "\"";
        return what;
    };
    // The driver is told the login timeout in the form it honours (above,
    // and in the connection string); the deadline here ends the login for a
    // driver that honours none, a little after the driver's own would have.
    auto attempt = std::make_shared<LoginAttempt>();
    // env_ and dbc_ stay empty while the attempt owns the handles.
    attempt->Env = std::move(env_);
    attempt->Dbc = std::move(dbc_);
    attempt->Text = ToUtf16(connString);
    try {
        std::thread(RunLogin, attempt).detach();
    } catch (const std::system_error& e) {
        throw DbError(failure() + ": no thread could be started for the login (" + e.what() + ")", 0, {}, -1,
                      DbErrorCategory::Other);
    }
    std::unique_lock lock(attempt->Mutex);
    // The wait ends at the deadline plus kLoginDeadlineGrace; the predicate, checked under the
    // lock, also rules out spurious wake-ups.
    if (!attempt->Returned.wait_for(lock, std::chrono::seconds(timeout) + kLoginDeadlineGrace,
                                    [&] { return attempt->Done; })) {
        // This is set under the same lock RunLogin takes after its call, so exactly one side frees
        // the handles.
        attempt->Abandoned = true;
        ++abandonedLogins;
        throw DbError(failure() + ": the server did not answer the login within " + std::to_string(timeout) +
                          " s (LoginTimeout), and the attempt was given up; check that the server runs and "
                          "answers on that address, or raise LoginTimeout for a slow link",
                      0, "HYT00", -1, DbErrorCategory::ConnectionLost);
    }
    env_ = std::move(attempt->Env);
    dbc_ = std::move(attempt->Dbc);
    const SQLRETURN rc = attempt->Rc;
    lock.unlock();
    // The diagnostics are read from dbc_ before it is freed.
    if (!SQL_SUCCEEDED(rc)) {
        DbError e = MakeError(SQL_HANDLE_DBC, dbc_.Get(), failure());
        dbc_.Reset();
        env_.Reset();
        // Any failure to open is a server that cannot be reached or that
        // refused the login: no statement can run on this connection.
        const DbErrorCategory category =
            e.Category() == DbErrorCategory::Other ? DbErrorCategory::ConnectionLost : e.Category();
        throw DbError(e.what(), e.NativeCode(), e.SqlState(), -1, category);
    }
    connected_ = true;
    inTransaction_ = false;
    ReadDriverInfo();
}

void OdbcConnection::ReadDriverInfo() {
    dbms_ = InfoText(dbc_.Get(), SQL_DBMS_NAME);
    driverName_ = InfoText(dbc_.Get(), SQL_DRIVER_NAME);
    // The checks run in order: mssql_ or "SQL Server" wins first. The SQLite check also looks at
    // the driver's name.
    if (mssql_ || Contains(dbms_, "SQL Server")) flavor_ = Flavor::MsSql;
    else if (Contains(dbms_, "PostgreSQL")) flavor_ = Flavor::PostgreSql;
    else if (Contains(dbms_, "MariaDB") || Contains(dbms_, "MySQL")) flavor_ = Flavor::MariaDb;
    else if (Contains(dbms_, "SQLite") || Contains(driverName_, "sqlite")) flavor_ = Flavor::Sqlite;
    else flavor_ = Flavor::Generic;
    // maxActiveStatements_ stays as it was when the driver cannot say. StatementConnection treats
    // MS SQL as serving one statement whatever this reports.
    SQLUSMALLINT active = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_.Get(), SQL_MAX_CONCURRENT_ACTIVITIES, &active, sizeof active, nullptr)))
        maxActiveStatements_ = active;
}

void OdbcConnection::ApplyLockTimeout(int seconds) {
    const std::string n = std::to_string(seconds);
    std::string sql;
    switch (flavor_) {
        // Appending "000" turns seconds into the milliseconds that both SQL Server and PostgreSQL
        // expect: 5 becomes "5000". MariaDB takes seconds.
        case Flavor::MsSql: sql = "SET LOCK_TIMEOUT " + n + "000"; break;
        case Flavor::PostgreSql: sql = "SET lock_timeout = " + n + "000"; break;
        case Flavor::MariaDb: sql = "SET SESSION innodb_lock_wait_timeout = " + n + ", lock_wait_timeout = " + n; break;
        case Flavor::Sqlite:
        case Flavor::Generic: return;  // no session setting known; the stop still cancels
    }
    try {
        ExecDirect(sql);
    } catch (const DbError& e) {
        // A connection whose lock wait could not be set is closed instead of being left open. The
        // error keeps the native code and the SQLSTATE.
        Close();
        throw DbError("ODBC connection: the lock wait (LockTimeout " + n + " s) cannot be set: " + e.what(),
                      e.NativeCode(), e.SqlState());
    }
}

void OdbcConnection::Close() {
    // The side connection is taken out under the lock and destroyed outside it, so that a Cancel
    // waiting on the lock is not held up by its teardown.
    std::unique_ptr<OdbcConnection> side;
    {
        std::lock_guard lock(cancelMutex_);
        side = std::move(side_);
    }
    side.reset();
    // Nothing was open; the side connection has already been dropped.
    if (!connected_ && !dbc_) return;
    // Walks a copy, so that cursors_ may change while each cursor closes.
    for (OdbcCursor* c : std::vector<OdbcCursor*>(cursors_)) c->Close();
    cursors_.clear();
    idle_.Clear();
    // An open transaction is rolled back before disconnecting; the result is ignored.
    if (connected_ && inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), SQL_ROLLBACK);
    {
        std::lock_guard lock(cancelMutex_);
        // Cleared under the lock so that Cancel never reaches a handle that is being freed.
        running_ = SQL_NULL_HSTMT;
    }
    if (connected_) SQLDisconnect(dbc_.Get());
    connected_ = false;
    inTransaction_ = false;
    dbc_.Reset();
    env_.Reset();
}

void OdbcConnection::SetAutoCommit(bool on) {
    Check(SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                            SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc_.Get(), on ? "Switching auto-commit on" : "Starting a transaction");
}

// Turning auto-commit off opens the transaction; the flag is set only once that has worked.
void OdbcConnection::StartTransaction() {
    RequireOpen();
    if (inTransaction_) throw DbError("A transaction is already active on this connection");
    SetAutoCommit(false);
    inTransaction_ = true;
}

void OdbcConnection::EndTransaction(bool commit) {
    RequireOpen();
    if (!inTransaction_) throw DbError(commit ? "Commit without an active transaction" : "Rollback without an active transaction");
    // A failed commit leaves inTransaction_ set, so that the caller can still roll back.
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc)) {
        DbError e = MakeError(SQL_HANDLE_DBC, dbc_.Get(), commit ? "Commit" : "Rollback");
        // A failed rollback counts as the end of the transaction, and auto-commit is switched back
        // on without checking the result.
        if (!commit) {
            inTransaction_ = false;
            SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
        }
        throw e;
    }
    inTransaction_ = false;
    // inTransaction_ is already false if switching auto-commit on throws.
    SetAutoCommit(true);
}

void OdbcConnection::Commit() { EndTransaction(true); }
void OdbcConnection::Rollback() { EndTransaction(false); }

// An empty result means "no filter" to GetTableNames; every failure gives that.
std::string OdbcConnection::OwnSchema() {
    // MariaDB's schema is the database, to which the listing already keeps;
    // SQLite and unknown systems have no such notion.
    const char* sql = flavor_ == Flavor::MsSql        ? "SELECT SCHEMA_NAME()"
                      : flavor_ == Flavor::PostgreSql ? "SELECT current_schema()"
                                                      : nullptr;
    if (!sql) return {};
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.Get(), &h))) return {};
    Handle stmt(SQL_HANDLE_STMT, h);
    // A system that cannot say lists every schema's tables, as before.
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)) ||
        !SQL_SUCCEEDED(SQLFetch(stmt.Get())))
        return {};
    SQLWCHAR buf[256];
    SQLLEN len = 0;
    // len is in bytes and buf holds 512 bytes, so halving it and capping at 255 keeps the text
    // within buf.
    if (!SQL_SUCCEEDED(SQLGetData(stmt.Get(), 1, SQL_C_WCHAR, buf, sizeof buf, &len)) || len <= 0) return {};
    return FromUtf16(reinterpret_cast<const char16_t*>(buf), std::min<std::size_t>(static_cast<std::size_t>(len) / 2, 255));
}

std::vector<std::string> OdbcConnection::GetTableNames(const TableListOptions& options) {
    RequireOpen();
    std::string types;
    const auto add = [&](const char* t) {
        if (!types.empty()) types += ",";
        types += t;
    };
    // Builds a comma list such as "TABLE,VIEW". SYSTEM VIEW is asked for only when views are asked
    // for too.
    if (options.Tables) add("TABLE");
    if (options.Views) add("VIEW");
    if (options.Synonyms) add("SYNONYM");
    if (options.SystemObjects) {
        add("SYSTEM TABLE");
        if (options.Views) add("SYSTEM VIEW");
    }
    std::vector<std::string> names;
    // With no type asked for, the driver is not queried at all.
    if (types.empty()) return names;
    // The connected user's own objects are those of the user's default
    // schema (asked before the listing: FreeTDS serves one statement at a
    // time); other schemas' tables would come back under a plain name that
    // the user's statements do not reach.
    const std::string own = options.OwnObjectsOnly && options.Schema.empty() ? OwnSchema() : std::string();
    SQLHANDLE h = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.Get(), &h), SQL_HANDLE_DBC, dbc_.Get(), "Listing tables");
    Handle stmt(SQL_HANDLE_STMT, h);
    const std::u16string wtypes = ToUtf16(types);
    const std::u16string schema = ToUtf16(options.Schema);
    const std::u16string all = u"%";
    // The current database only: some drivers list every catalog.
    std::u16string catalog(256, u'\0');
    SQLINTEGER catalogLen = 0;
    if (SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_.Get(), SQL_ATTR_CURRENT_CATALOG, catalog.data(),
                                         static_cast<SQLINTEGER>(catalog.size() * 2), &catalogLen)) &&
        catalogLen > 0)
        catalog.resize(std::min<std::size_t>(static_cast<std::size_t>(catalogLen) / 2, 255));
    else
        catalog.clear();
    // A null catalog or schema with length 0 leaves that level unrestricted; every table name
    // matches "%".
    SQLRETURN rc = SQLTablesW(stmt.Get(),
                              catalog.empty() ? nullptr : const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(catalog.c_str())),
                              catalog.empty() ? 0 : SQL_NTS,
                              options.Schema.empty() ? nullptr : const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(schema.c_str())),
                              options.Schema.empty() ? 0 : SQL_NTS,
                              const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(all.c_str())), SQL_NTS,
                              const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(wtypes.c_str())), SQL_NTS);
    Check(rc, SQL_HANDLE_STMT, stmt.Get(), "Listing tables (SQLTables)");
    // Schemas of the systems' own catalogues, left out unless asked for.
    static const char* const kSystemSchemas[] = {"INFORMATION_SCHEMA", "PG_CATALOG", "SYS", "MYSQL",
                                                 "PERFORMANCE_SCHEMA", "PG_TOAST"};
    while (true) {
        rc = SQLFetch(stmt.Get());
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, stmt.Get(), "Listing tables (SQLTables)");
        SQLWCHAR buf[512];
        SQLLEN len = 0;
        std::string schemaName;
        // A NULL schema, as on systems without schemas, leaves schemaName empty. buf holds 512
        // units, so the text is capped at 511.
        if (SQL_SUCCEEDED(SQLGetData(stmt.Get(), 2, SQL_C_WCHAR, buf, sizeof buf, &len)) && len > 0)
            schemaName = FromUtf16(reinterpret_cast<const char16_t*>(buf), std::min<std::size_t>(static_cast<std::size_t>(len) / 2, 511));
        // A row without a name is skipped.
        if (!SQL_SUCCEEDED(SQLGetData(stmt.Get(), 3, SQL_C_WCHAR, buf, sizeof buf, &len)) || len <= 0) continue;
        const std::string name = FromUtf16(reinterpret_cast<const char16_t*>(buf), std::min<std::size_t>(static_cast<std::size_t>(len) / 2, 511));
        if (!options.SystemObjects &&
            std::any_of(std::begin(kSystemSchemas), std::end(kSystemSchemas),
                        [&](const char* s) { return IEquals(schemaName, s); }))
            continue;
        if (!options.SystemObjects && flavor_ == Flavor::Sqlite && name.starts_with("sqlite_")) continue;
        // The schema must match exactly, case included.
        if (!own.empty() && schemaName != own) continue;
        names.push_back(name);
    }
    // Sorted, and duplicates removed, because the same name can come from several schemas.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::unique_ptr<Statement> OdbcConnection::TakeStatement(std::string_view sql) {
    RequireOpen();
    // Reuses an idle statement of exactly this SQL text.
    if (auto s = idle_.Take(sql)) return s;
    auto s = std::make_unique<Statement>();
    s->Sql = std::string(sql);
    // The named placeholders become "?" markers; Names holds their names in text order, one entry
    // per occurrence.
    const ParsedSql parsed = ParseNamedParams(sql, "?", BracketNames());
    s->Names = parsed.Names;
    SQLHANDLE h = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.Get(), &h), SQL_HANDLE_DBC, dbc_.Get(), "Allocating a statement");
    s->Stmt = Handle(SQL_HANDLE_STMT, h);
    const std::u16string wide = ToUtf16(parsed.Sql);
    Check(SQLPrepareW(h, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(wide.c_str())), SQL_NTS), SQL_HANDLE_STMT, h,
          "Preparing \"" + std::string(sql.substr(0, 200)) + "\"");
    std::size_t i = 0;
    // IsInsert is judged on the caller's text; leading blanks are allowed.
    s->IsInsert = Keyword(sql, i, "INSERT");
    if (s->IsInsert && !s->Names.empty()) DescribeTargets(*s);
    return s;
}

void OdbcConnection::GiveStatement(std::unique_ptr<Statement> s) {
    // With the connection closed, the statement is dropped and its handle freed.
    if (!s || !connected_) return;
    // Closes any open result, unbinds the parameters and sets the parameter arrays back to one row
    // without status pointers, so the next taker of this SQL gets a fresh statement.
    SQLFreeStmt(s->Stmt.Get(), SQL_CLOSE);
    SQLFreeStmt(s->Stmt.Get(), SQL_RESET_PARAMS);
    SQLSetStmtAttr(s->Stmt.Get(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(s->Stmt.Get(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(s->Stmt.Get(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    // A copy of the key, because s is moved in the same call.
    std::string sql = s->Sql;
    idle_.Give(std::move(sql), std::move(s));
}

void OdbcConnection::DescribeTargets(Statement& s) {
    // INSERT INTO <table> (<columns>) VALUES (<values>): a placeholder that
    // is a value on its own stands for its column.
    const std::string_view sql = s.Sql;
    std::size_t i = 0;
    // Works only for the form INSERT INTO table (columns) VALUES (values); any other text leaves
    // Targets empty.
    if (!Keyword(sql, i, "INSERT") || !Keyword(sql, i, "INTO")) return;
    const std::size_t open = sql.find('(', i);
    if (open == std::string_view::npos) return;
    // The text between INTO and "(", trimmed, so a schema prefix stays part of it.
    const std::string table(Trim(sql.substr(i, open - i)));
    std::size_t j = open + 1;
    const std::vector<std::string> columns = SplitList(sql, j);
    if (table.empty() || columns.empty() || !Keyword(sql, j, "VALUES")) return;
    while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
    if (j >= sql.size() || sql[j] != '(') return;
    ++j;
    const std::vector<std::string> values = SplitList(sql, j);
    if (values.size() != columns.size()) return;
    std::vector<int> columnOf;  // per placeholder
    for (const std::string& v : values) {
        const std::vector<std::string> inValue = PlaceholderNames(v, BracketNames());
        if (inValue.empty()) continue;
        // Alone means the value is exactly ":" plus the name: ":id" is alone, ":id + 1" is not and
        // gets -1.
        const bool alone = inValue.size() == 1 && v.size() == inValue[0].size() + 1 && v[0] == ':';
        for (std::size_t k = 0; k < inValue.size(); ++k)
            columnOf.push_back(alone ? static_cast<int>(&v - values.data()) : -1);
    }
    // A count that differs means the placeholders do not line up with Names, so nothing is
    // described.
    if (columnOf.size() != s.Names.size()) return;
    std::string select = "SELECT ";
    for (std::size_t c = 0; c < columns.size(); ++c) select += (c ? ", " : "") + columns[c];
    // WHERE 1 = 0 returns the columns' description without any rows.
    select += " FROM " + table + " WHERE 1 = 0";
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.Get(), &h))) return;
    Handle stmt(SQL_HANDLE_STMT, h);
    const std::u16string wide = ToUtf16(select);
    // A description the server cannot give leaves the parameters as the
    // caller declared them. Inside a transaction it runs under a savepoint:
    // a failed statement would spoil a PostgreSQL transaction.
    const bool guard = inTransaction_ && !SavepointSql(0).empty();
    // SavepointSql: 0 sets the savepoint, 1 rolls back to it, 2 releases it (there is nothing to
    // release on MS SQL).
    if (guard) ExecDirect(SavepointSql(0));
    if (!SQL_SUCCEEDED(SQLExecDirectW(h, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(wide.c_str())), SQL_NTS))) {
        if (guard) ExecDirect(SavepointSql(1));
        return;
    }
    if (guard && !SavepointSql(2).empty()) ExecDirect(SavepointSql(2));
    SQLSMALLINT n = 0;
    SQLNumResultCols(h, &n);
    if (static_cast<std::size_t>(n) != columns.size()) return;
    std::vector<ColumnDesc> described;
    // DescribeColumn can throw DbError; then Targets stays empty.
    try {
        for (SQLSMALLINT c = 1; c <= n; ++c) {
            ColumnRead read;
            described.push_back(DescribeColumn(h, static_cast<SQLUSMALLINT>(c), read));
        }
    } catch (const DbError&) {
        return;
    }
    SQLFreeStmt(h, SQL_CLOSE);
    // One entry per placeholder; a placeholder that is not alone keeps an empty ColumnDesc.
    s.Targets.assign(s.Names.size(), ColumnDesc{});
    for (std::size_t k = 0; k < columnOf.size(); ++k)
        if (columnOf[k] >= 0) s.Targets[k] = described[static_cast<std::size_t>(columnOf[k])];
}

// Builds a multi-row INSERT: "INSERT INTO t (a, b) VALUES (:a, :b)" with 3 rows becomes "...
// VALUES (:a, :b), (:a, :b), (:a, :b)". It gives an empty string for fewer than 2 rows, no
// placeholders, or another form.
std::string OdbcConnection::RepeatedInsertSql(const Statement& s, std::size_t rows) const {
    const std::string_view sql = s.Sql;
    std::size_t i = 0;
    if (!s.IsInsert || s.Names.empty() || rows < 2 || !Keyword(sql, i, "INSERT") || !Keyword(sql, i, "INTO"))
        return {};
    // The column list's "(" after the table's name, which may be quoted.
    std::size_t open = i;
    // Finds the column list's "(", skipping quoted names; a "[" starts a quote only when
    // BracketNames() allows it.
    for (char quote = 0; open < sql.size() && (quote || sql[open] != '('); ++open) {
        if (quote) {
            if (sql[open] == quote) quote = 0;
        } else if (sql[open] == '"' || sql[open] == '`') {
            quote = sql[open];
        } else if (sql[open] == '[' && BracketNames()) {
            quote = ']';
        }
    }
    if (open >= sql.size()) return {};
    std::size_t j = open + 1;
    if (SplitList(sql, j).empty() || !Keyword(sql, j, "VALUES")) return {};
    while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
    if (j >= sql.size() || sql[j] != '(') return {};
    const std::size_t tupleStart = j++;
    if (SplitList(sql, j).empty()) return {};
    const std::string_view tuple = sql.substr(tupleStart, j - tupleStart);
    // Only blanks and semicolons may follow the tuple; out ends at the tuple, so a trailing ";" is
    // dropped.
    for (std::size_t k = j; k < sql.size(); ++k)
        if (!std::isspace(static_cast<unsigned char>(sql[k])) && sql[k] != ';') return {};
    // Every placeholder must lie in the tuple, so none may sit in the column list or elsewhere.
    if (PlaceholderNames(tuple, BracketNames()).size() != s.Names.size()) return {};
    std::string out(sql.substr(0, j));
    // The first tuple is already in out; each further row adds ", " plus the tuple.
    out.reserve(j + (rows - 1) * (tuple.size() + 2));
    for (std::size_t r = 1; r < rows; ++r) {
        out += ", ";
        out += tuple;
    }
    return out;
}

// One Param per placeholder, in text order, so a name used twice is looked up twice. A missing
// name, or one with fewer than needRows values, throws.
std::vector<const Param*> OdbcConnection::BindNames(const Statement& s, const ParamList& params, std::size_t needRows) const {
    std::vector<const Param*> bound;
    bound.reserve(s.Names.size());
    for (const std::string& name : s.Names) {
        const Param* p = params.Find(name);
        if (!p) throw DbError("The statement's parameter :" + name + " is not given");
        if (p->Values().Rows() < needRows)
            throw DbError("The parameter :" + name + " holds " + std::to_string(p->Values().Rows()) +
                          " values, but " + std::to_string(needRows) + " rows are asked for");
        bound.push_back(p);
    }
    return bound;
}

SQLRETURN OdbcConnection::Run(SQLHSTMT stmt, SQLRETURN (*call)(SQLHSTMT)) {
    {
        std::lock_guard lock(cancelMutex_);
        // Recorded so that Cancel, from another thread, knows which statement to cancel. The call
        // itself runs outside the lock, so Cancel can take it meanwhile.
        running_ = stmt;
    }
    const SQLRETURN rc = call(stmt);
    std::lock_guard lock(cancelMutex_);
    running_ = SQL_NULL_HSTMT;
    return rc;
}

void OdbcConnection::Cancel() {
    std::lock_guard lock(cancelMutex_);
    if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
    // Also cancels whatever runs on the side connection.
    if (side_) side_->Cancel();
}

std::size_t OdbcConnection::MaxArrayRows(std::size_t bytesPerRow) const {
    // Rows per array: the budget divided by the row size and clamped to [1, kMaxArrayRows]. A row
    // larger than the whole budget still gets 1 row; a size of 0 gets the maximum.
    if (bytesPerRow == 0) return kMaxArrayRows;
    return std::clamp<std::size_t>(kArrayBudgetBytes / bytesPerRow, 1, kMaxArrayRows);
}

void OdbcConnection::ExecDirect(std::string_view sql) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.Get(), &h), SQL_HANDLE_DBC, dbc_.Get(), "Allocating a statement");
    Handle stmt(SQL_HANDLE_STMT, h);
    const std::u16string wide = ToUtf16(sql);
    const SQLRETURN rc = SQLExecDirectW(h, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(wide.c_str())), SQL_NTS);
    // SQL_NO_DATA counts as success. The error names the SQL text itself.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw MakeError(SQL_HANDLE_STMT, h, std::string(sql));
}

// An empty result means the flavor has no such statement. Generic has none, which turns the guard
// in DescribeTargets off. Every use shares the one savepoint name.
std::string OdbcConnection::SavepointSql(int what) const {
    static const char* const kName = "trovix_exec";
    switch (flavor_) {
        case Flavor::MsSql:
            if (what == 0) return std::string("SAVE TRANSACTION ") + kName;
            if (what == 1) return std::string("ROLLBACK TRANSACTION ") + kName;
            return {};  // nothing to release
        case Flavor::PostgreSql:
        case Flavor::MariaDb:
        case Flavor::Sqlite:
            if (what == 0) return std::string("SAVEPOINT ") + kName;
            if (what == 1) return std::string("ROLLBACK TO SAVEPOINT ") + kName;
            return std::string("RELEASE SAVEPOINT ") + kName;
        case Flavor::Generic:
            break;
    }
    return {};
}

// Removes every occurrence of the cursor from cursors_.
void OdbcConnection::Forget(OdbcCursor* cursor) { std::erase(cursors_, cursor); }

}  // namespace trovix::db::odbc
