#pragma once
// One ODBC connection over unixODBC, serving DriverID "ODBC" (any driver,
// from the configuration's ODBC rows) and "MSSQL" (FreeTDS, from its server
// rows). Statements are prepared once and kept by text; array executions
// bind column-wise parameter arrays; cursors fetch row arrays.
//
// Thread rules: used by one thread at a time, like every DriverConnection,
// except Cancel, which another thread may call while a statement runs. The
// login runs on a short-lived thread of its own (see Connect).
// Cursors opened from it must not be used after it is closed: Close()
// closes them first.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/Cursor.h"
#include "db/Driver.h"
#include "db/StatementCache.h"
#include "db/drivers/odbc/OdbcApi.h"
#include "db/drivers/odbc/OdbcParams.h"

namespace trovix::db::odbc {

class OdbcCursor;

// What the connection knows of the system behind the driver, for the few
// places where drivers differ.
enum class Flavor { Generic, MsSql, PostgreSql, MariaDb, Sqlite };

// A prepared statement and what its placeholders stand for.
struct Statement {
    Handle Stmt;
    std::string Sql;                  // as the caller gave it
    std::vector<std::string> Names;   // placeholder names in order
    bool IsInsert = false;
    // For an INSERT with a column list: the target columns' descriptions in
    // placeholder order (Type ftUnknown where not known). Parameters the
    // caller left undeclared take these.
    std::vector<ColumnDesc> Targets;
};

class OdbcConnection final : public DriverConnection {
public:
    explicit OdbcConnection(bool mssql);
    ~OdbcConnection() override;

    void Open(const ParamText& params, const std::string& user, const std::string& password) override;
    void Close() override;
    bool Connected() const override { return connected_; }

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return inTransaction_; }

    std::vector<std::string> GetTableNames(const TableListOptions& options) override;
    std::string SystemName() const override { return dbms_; }
    // The connected user's default schema (MS SQL Server, PostgreSQL); empty
    // where the system has none or cannot say.
    std::string OwnSchema();
    std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params,
                                       const CursorOptions& options) override;
    std::int64_t Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                         std::size_t rows, std::size_t arrayDmlSize) override;
    // SQLCancel on the statement that runs now.
    void Cancel() override;
    std::size_t MaxArrayRows(std::size_t bytesPerRow) const override;

    // Bytes of parameter buffers one server call of an array execution may
    // take; rows beyond it go in the next call.
    static constexpr std::size_t kArrayBudgetBytes = 32u << 20;
    static constexpr std::size_t kMaxArrayRows = 100000;
    // Rows of one grouped INSERT (RepeatedInsertSql) on PostgreSQL, and the
    // most parameters one statement may have there: psqlODBC has libpq
    // describe the prepared statement, and libpq (15) drops the connection
    // on a parameter description longer than 30000 bytes (4 bytes a
    // parameter).
    static constexpr std::size_t kInsertGroupRows = 1000;
    // How long after LoginTimeout a login that the driver has not ended is
    // given up: room for the driver's own time-out, and its message, first.
    static constexpr std::chrono::milliseconds kLoginDeadlineGrace{1000};
    // Logins given up at their deadline whose driver call has not returned
    // yet (each frees its handles when it does).
    static int AbandonedLogins() noexcept;
    static constexpr std::size_t kMaxStatementParams = 7400;

    Flavor GetFlavor() const noexcept { return flavor_; }
    const std::string& DbmsName() const noexcept { return dbms_; }
    const std::string& DriverName() const noexcept { return driverName_; }
    // The connection string as it may be shown (password masked).
    const std::string& ShownConnString() const noexcept { return shown_; }

    // For cursors and the array execution.
    SQLHDBC Dbc() const noexcept { return dbc_.Get(); }
    void RequireOpen() const;
    std::unique_ptr<Statement> TakeStatement(std::string_view sql);
    void GiveStatement(std::unique_ptr<Statement> s);
    void Forget(OdbcCursor* cursor);
    // Runs a call on a statement with Cancel pointed at it.
    SQLRETURN Run(SQLHSTMT stmt, SQLRETURN (*call)(SQLHSTMT));
    // Decimal places of the fraction of a second this system keeps (7 for
    // MS SQL Server, 6 for the others): fractions are cut, never rounded.
    int FractionDigits() const noexcept { return flavor_ == Flavor::MsSql ? 7 : 6; }
    bool BracketNames() const noexcept { return flavor_ == Flavor::MsSql; }
    // Whether every text parameter goes as UTF-16: drivers that read narrow
    // text in the process's locale would garble UTF-8 under another one.
    bool WideTextAlways() const noexcept { return flavor_ == Flavor::PostgreSql; }
    PlanRules Rules() const;
    // "INSERT INTO t (columns) VALUES (tuple)" with the tuple written
    // `rows` times, for one server call that inserts several rows as one
    // statement; "" for any other statement (anything after the tuple,
    // placeholders outside it, no column list).
    std::string RepeatedInsertSql(const Statement& s, std::size_t rows) const;
    // The parameters of a statement, in placeholder order; throws DbError
    // naming a placeholder that has no parameter or too few rows.
    std::vector<const Param*> BindNames(const Statement& s, const ParamList& params, std::size_t needRows) const;

private:
    void Connect(const std::string& connString, const ParamText& params);
    // The connection a new statement runs on: this one, or, while a cursor
    // of this one still has rows to read on a driver that serves one
    // active statement per connection, a second connection of the same
    // configuration. Inside a transaction there is no second one to take.
    OdbcConnection& StatementConnection();
    void ReadDriverInfo();
    // Bounds the session's waits for locks other sessions hold, which the
    // servers otherwise wait for without limit (SQL Server) or for a very
    // long time (MariaDB's metadata locks).
    void ApplyLockTimeout(int seconds);
    void SetAutoCommit(bool on);
    void EndTransaction(bool commit);
    void ExecDirect(std::string_view sql);
    void DescribeTargets(Statement& s);
    std::string SavepointSql(int what) const;  // 0 set, 1 roll back to, 2 release; "" when unsupported

    bool mssql_;
    ParamText params_;
    std::string user_;
    std::string password_;  // for the second connection; never shown
    int maxActiveStatements_ = 0;  // 0: no limit
    bool serverPrepare_ = true;    // false: the connection string turns psqlODBC's server-side prepare off
    std::unique_ptr<OdbcConnection> side_;
    bool connected_ = false;
    bool inTransaction_ = false;
    Handle env_;
    Handle dbc_;
    Flavor flavor_ = Flavor::Generic;
    std::string dbms_;
    std::string driverName_;
    std::string shown_;
    std::vector<OdbcCursor*> cursors_;
    StatementCache<Statement> idle_;
    std::mutex cancelMutex_;
    SQLHSTMT running_ = SQL_NULL_HSTMT;
};

}  // namespace trovix::db::odbc
