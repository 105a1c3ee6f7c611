/*
 * Runs one Oracle session through the loaded OCI function table. Open checks the configuration,
 * resolves the client character set in a throwaway environment, then builds the real environment
 * and handles, attaches, begins the session and fixes the decimal separator. Prepare renumbers
 * named placeholders to ":1", ":2"…, and Execute splits the rows into chunks. RunChunk binds each
 * chunk through a BindSet and reduces batch row errors to one DbError. Every failing call passes
 * through Check, Throw and ErrorOf. The flags attached_, session_ and explicit_ record how far
 * Open got and whether a transaction is open, so Close undoes exactly that.
 */
#include "db/drivers/oracle/OracleConnection.h"

#include <algorithm>
#include <regex>

#include "db/drivers/oracle/OracleBinds.h"
#include "db/drivers/oracle/OracleCursor.h"
#include "platform/Text.h"

namespace trovix::db::oracle {

namespace {
// Seconds used when LoginTimeout is empty; LoginTimeout 0 instead makes ConnectString pass
// Database through without a descriptor.
constexpr int kDefaultLoginTimeout = 15;
// Marks placeholders until they are numbered (":1", ":2", ...): numbered
// positions bind the same way in SQL and in PL/SQL blocks.
constexpr char kPlaceholderMark = '\x01';

// A failed OCIAttrSet goes through the connection's Check, so it is thrown as a categorised
// DbError read from err.
void SetAttr(const OciApi& oci, void* handle, ub4 type, void* value, ub4 size, ub4 attr, OCIError* err,
             OracleConnection& c) {
    c.Check(oci.OCIAttrSet(handle, type, value, size, attr, err));
}
}  // namespace

// Any code not in these lists, including 0, falls to Other.
DbErrorCategory CategoryOfOraCode(std::int64_t code) {
    switch (code) {
        // End of file on the communication channel, not connected, the
        // session killed or timed out, and the listener / network failures
        // of a server that cannot be reached.
        case 28: case 1012: case 1033: case 1034: case 1089: case 1090: case 1092:
        case 2396: case 3113: case 3114: case 3135: case 3136:
        case 12152: case 12153: case 12157: case 12170: case 12500: case 12505: case 12514: case 12516:
        case 12518: case 12520: case 12521: case 12528: case 12533: case 12535: case 12537: case 12541:
        case 12543: case 12545: case 12547: case 12560: case 12571: case 24343: case 28547:
            return DbErrorCategory::ConnectionLost;
        // Unique key, NOT NULL, check, foreign key and value-too-large rules.
        case 1: case 1400: case 1407: case 2290: case 2291: case 2292: case 12899:
            return DbErrorCategory::ConstraintViolation;
        case 1013:
            return DbErrorCategory::Cancelled;
        // A row or object busy beyond NOWAIT / WAIT n.
        case 54: case 30006:
            return DbErrorCategory::LockWait;
        default:
            return DbErrorCategory::Other;
    }
}

// The value is trimmed first, so " SysDBA " is accepted, and the comparisons ignore letter case.
ub4 SessionModeOf(std::string_view authMode) {
    const std::string_view m = Trim(authMode);
    if (m.empty() || IEquals(m, "Normal")) return OCI_DEFAULT;
    if (IEquals(m, "SysDBA")) return OCI_SYSDBA;
    if (IEquals(m, "SysOper")) return OCI_SYSOPER;
    throw DbError("Oracle connection: AuthMode \"" + std::string(m) + "\" is not known; use Normal, SysDBA or SysOper");
}

std::string ConnectString(std::string_view database, int timeoutSeconds) {
    // Host is a name or a bracketed IPv6 literal, the optional port has one to five digits, the
    // service follows the slash, and a leading "//" is allowed.
    static const std::regex easy(R"(^(?://)?([A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])(?::([0-9]{1,5}))?/([A-Za-z0-9._$#-]+)$)");
    const std::string db(Trim(database));
    std::smatch m;
    // A zero time-out, or text the pattern rejects such as a TNS alias or a parenthesised
    // descriptor, is returned trimmed but otherwise as given.
    if (timeoutSeconds <= 0 || !std::regex_match(db, m, easy)) return db;
    std::string host = m[1].str();
    // Strips the brackets of an IPv6 literal: "[::1]" goes into HOST as "::1".
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    const std::string port = m[2].matched ? m[2].str() : std::string("1521");
    // For example "db1:1522/orcl" with 15 gives
    // "(DESCRIPTION=(CONNECT_TIMEOUT=15)(TRANSPORT_CONNECT_TIMEOUT=15)(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1522))(CONNECT_DATA=(SERVICE_NAME=orcl)))".
    const std::string t = std::to_string(timeoutSeconds);
    return "(DESCRIPTION=(CONNECT_TIMEOUT=" + t + ")(TRANSPORT_CONNECT_TIMEOUT=" + t +
           ")(ADDRESS=(PROTOCOL=TCP)(HOST=" + host + ")(PORT=" + port + "))(CONNECT_DATA=(SERVICE_NAME=" +
           m[3].str() + ")))";
}

OracleConnection::~OracleConnection() {
    try {
        Close();
    } catch (...) {
        // Nothing to report to while being destroyed.
    }
}

// session_ is true only between a successful OCISessionBegin and Close, so this rejects
// connections that were never opened and ones already closed.
void OracleConnection::RequireOpen() const {
    if (!session_) throw DbError("The Oracle connection is not open");
}

// An invalid handle has no error record to read. Otherwise record 1 of err gives the ORA code and
// message. A null or unreadable err yields only the numeric status with code 0.
DbError OracleConnection::ErrorOf(OCIError* err, sword rc, std::int64_t failedRow) {
    if (rc == OCI_INVALID_HANDLE)
        return DbError("Oracle client: a call was made with an invalid handle", 0, {}, failedRow);
    sb4 code = 0;
    OraText buf[3072] = {0};
    if (!err || oci_->OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR) != OCI_SUCCESS)
        return DbError("Oracle client call failed with status " + std::to_string(rc), 0, {}, failedRow);
    // The message is copied up to its terminator, and any trailing line breaks are then dropped.
    std::string text(reinterpret_cast<const char*>(buf));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Messages arrive in the client character set.
    return DbError(codec_.FromClient(text), code, {}, failedRow, CategoryOfOraCode(code));
}

// The error is read from err_ before any OCIReset, so the record reported is the failed call's
// own.
void OracleConnection::Throw(sword rc, std::int64_t failedRow) {
    DbError e = ErrorOf(err_, rc, failedRow);
    // A broken call leaves the protocol to be reset before the next one.
    if (e.Category() == DbErrorCategory::Cancelled && svc_) oci_->OCIReset(svc_, err_);
    throw e;
}

// Warnings (OCI_SUCCESS_WITH_INFO) pass silently; every other status, such as OCI_NO_DATA, throws.
void OracleConnection::Check(sword rc, std::int64_t failedRow) {
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) Throw(rc, failedRow);
}

void OracleConnection::Open(const ParamText& params, const std::string& user, const std::string& password) {
    // Reopening first releases whatever session and handles the previous Open left.
    Close();
    // Everything the configuration can get wrong is found before the client
    // is loaded or the server is called.
    const ub4 mode = SessionModeOf(params.Value("AuthMode"));
    codec_.Open(params.Value("CharacterSet"));
    // An empty value keeps 15 seconds; a negative or non-numeric value throws; 0 is accepted.
    int timeout = kDefaultLoginTimeout;
    if (const std::string t(Trim(params.Value("LoginTimeout"))); !t.empty() && (!ParseInt(t, timeout) || timeout < 0))
        throw DbError("Oracle connection: LoginTimeout must be a number of seconds, not \"" + t + "\"");
    const std::string database(Trim(params.Value("Database")));
    if (database.empty())
        throw DbError("Oracle connection: the parameter Database is empty; give a TNS name or host:port/service");
    // Explicit user and password arguments win over User_Name and Password; the password is not
    // trimmed, unlike the user name.
    const std::string userName = user.empty() ? std::string(Trim(params.Value("User_Name"))) : user;
    const std::string pass = password.empty() ? params.Value("Password") : password;

    oci_ = &LoadOci();
    try {
        // The client character set travels as an id; the name is resolved in
        // an environment of its own first.
        OCIEnv* probe = nullptr;
        // The probe environment uses the default character sets and is freed right after the
        // lookup, so only env_ stays allocated.
        if (oci_->OCIEnvNlsCreate(&probe, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0) !=
                OCI_SUCCESS || !probe)
            throw DbError("The Oracle client could not create its environment; check the installation of "
                          "Oracle Instant Client and NLS_LANG");
        const std::string csName = codec_.OracleName();
        const ub2 csid = oci_->OCINlsCharSetNameToId(probe, reinterpret_cast<const OraText*>(csName.c_str()));
        oci_->OCIHandleFree(probe, OCI_HTYPE_ENV);
        // An id of 0 means the client did not recognise the name.
        if (csid == 0) throw DbError("The Oracle client does not know the character set " + csName);
        // National text (NVARCHAR2, NCHAR, NCLOB) is exchanged as UTF-8.
        if (oci_->OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, csid,
                                  kCharsetAl32Utf8) != OCI_SUCCESS || !env_)
            throw DbError("The Oracle client could not create its environment for the character set " + csName);
        auto alloc = [&](void** h, ub4 type) {
            if (oci_->OCIHandleAlloc(env_, h, type, 0, nullptr) != OCI_SUCCESS)
                throw DbError("The Oracle client could not allocate a handle (type " + std::to_string(type) + ")");
        };
        alloc(reinterpret_cast<void**>(&err_), OCI_HTYPE_ERROR);
        alloc(reinterpret_cast<void**>(&cancelErr_), OCI_HTYPE_ERROR);
        alloc(reinterpret_cast<void**>(&srv_), OCI_HTYPE_SERVER);
        alloc(reinterpret_cast<void**>(&svc_), OCI_HTYPE_SVCCTX);
        alloc(reinterpret_cast<void**>(&ses_), OCI_HTYPE_SESSION);

        // The connect string is expanded first, then converted; a conversion failure names "The
        // parameter Database".
        const std::string connect = codec_.ToClient(ConnectString(database, timeout), "The parameter Database");
        Check(oci_->OCIServerAttach(srv_, err_, reinterpret_cast<const OraText*>(connect.data()),
                                    static_cast<sb4>(connect.size()), OCI_DEFAULT));
        // Set right after a successful attach, so Close detaches even when a later step throws.
        attached_ = true;
        // The service context must point at the server before OCISessionBegin below uses it.
        SetAttr(*oci_, svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, err_, *this);
        std::string u = codec_.ToClient(userName, "The user name");
        std::string pw = codec_.ToClient(pass, "The password");
        SetAttr(*oci_, ses_, OCI_HTYPE_SESSION, u.data(), static_cast<ub4>(u.size()), OCI_ATTR_USERNAME, err_, *this);
        SetAttr(*oci_, ses_, OCI_HTYPE_SESSION, pw.data(), static_cast<ub4>(pw.size()), OCI_ATTR_PASSWORD, err_,
                *this);
        std::fill(pw.begin(), pw.end(), '\0');
        // The session keeps prepared statements by text (OCIStmtPrepare2 /
        // OCIStmtRelease): a copy runs the same INSERT for every block.
        const sword rc = oci_->OCISessionBegin(svc_, err_, ses_, OCI_CRED_RDBMS, mode | OCI_STMT_CACHE);
        // OCI_SUCCESS_WITH_INFO here is a password about to expire: the
        // session is open.
        if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) Throw(rc);
        // Set before the session is put on svc_, so a throw from that SetAttr or from the ALTER
        // SESSION still makes Close end the session.
        session_ = true;
        SetAttr(*oci_, svc_, OCI_HTYPE_SVCCTX, ses_, 0, OCI_ATTR_SESSION, err_, *this);
        // Decimals travel as text with a point, whatever the client's locale.
        ExecuteText("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'");
    } catch (...) {
        // Close undoes only what the flags and non-null handles record, then the original
        // exception propagates.
        Close();
        throw;
    }
}

// Child handles are freed before env_, the environment they were allocated from. Nulling the
// pointers makes a second call do nothing.
void OracleConnection::FreeHandles() {
    if (!oci_) return;
    if (ses_) oci_->OCIHandleFree(ses_, OCI_HTYPE_SESSION);
    if (svc_) oci_->OCIHandleFree(svc_, OCI_HTYPE_SVCCTX);
    if (srv_) oci_->OCIHandleFree(srv_, OCI_HTYPE_SERVER);
    if (cancelErr_) oci_->OCIHandleFree(cancelErr_, OCI_HTYPE_ERROR);
    if (err_) oci_->OCIHandleFree(err_, OCI_HTYPE_ERROR);
    if (env_) oci_->OCIHandleFree(env_, OCI_HTYPE_ENV);
    ses_ = nullptr;
    svc_ = nullptr;
    srv_ = nullptr;
    cancelErr_ = err_ = nullptr;
    env_ = nullptr;
}

void OracleConnection::Close() {
    // Swapping empties cursors_ before any Detach runs, so a Forget made during Detach finds
    // nothing to erase.
    std::vector<OracleCursor*> cursors;
    cursors.swap(cursors_);
    for (OracleCursor* c : cursors) c->Detach();
    // Held while svc_ and the handles are ended and freed, so a concurrent Cancel cannot use them
    // half-released.
    std::lock_guard lock(cancelMutex_);
    if (!oci_) return;
    if (session_) {
        // An open transaction is not kept: what was not committed goes.
        if (explicit_) oci_->OCITransRollback(svc_, err_, OCI_DEFAULT);
        // A lost link cannot end the session cleanly; the server drops it.
        oci_->OCISessionEnd(svc_, err_, ses_, OCI_DEFAULT);
    }
    session_ = false;
    // Results are not checked: closing must go on through a broken link.
    if (attached_) oci_->OCIServerDetach(srv_, err_, OCI_DEFAULT);
    attached_ = false;
    // After this, Connected() and InTransaction() both report false.
    explicit_ = false;
    FreeHandles();
}

// Meant for another thread. The mutex keeps it from racing Close, and cancelErr_ leaves the
// running call's err_ untouched.
void OracleConnection::Cancel() {
    std::lock_guard lock(cancelMutex_);
    if (!session_) return;
    // The running call fails with ORA-01013 and resets the protocol itself
    // (Throw); nothing running makes this a no-op.
    oci_->OCIBreak(svc_, cancelErr_);
}

// Rows per call come from the 16 MiB budget divided by the row size, clamped to [1, 50000]. For
// example, 1000 bytes gives 16777 rows, 100 bytes gives 50000, and a 20 MiB row gives 1.
std::size_t OracleConnection::MaxArrayRows(std::size_t bytesPerRow) const {
    if (bytesPerRow == 0) return kMaxArrayRows;
    return std::clamp<std::size_t>(kArrayBytesBudget / bytesPerRow, 1, kMaxArrayRows);
}

// Only sets the flag: Oracle begins the transaction with the first change, and Execute skips its
// own commit while the flag is set.
void OracleConnection::StartTransaction() {
    RequireOpen();
    if (explicit_) throw DbError("A transaction is already active on this Oracle connection");
    explicit_ = true;
}

// The flag is cleared before the call, so a failing commit still leaves the connection outside the
// explicit transaction.
void OracleConnection::Commit() {
    RequireOpen();
    explicit_ = false;
    Check(oci_->OCITransCommit(svc_, err_, OCI_DEFAULT));
}

// As in Commit, the flag is cleared even if the rollback call fails.
void OracleConnection::Rollback() {
    RequireOpen();
    explicit_ = false;
    Check(oci_->OCITransRollback(svc_, err_, OCI_DEFAULT));
}

OCIStmt* OracleConnection::Prepare(std::string_view sql, const ParamList& params, std::vector<std::string>& names) {
    std::string text;
    names.clear();
    if (params.Empty()) {
        // Without parameters the text goes unchanged: ":NEW.ID" in a trigger
        // body is PL/SQL, not a placeholder.
        text = std::string(sql);
    } else {
        // Each placeholder becomes the mark and is then numbered in order: "UPDATE T SET A = :X
        // WHERE B = :Y" becomes "UPDATE T SET A = :1 WHERE B = :2", with names holding the parsed
        // names.
        const ParsedSql parsed = ParseNamedParams(sql, std::string_view(&kPlaceholderMark, 1));
        names = parsed.Names;
        std::size_t n = 0;
        for (const char ch : parsed.Sql) {
            if (ch == kPlaceholderMark)
                text += ":" + std::to_string(++n);
            else
                text += ch;
        }
    }
    // The server reads the statement in the client character set.
    const std::string client = codec_.ToClient(text, "The SQL text");
    OCIStmt* stmt = nullptr;
    // Each statement taken from the session cache here must be returned through Release, on
    // success and on failure alike.
    Check(oci_->OCIStmtPrepare2(svc_, &stmt, err_, reinterpret_cast<const OraText*>(client.data()),
                                static_cast<ub4>(client.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT));
    return stmt;
}

// Accepts a null statement or an unloaded client, so error paths can call it unconditionally.
void OracleConnection::Release(OCIStmt* stmt) {
    if (stmt && oci_) oci_->OCIStmtRelease(stmt, err_, nullptr, 0, OCI_DEFAULT);
}

void OracleConnection::Forget(OracleCursor* cursor) { std::erase(cursors_, cursor); }

// Runs text without binds as a single iteration and does not commit.
void OracleConnection::ExecuteText(std::string_view sql) {
    std::vector<std::string> names;
    OCIStmt* stmt = Prepare(sql, {}, names);
    const sword rc = oci_->OCIStmtExecute(svc_, stmt, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
        // The error is read before Release, which uses the same err_ and could replace its record.
        DbError e = ErrorOf(err_, rc, -1);
        Release(stmt);
        throw e;
    }
    Release(stmt);
}

std::int64_t OracleConnection::RunChunk(OCIStmt* stmt, ub2 type, const std::vector<const Param*>& bound,
                                        std::size_t start, std::size_t rows, bool arrayCall) {
    // The binds live for the whole call; their descriptors and temporary LOBs are freed when it
    // returns or throws.
    BindSet binds(*this, stmt, bound, start, rows);
    const bool dml = type == OCI_STMT_INSERT || type == OCI_STMT_UPDATE || type == OCI_STMT_DELETE ||
                     type == OCI_STMT_MERGE;
    // A SELECT is executed with zero iterations and its rows are fetched afterwards; any other
    // statement runs once per bound row.
    const ub4 iters = type == OCI_STMT_SELECT ? 0 : static_cast<ub4>(rows);
    // With batch errors every row of the call is tried and the failing ones
    // are listed; the caller then undoes the rows that went in.
    const ub4 mode = dml && rows > 1 ? OCI_BATCH_ERRORS : OCI_DEFAULT;
    const sword rc = oci_->OCIStmtExecute(svc_, stmt, err_, iters, 0, nullptr, nullptr, mode);
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO)
        Throw(rc, arrayCall && rows == 1 ? static_cast<std::int64_t>(start) : -1);
    if (mode == OCI_BATCH_ERRORS) {
        ub4 errors = 0;
        Check(oci_->OCIAttrGet(stmt, OCI_HTYPE_STMT, &errors, nullptr, OCI_ATTR_NUM_DML_ERRORS, err_));
        if (errors > 0) {
            // The row errors are read through an error handle of their own.
            OCIError* rowErr = nullptr;
            Check(oci_->OCIHandleAlloc(env_, reinterpret_cast<void**>(&rowErr), OCI_HTYPE_ERROR, 0, nullptr));
            std::int64_t first = -1;
            DbError firstError("");
            for (ub4 i = 0; i < errors; ++i) {
                // Record i of the batch errors is read into rowErr; records that cannot be read
                // are skipped.
                if (oci_->OCIParamGet(err_, OCI_HTYPE_ERROR, err_, reinterpret_cast<void**>(&rowErr), i) !=
                    OCI_SUCCESS)
                    continue;
                ub4 offset = 0;
                oci_->OCIAttrGet(rowErr, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, err_);
                const std::int64_t row = static_cast<std::int64_t>(start + offset);
                // The lowest failing row wins. With rows 7 and 3 failing in a chunk starting at
                // 100, the error of row 103 is thrown.
                if (first < 0 || row < first) {
                    first = row;
                    firstError = ErrorOf(rowErr, OCI_ERROR, row);
                }
            }
            oci_->OCIHandleFree(rowErr, OCI_HTYPE_ERROR);
            // The server counted errors but none could be read, so no row is named.
            if (first < 0) firstError = DbError("Oracle reported failed rows without naming them", 0, {}, -1);
            throw firstError;
        }
    }
    // SELECT, PL/SQL blocks and DDL report 0 rows affected.
    if (!dml) return 0;
    ub4 count = 0;
    Check(oci_->OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, err_));
    return count;
}

std::int64_t OracleConnection::Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                                       std::size_t rows, std::size_t arrayDmlSize) {
    RequireOpen();
    if (rows == 0) return 0;
    std::vector<std::string> names;
    OCIStmt* stmt = Prepare(sql, params, names);
    std::vector<const Param*> bound;
    bool savepoint = false;
    try {
        // Every parameter is checked before anything runs. A parameter holding one value is
        // repeated for every row.
        for (const std::string& name : names) {
            const Param* p = params.Find(name);
            if (!p) throw DbError("The statement uses the parameter \":" + name + "\", which has not been given");
            const std::size_t have = p->Values().Rows();
            if (have == 0) throw DbError("The parameter \":" + name + "\" holds no value");
            // For example, offset 10 and rows 5 need exactly 1 value or at least 15.
            if (have != 1 && have < offset + rows)
                throw DbError("The parameter \":" + name + "\" holds " + std::to_string(have) +
                              " values, but rows up to " + std::to_string(offset + rows) + " are to be executed");
            bound.push_back(p);
        }
        ub2 type = 0;
        Check(oci_->OCIAttrGet(stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err_));
        const bool arrayCall = rows > 1;
        // The savepoint is taken only for a multi-row execution inside an explicit transaction.
        // Outside one, the rollback below takes back everything since the last commit.
        if (explicit_ && arrayCall) {
            ExecuteText("SAVEPOINT TRVX_ARRAY");
            savepoint = true;
        }
        // arrayDmlSize 0 becomes 1; values above 50000 are capped.
        const std::size_t perCall = std::clamp<std::size_t>(arrayDmlSize, 1, kMaxArrayRows);
        std::int64_t affected = 0;
        for (std::size_t done = 0; done < rows;) {
            // With no placeholders the statement runs once, and done jumps to rows to end the
            // loop.
            const std::size_t n = bound.empty() ? 1 : std::min(perCall, rows - done);
            affected += RunChunk(stmt, type, bound, offset + done, n, arrayCall);
            done += bound.empty() ? rows : n;
        }
        Release(stmt);
        stmt = nullptr;
        // Autocommit outside an explicit transaction.
        if (!explicit_) Check(oci_->OCITransCommit(svc_, err_, OCI_DEFAULT));
        return affected;
    } catch (...) {
        // stmt is already null if only the commit failed; Release ignores null.
        Release(stmt);
        bool lost = false;
        try {
            throw;
        } catch (const DbError& e) {
            // On a lost link no rollback is tried; the server discards the uncommitted work.
            lost = e.ConnectionLost();
        } catch (...) {
            // Not the server's: the rows that went in are taken back below.
        }
        if (!lost) {
            // Rows of the failed execution that went in are taken back.
            if (savepoint) {
                try {
                    ExecuteText("ROLLBACK TO SAVEPOINT TRVX_ARRAY");
                } catch (const DbError&) {
                    // The first error is the one to report; the caller rolls back.
                }
            } else if (!explicit_) {
                oci_->OCITransRollback(svc_, err_, OCI_DEFAULT);
            }
        }
        throw;
    }
}

std::vector<std::string> OracleConnection::GetTableNames(const TableListOptions& options) {
    RequireOpen();
    // USER_ views list the connected user's objects; ALL_ views everything the
    // user may read, narrowed to one owner when a schema is given.
    const bool own = options.OwnObjectsOnly && options.Schema.empty();
    ParamList params;
    if (!options.Schema.empty()) params.Add("OWNER").SetText(options.Schema);
    auto part = [&](const char* userView, const char* allView, const char* column) {
        // "WHERE 1 = 1" lets each filter append with AND. For example, Tables only, own, without
        // system objects gives "SELECT TABLE_NAME AS NAME FROM USER_TABLES WHERE 1 = 1 AND
        // TABLE_NAME NOT LIKE 'BIN$%'", which excludes recycle-bin names.
        std::string s = std::string("SELECT ") + column + " AS NAME FROM " + (own ? userView : allView) + " WHERE 1 = 1";
        if (!options.Schema.empty()) s += " AND OWNER = :OWNER";
        if (!options.SystemObjects) {
            s += std::string(" AND ") + column + " NOT LIKE 'BIN$%'";
            if (!own) s += " AND OWNER NOT IN ('SYS', 'SYSTEM')";
        }
        return s;
    };
    std::vector<std::string> parts;
    if (options.Tables) parts.push_back(part("USER_TABLES", "ALL_TABLES", "TABLE_NAME"));
    if (options.Views) parts.push_back(part("USER_VIEWS", "ALL_VIEWS", "VIEW_NAME"));
    if (options.Synonyms) parts.push_back(part("USER_SYNONYMS", "ALL_SYNONYMS", "SYNONYM_NAME"));
    if (parts.empty()) return {};
    std::string sql;
    // UNION also drops a name that appears in more than one kind, such as a synonym sharing a
    // table's name.
    for (const std::string& p : parts) sql += (sql.empty() ? "" : " UNION ") + p;
    sql += " ORDER BY 1";
    std::unique_ptr<Cursor> c = OpenCursor(sql, params, {});
    std::vector<std::string> names;
    Block block;
    // Fetches 1000 rows at a time until a fetch returns none, taking the text of the first column.
    while (c->Fetch(block, 1000) > 0)
        for (std::size_t i = 0; i < block.Rows(); ++i) names.emplace_back(block.Data[0].Bytes(i));
    c->Close();
    return names;
}

std::unique_ptr<Cursor> OracleConnection::OpenCursor(std::string_view sql, const ParamList& params,
                                                     const CursorOptions& options) {
    RequireOpen();
    // The raw pointer is kept so Close can detach the cursor; Forget removes it.
    auto c = std::make_unique<OracleCursor>(*this, sql, params, options);
    cursors_.push_back(c.get());
    return c;
}

}  // namespace trovix::db::oracle
