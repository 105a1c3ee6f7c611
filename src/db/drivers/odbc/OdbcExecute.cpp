// Statements with parameters: the array execution and the opening of
// cursors.
//
// An array execution binds column-wise parameter arrays to the prepared
// statement and sends as many rows per SQLExecute as the caller's array DML
// size and the byte budget allow (rows with large values go in smaller
// calls). It always sets SQL_ATTR_PARAM_STATUS_PTR and
// SQL_ATTR_PARAMS_PROCESSED_PTR: without a status array FreeTDS reports a
// failed row as success. Drivers that fail a whole batch without per-row
// statuses (psqlODBC's batching, MariaDB's bulk mode, sqliteodbc) get the
// batch again row by row to find the failing row; the error reported is
// always the first one the driver gave. A call that "succeeds with
// information" whose records hold an error (FreeTDS sends a text it cannot
// convert into the server's character set empty) has failed. All rows of an execution
// or none stay: under auto-commit the execution runs in a transaction of
// its own, inside the caller's transaction under a savepoint.

#include <algorithm>
#include <optional>

#include "db/drivers/odbc/OdbcConnection.h"
#include "db/drivers/odbc/OdbcCursor.h"
#include "db/drivers/odbc/OdbcParams.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {

constexpr SQLUSMALLINT kStatusUnset = 0x7777;

std::string Shown(std::string_view sql) {
    std::string s(Trim(sql.substr(0, 200)));
    if (sql.size() > 200) s += "...";
    return "\"" + s + "\"";
}

bool IsErrorStatus(SQLUSMALLINT s) { return s == SQL_PARAM_ERROR || s == SQL_PARAM_DIAG_UNAVAILABLE; }

// A failed call whose failing row the driver did not name.
struct RowUnknown {
    DbError Error;
};

}  // namespace

namespace {

class ArrayRun {
public:
    // grouped: the statement that inserts `groupRows` rows at once (see
    // OdbcConnection::RepeatedInsertSql), or null.
    ArrayRun(OdbcConnection& c, Statement& s, Statement* grouped, std::size_t groupRows,
             std::vector<const Param*> bound, std::vector<ParamPlan> plans)
        : c_(c), s_(s), grouped_(grouped), groupRows_(grouped ? groupRows : 0), bound_(std::move(bound)),
          plans_(std::move(plans)) {}

    // Rows of the next call from row `pos` on.
    std::size_t ChunkEnd(std::size_t pos, std::size_t end, std::size_t dmlSize) {
        std::size_t limit = std::min(end, pos + std::min(dmlSize, OdbcConnection::kMaxArrayRows));
        // sqliteodbc fixes a binary parameter's length at the first row of
        // an array and cuts every later value to it: such arrays go a row
        // at a time, re-bound before each row.
        if (c_.GetFlavor() == Flavor::Sqlite &&
            std::any_of(plans_.begin(), plans_.end(), [](const ParamPlan& p) { return p.VariableLength(); }))
            limit = std::min(limit, pos + 1);
        // The slots of a column are as wide as its widest value of the call.
        widest_.assign(plans_.size(), 0);
        std::size_t k = pos;
        for (; k < limit; ++k) {
            std::size_t rowBytes = 0;
            next_ = widest_;
            for (std::size_t i = 0; i < plans_.size(); ++i) {
                next_[i] = std::max(next_[i], BoundBytes(plans_[i], bound_[i]->Values(), k));
                rowBytes += next_[i];
            }
            if (k > pos && rowBytes * (k - pos + 1) > OdbcConnection::kArrayBudgetBytes) break;
            widest_.swap(next_);
        }
        // Whole groups before the last call: the grouped statement then
        // carries all rows but the execution's last few.
        if (groupRows_ > 0 && k < end && k - pos > groupRows_) k = pos + (k - pos) / groupRows_ * groupRows_;
        return std::max(k, pos + 1);
    }

    // Rows [pos, pos + n) of one filling of the arrays: whole groups
    // through the grouped statement, the rest as one array execution.
    // Throws DbError naming the failing row, or RowUnknown.
    std::int64_t Call(std::size_t pos, std::size_t n) {
        arrays_.Fill(bound_, plans_, pos, n, c_.FractionDigits());
        std::size_t done = 0;
        std::int64_t affected = 0;
        for (; groupRows_ > 0 && n - done >= groupRows_; done += groupRows_) affected += CallGrouped(done);
        if (done < n) affected += CallArray(pos, done, n - done);
        return affected;
    }

    // One SQLExecute of the grouped statement with local rows [from, from +
    // groupRows_). The server runs it as one statement: a failure names no
    // row, so it is always RowUnknown.
    std::int64_t CallGrouped(std::size_t from) {
        const SQLHSTMT h = grouped_->Stmt.Get();
        groupStatus_ = kStatusUnset;
        groupProcessed_ = 0;
        SetArrayAttrs(h, 1, &groupStatus_, &groupProcessed_);
        arrays_.BindRows(h, from, groupRows_);
        SQLRETURN rc = c_.Run(h, SQLExecute);
        std::optional<DbError> error;
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql));
        while (!error && (rc = SQLMoreResults(h)) != SQL_NO_DATA)
            if (!SQL_SUCCEEDED(rc)) error = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql));
        SQLFreeStmt(h, SQL_CLOSE);
        if (!error && IsErrorStatus(groupStatus_))
            error = DbError("Executing " + Shown(s_.Sql) + ": the driver reported a failed row");
        if (error) throw RowUnknown{*error};
        return static_cast<std::int64_t>(groupRows_);
    }

    // One SQLExecute of the statement's array with local rows [from, from +
    // n) of the call that starts at row `pos`.
    std::int64_t CallArray(std::size_t pos, std::size_t from, std::size_t n) {
        const SQLHSTMT h = s_.Stmt.Get();
        pos += from;
        SetArray(h, n);
        arrays_.Bind(h, from);
        SQLRETURN rc = c_.Run(h, SQLExecute);
        std::optional<DbError> error;
        // FreeTDS answers an array with failed rows among good ones with
        // SQL_SUCCESS_WITH_INFO, and one with a text it could not convert
        // into the server's character set too (having sent that value
        // empty): the failed row's message must be read now, before the
        // next call on the statement clears it.
        std::optional<DbError> notice;
        std::optional<DbError> infoError;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            notice = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql));
            infoError = ErrorAmongInfo(h, "Executing " + Shown(s_.Sql), n);
        }
        std::int64_t affected = 0;
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            error = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql));
        } else {
            SQLLEN count = 0;
            if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(h, &count)) && count > 0) affected = count;
            // Later rows' results (and errors) may follow as further results.
            while (true) {
                rc = SQLMoreResults(h);
                if (rc == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(rc)) {
                    error = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql));
                    break;
                }
                if (rc == SQL_SUCCESS_WITH_INFO && !infoError)
                    infoError = ErrorAmongInfo(h, "Executing " + Shown(s_.Sql), n);
                if (SQL_SUCCEEDED(SQLRowCount(h, &count)) && count > 0) affected += count;
            }
        }
        std::size_t firstError = n;
        std::size_t errors = 0;
        const std::size_t seen = std::min<std::size_t>(processed_ == 0 ? n : processed_, n);
        for (std::size_t i = 0; i < seen; ++i)
            if (IsErrorStatus(status_[i])) {
                firstError = std::min(firstError, i);
                ++errors;
            }
        SQLFreeStmt(h, SQL_CLOSE);
        if (!error && firstError == n && !infoError) return s_.IsInsert ? static_cast<std::int64_t>(n) : affected;
        // The first error the driver gave: the call's own, else the first
        // error among its informational records (whose row, where it names
        // one, goes with it).
        if (!error && infoError) error = infoError;
        if (!error && notice && notice->NativeCode() != 0) error = notice;
        if (!error) error = DbError("Executing " + Shown(s_.Sql) + ": the driver reported a failed row");
        if (error->FailedRow() >= 0) throw error->WithFailedRow(static_cast<std::int64_t>(pos) + error->FailedRow());
        // A call of one row that fails on its values fails on that row,
        // whatever the statuses say: FreeTDS leaves them unset when it stops
        // sending a value it cannot convert.
        if (n == 1 && (error->Category() == DbErrorCategory::Other ||
                       error->Category() == DbErrorCategory::ConstraintViolation))
            throw error->WithFailedRow(static_cast<std::int64_t>(pos));
        // Per-row statuses are trusted from FreeTDS, which executes every
        // row on its own. psqlODBC marks the whole sub-batch that failed,
        // MariaDB's bulk mode and sqliteodbc give nothing usable, and from
        // other drivers only a single failed row names itself.
        const bool trusted = n == 1 || c_.GetFlavor() == Flavor::MsSql || (c_.GetFlavor() == Flavor::Generic && errors == 1);
        if (firstError < n && trusted) throw error->WithFailedRow(static_cast<std::int64_t>(pos + firstError));
        throw RowUnknown{*error};
    }

    // The error of a call that named no row, with the row that fails in the
    // same way when rows [from, to) run again one by one. A row that fails
    // otherwise on its own (or none) names nothing: the call's error stands
    // as it is, since it is the server's answer to what was really sent.
    DbError NameFailingRow(const DbError& first, std::size_t from, std::size_t to) {
        const std::optional<DbError> found = FindFailingRow(from, to);
        if (!found) return first;
        const bool same = first.SqlState().empty() ? first.NativeCode() == found->NativeCode() && first.NativeCode() != 0
                                                   : first.SqlState() == found->SqlState();
        return same ? first.WithFailedRow(found->FailedRow()) : first;
    }

    // Runs rows [from, to) one by one; the first that fails is the one.
    std::optional<DbError> FindFailingRow(std::size_t from, std::size_t to) {
        const SQLHSTMT h = s_.Stmt.Get();
        for (std::size_t pos = from; pos < to;) {
            const std::size_t n = std::min<std::size_t>(to - pos, 1000);
            arrays_.Fill(bound_, plans_, pos, n, c_.FractionDigits());
            SetArray(h, 1);
            for (std::size_t i = 0; i < n; ++i) {
                arrays_.Bind(h, i);
                const SQLRETURN rc = c_.Run(h, SQLExecute);
                const auto row = static_cast<std::int64_t>(pos + i);
                std::optional<DbError> failed;
                if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
                    failed = MakeError(SQL_HANDLE_STMT, h, "Executing " + Shown(s_.Sql), row);
                else if (rc == SQL_SUCCESS_WITH_INFO)
                    if (std::optional<DbError> e = ErrorAmongInfo(h, "Executing " + Shown(s_.Sql), 1))
                        failed = e->WithFailedRow(row);
                if (failed) {
                    SQLFreeStmt(h, SQL_CLOSE);
                    return failed;
                }
                while (SQL_SUCCEEDED(SQLMoreResults(h))) {
                }
                SQLFreeStmt(h, SQL_CLOSE);
            }
            pos += n;
        }
        return std::nullopt;
    }

private:
    void SetArray(SQLHSTMT h, std::size_t n) {
        status_.assign(n, kStatusUnset);
        processed_ = 0;
        SetArrayAttrs(h, n, status_.data(), &processed_);
    }

    static void SetArrayAttrs(SQLHSTMT h, std::size_t n, SQLUSMALLINT* status, SQLULEN* processed) {
        Check(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
              SQL_HANDLE_STMT, h, "Setting column-wise parameter binding");
        Check(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0), SQL_HANDLE_STMT, h,
              "Setting the parameter array size");
        Check(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_HANDLE_STMT, h,
              "Setting the parameter status array");
        Check(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0), SQL_HANDLE_STMT, h,
              "Setting the processed-rows counter");
    }

    OdbcConnection& c_;
    Statement& s_;
    Statement* grouped_;
    std::size_t groupRows_;
    SQLUSMALLINT groupStatus_ = kStatusUnset;
    SQLULEN groupProcessed_ = 0;
    std::vector<const Param*> bound_;
    std::vector<ParamPlan> plans_;
    ParamArrays arrays_;
    std::vector<SQLUSMALLINT> status_;
    std::vector<std::size_t> widest_, next_;  // ChunkEnd's, kept to spare an allocation per row
    SQLULEN processed_ = 0;
};

}  // namespace

std::int64_t OdbcConnection::Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                                     std::size_t rows, std::size_t arrayDmlSize) {
    OdbcConnection& on = StatementConnection();
    if (&on != this) return on.Execute(sql, params, offset, rows, arrayDmlSize);
    std::unique_ptr<Statement> s = TakeStatement(sql);
    struct GiveBack {
        OdbcConnection& c;
        std::unique_ptr<Statement>& s;
        ~GiveBack() { c.GiveStatement(std::move(s)); }
    };
    GiveBack giveBack{*this, s};

    if (s->Names.empty()) {
        offset = 0;
        rows = 1;
    }
    const std::size_t end = offset + rows;
    std::vector<const Param*> bound = BindNames(*s, params, s->Names.empty() ? 0 : end);
    std::vector<ParamPlan> plans;
    for (std::size_t i = 0; i < bound.size(); ++i)
        plans.push_back(PlanParam(*bound[i], i < s->Targets.size() ? &s->Targets[i] : nullptr, Rules()));
    // psqlODBC sends an array as one statement per row, each parsed,
    // planned and run by the server on its own; an INSERT of many rows
    // in one statement costs the server a fraction of that. Whole groups of
    // rows go that way, the rest (and a failed group, row by row) through
    // the statement's own array.
    std::unique_ptr<Statement> grouped;
    GiveBack giveGrouped{*this, grouped};
    const std::size_t groupRows = s->Names.empty() ? 0 : std::min(kInsertGroupRows, kMaxStatementParams / s->Names.size());
    if (flavor_ == Flavor::PostgreSql && serverPrepare_ && groupRows >= 2 && rows >= groupRows) {
        const std::string sql = RepeatedInsertSql(*s, groupRows);
        if (!sql.empty()) {
            try {
                grouped = TakeStatement(sql);
            } catch (const DbError&) {
                // The rows go through the array alone, which reports any
                // fault of the statement itself.
            }
        }
    }
    ArrayRun run(*this, *s, grouped.get(), groupRows, std::move(bound), std::move(plans));

    const bool ownTransaction = rows > 1 && !inTransaction_;
    const bool savepoint = inTransaction_ && !SavepointSql(0).empty();
    const auto undo = [&] {
        if (ownTransaction) SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), SQL_ROLLBACK);
        if (savepoint) {
            try {
                ExecDirect(SavepointSql(1));
            } catch (const DbError&) {
                // The caller's rollback ends it all anyway.
            }
        }
    };
    if (ownTransaction) SetAutoCommit(false);
    std::int64_t affected = 0;
    try {
        if (savepoint) ExecDirect(SavepointSql(0));
        for (std::size_t pos = offset; pos < end;) {
            const std::size_t next = run.ChunkEnd(pos, end, std::max<std::size_t>(arrayDmlSize, 1));
            try {
                affected += run.Call(pos, next - pos);
            } catch (const RowUnknown& unknown) {
                // Undo what the batch left and look for the row from the
                // execution's start: it may clash with a row of an earlier
                // call.
                undo();
                throw run.NameFailingRow(unknown.Error, offset, next);
            }
            pos = next;
        }
        if (ownTransaction) Check(SQLEndTran(SQL_HANDLE_DBC, dbc_.Get(), SQL_COMMIT), SQL_HANDLE_DBC, dbc_.Get(), "Commit");
        if (savepoint && !SavepointSql(2).empty()) ExecDirect(SavepointSql(2));
    } catch (...) {
        undo();
        if (ownTransaction)
            SQLSetConnectAttr(dbc_.Get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
        throw;
    }
    if (ownTransaction) SetAutoCommit(true);
    return affected;
}

std::unique_ptr<Cursor> OdbcConnection::OpenCursor(std::string_view sql, const ParamList& params,
                                                   const CursorOptions& options) {
    OdbcConnection& on = StatementConnection();
    if (&on != this) return on.OpenCursor(sql, params, options);
    std::unique_ptr<Statement> s = TakeStatement(sql);
    try {
        std::vector<const Param*> bound = BindNames(*s, params, s->Names.empty() ? 0 : 1);
        std::vector<ParamPlan> plans;
        for (const Param* p : bound) plans.push_back(PlanParam(*p, nullptr, Rules()));
        ParamArrays arrays;
        const SQLHSTMT h = s->Stmt.Get();
        if (!bound.empty()) {
            arrays.Fill(bound, plans, 0, 1, FractionDigits());
            Check(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_HANDLE_STMT, h,
                  "Setting the parameter array size");
            arrays.Bind(h, 0);
        }
        const SQLRETURN rc = Run(h, SQLExecute);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw MakeError(SQL_HANDLE_STMT, h, "Opening " + Shown(sql));
        SQLFreeStmt(h, SQL_RESET_PARAMS);
        auto cursor = std::make_unique<OdbcCursor>(*this, std::move(s), options);
        cursors_.push_back(cursor.get());
        return cursor;
    } catch (...) {
        GiveStatement(std::move(s));
        throw;
    }
}

PlanRules OdbcConnection::Rules() const {
    PlanRules r;
    r.FractionDigits = FractionDigits();
    r.WideText = WideTextAlways();
    r.TimeAsVarchar = flavor_ == Flavor::MariaDb;
    r.EarlyDatesAsText = flavor_ == Flavor::MsSql;
    r.MaxPrecision = flavor_ == Flavor::MsSql ? 38 : flavor_ == Flavor::MariaDb ? 65 : 1000;
    return r;
}

}  // namespace trovix::db::odbc
