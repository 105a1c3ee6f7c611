#pragma once
// TUniversalQuery: the one query through which every SQL statement of the
// program runs. It binds to a connection by name, sends SQL with named
// parameters, reads result sets in blocks (row at a time for most callers,
// block at a time for the transfer) and adds, over the data-access layer:
//   - a trace of every open, execution and close with SQL and parameters
//     (passwords masked) and of every failure, in the SQL trace log;
//   - process-wide counters, written to the trace log at shut-down;
//   - an instance number per query (TInnerObjectBase, instance log);
//   - the lost-connection rule: once an error message shows that the
//     database connection is gone, no statement is sent again for the rest
//     of the process and every query reads as empty;
//   - preparation by DB kind: on a Firebird/InterBase (kind 2) connection
//     of SQL dialect 1, where names cannot be quoted, every double quote is
//     removed from the SQL text; on Oracle (kind 3) numeric columns arrive
//     as 32-bit integers or doubles.
// Errors of the data-access layer are counted, traced and re-raised as they
// are; a query used against its rules raises QueryUsageError.
//
// The wrapper's parts, one role a file: UniversalQuery.cpp (binding,
// opening and closing, execution, rows and blocks), QuerySqlText.cpp (the
// SQL text, its parameters, the preparation by kind), QueryFields.cpp
// (field access), QueryTrace.cpp (the SQL trace and the counters) and
// QueryConnectionState.cpp (the lost-connection rule).
//
// Thread rules: a query is used by one thread at a time (the UI thread or
// the transfer worker, which makes its own queries). Counters and the
// lost-connection flag are process-wide and safe from any thread.
// Ownership: the caller owns the query; the connection is looked up by name
// in the process's connection manager at each use and is not owned.
//
// Trace events of the data-access layer: only row requests exist here
// ("!!!BeforRowRequest" / "!!!AfterRowRequest" around every block fetched
// from the server). There are no cached updates, posts, refreshes or
// separate record requests in this layer, so those events never fire.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/MemObj.h"
#include "db/Connection.h"
#include "db/Cursor.h"
#include "db/FieldType.h"
#include "db/Params.h"

namespace trovix {

class TUniversalQuery;

// A query used against its rules: read while closed, a field or parameter
// that its SQL does not have, no connection bound, a step back in a result
// read forward only. A fault of the calling code, not of the database, so
// it is no db::DbError (which the run reports as the database's).
class QueryUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Process-wide counters of the query wrapper.
struct QueryTotals {
    std::uint32_t Created = 0;    // queries constructed
    std::uint32_t Destroyed = 0;  // queries destroyed without error
    std::uint32_t Errors = 0;     // failed constructions, destructions, opens, executions,
                                  // closes and activations
    std::uint32_t Opens = 0;      // successful OpenQuery
    std::uint32_t Closes = 0;     // successful CloseQuery
    std::uint32_t Execs = 0;      // successful ExecQuery / ExecArray
};

// True when an error message says the database connection is gone:
// "unable to complete network request" (Firebird/InterBase client),
// "ORA-03114" or "ORA-03113" (Oracle client), in any letter case.
bool IsLostConnectionMessage(std::string_view message);
// True when an error means the database connection is gone: a db::DbError
// whose driver put it in the ConnectionLost category, or, for errors without
// that category (other sources, old clients), a message of the kind above.
bool IsLostConnection(const std::exception& error);

// Row `row` of the parameter arrays for an error message or the trace:
// "NAME=value" pairs joined by ", "; text and date-times in single quotes
// (cut after 80 characters), numbers bare, null as NULL, binary values as
// their size, and the value of a secret parameter (IsSecretParamName) as ***.
// A scalar parameter gives its one value. namePrefix ("Val_") is dropped
// from the names that start with it.
std::string ParamRowText(const db::ParamList& params, std::size_t row, std::string_view namePrefix = {});

// The type-mapping rules an Oracle query applies: NUMBER without decimals
// (and 16-bit integers) as 32-bit integers, NUMBER with decimals as double.
const std::vector<db::MapRule>& OracleMapRules();

// One column of the current row of a query. A light handle: it reads the
// query's current row whenever asked, so it stays valid while the query
// moves. Reading a value with no current row (closed query, empty result,
// past the end) throws db::DbError.
class TQueryField {
public:
    std::size_t Index() const noexcept { return index_; }
    const std::string& Name() const;
    TFieldType DataType() const;
    std::int32_t Size() const;
    const db::ColumnDesc& Desc() const;

    bool IsNull() const;
    // Null reads as "", 0, 0.0, false and an empty byte string.
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    std::int64_t AsDateTime() const;  // ticks, see db/DateTime.h
    bool AsBoolean() const;
    std::string AsBytes() const;

private:
    friend class TUniversalQuery;
    TQueryField(const TUniversalQuery& query, std::size_t index) : query_(&query), index_(index) {}
    const db::ColumnBuffer& Values(std::size_t& row) const;

    const TUniversalQuery* query_;
    std::size_t index_;
};

// The SQL text of a query as lines. Every change goes through the query:
// the parameter list follows the placeholders of the new text (values of
// parameters that stay are kept) and an open result set is closed.
class TSqlText {
public:
    std::string Text() const;  // the lines joined by CR LF
    void SetText(std::string_view text);
    void Add(std::string_view line);
    void Clear();
    std::size_t Count() const noexcept { return lines_.size(); }
    const std::string& operator[](std::size_t i) const { return lines_[i]; }

private:
    friend class TUniversalQuery;
    explicit TSqlText(TUniversalQuery& owner) : owner_(owner) {}
    TUniversalQuery& owner_;
    std::vector<std::string> lines_;
};

class TUniversalQuery {
public:
    // name: the component name shown in the trace (empty for the queries
    // that callers make on the fly).
    explicit TUniversalQuery(std::string name = {});
    ~TUniversalQuery();
    TUniversalQuery(const TUniversalQuery&) = delete;
    TUniversalQuery& operator=(const TUniversalQuery&) = delete;

    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    std::int32_t InstanceId() const noexcept { return tracker_->InstanceId(); }

    // --- connection and DB kind
    // Binds to the process's connection of that name (letter case ignored)
    // and, when it exists, takes the DB kind from its "DB_TYPE" parameter
    // (2 when missing or not a number).
    void BindConnection(std::string_view connectionName);
    // Sets the connection name alone: the DB kind is then taken from the
    // connection's parameters at the first open or execution. For a query
    // set up before its connection has been given its parameters (the data
    // module's preview query).
    void SetConnectionName(std::string_view connectionName) { connectionName_ = std::string(connectionName); }
    const std::string& ConnectionName() const noexcept { return connectionName_; }
    db::Connection* GetConnection() const;  // nullptr when no such connection exists
    int DbKind() const noexcept { return dbKind_; }
    // The query's own type-mapping rules (Oracle only; empty otherwise).
    const std::vector<db::MapRule>& MapRules() const noexcept { return mapRules_; }

    // --- SQL text and parameters
    TSqlText& SQL() noexcept { return sql_; }
    const TSqlText& SQL() const noexcept { return sql_; }
    void SetSQL(std::string_view text) { sql_.SetText(text); }
    std::string SqlText() const { return sql_.Text(); }

    // One parameter per distinct ":Name" placeholder, in order of appearance.
    db::ParamList& Params() noexcept { return params_; }
    const db::ParamList& Params() const noexcept { return params_; }
    // Throws db::DbError naming the parameter and the query when absent.
    db::Param& ParamByName(std::string_view name);
    db::Param* FindParam(std::string_view name) { return params_.Find(name); }

    // --- fetching
    // Fetch-all (the default): OpenQuery reads every row. Off: rows arrive in
    // blocks of RowsPerFetch, the next block on request, forward only (a
    // block is dropped when the next one is read).
    void SetFetchAll(bool on) noexcept { fetchAll_ = on; }
    bool FetchAll() const noexcept { return fetchAll_; }
    void SetRowsPerFetch(std::size_t rows) noexcept { rowsPerFetch_ = rows == 0 ? 1 : rows; }
    std::size_t RowsPerFetch() const noexcept { return rowsPerFetch_; }
    // Blobs up to this many bytes arrive with the rows of a block instead of
    // costing round trips of their own (db::CursorOptions); 0 lets the
    // driver choose. Takes effect at the next open.
    void SetInlineBlobLimit(std::size_t bytes) noexcept { inlineBlobLimit_ = bytes; }
    std::size_t InlineBlobLimit() const noexcept { return inlineBlobLimit_; }
    // A long read (db::CursorOptions::FitInlineBlobs). Takes effect at the next open.
    void SetFitInlineBlobs(bool on) noexcept { fitInlineBlobs_ = on; }
    // A block ends before this many bytes of values even when it has fewer
    // rows than RowsPerFetch (db::CursorOptions::MaxBlockBytes); 0: rows
    // alone decide. Takes effect at the next open.
    void SetMaxBlockBytes(std::size_t bytes) noexcept { maxBlockBytes_ = bytes; }
    std::size_t MaxBlockBytes() const noexcept { return maxBlockBytes_; }

    // --- statements
    // Opens the SQL text as a result set; does nothing once the connection
    // is known to be lost.
    void OpenQuery();
    // Executes the SQL text (array parameters: once for all their rows);
    // does nothing once the connection is known to be lost.
    void ExecQuery();
    // Executes for rows [offset, offset + rows) of the array parameters in
    // one call of the driver (the transfer's block insert). Traced and
    // counted once, with a row count in place of the values; when the driver
    // names the failing row, the error's trace line gives it with its values,
    // numbered so that slot 0 of the arrays is row firstRowNumber (the
    // transfer passes the table's row number of slot 0).
    void ExecArray(std::size_t rows, std::size_t offset = 0, std::int64_t firstRowNumber = 0);
    void CloseQuery();
    // True when the connection is known to be lost, else the end-of-data state.
    bool QueryEof() const;
    bool Active() const noexcept { return active_; }
    // Rows affected by the last successful execution.
    std::int64_t RowsAffected() const noexcept { return rowsAffected_; }

    // --- rows, one at a time, over the current block
    // First raises db::DbError on a query that is not open, and when the
    // first block has already been dropped.
    void First();
    void Next();
    bool Eof() const noexcept { return eof_; }
    // Rows of the current block (of the whole result when fetch-all is on).
    std::size_t RecordCount() const noexcept { return active_ ? block_.Rows() : 0; }
    std::size_t FieldCount() const noexcept { return active_ ? block_.Columns.size() : 0; }
    TQueryField Fields(std::size_t index) const;
    TQueryField FieldByName(std::string_view name) const;  // DbError when absent
    std::optional<TQueryField> FindField(std::string_view name) const;

    // --- blocks, without copying rows
    // The rows read by the last fetch (empty when closed or at the end).
    const db::Block& CurrentBlock() const noexcept { return block_; }
    // Replaces the current block with the next one; false at the end, and
    // without asking the server once the connection is known to be lost.
    bool FetchNextBlock();
    // Hands the current block's rows over to the caller without copying them:
    // `into` receives the block and the query keeps `into`'s former buffers
    // (their capacity serves the next fetch). The query's current row is
    // gone afterwards; its columns stay described. Lets a reader fetch the
    // next block while the caller still works on the previous one.
    void TakeBlock(db::Block& into);

    // --- process-wide state
    static bool GetQueryLostConnection();
    static void SetQueryLostConnection(bool lost);
    static QueryTotals Totals();

private:
    friend class TSqlText;
    friend class TQueryField;

    void SqlChanged();
    void DetermineDbKind();
    void Prepare();
    // The replaced setter of the active state: every open and close passes here.
    void SetActive(bool value);
    void DoOpen();
    void DoClose();
    void FetchBlock(db::Block& into);
    void FetchRest();
    void Execute(std::size_t rows, std::size_t offset, bool explicitArray, std::int64_t firstRowNumber = 0);
    std::string FailedRowText(const std::exception& error, bool isArray, std::int64_t firstRowNumber) const;
    void TestLostConnection(const std::exception& error);
    db::Connection& RequireConnection() const;
    [[noreturn]] void ThrowClosed(const char* operation) const;

    // Trace pieces.
    std::string Head(std::string_view tag) const;  // tag + "id=" + id + " name=" + name
    std::string SqlAndParams(bool arraySummary, std::size_t arrayRows) const;

    std::string name_;
    std::string connectionName_;
    int dbKind_ = 0;
    std::vector<db::MapRule> mapRules_;
    TSqlText sql_;
    db::ParamList params_;
    bool fetchAll_ = true;
    std::size_t rowsPerFetch_ = 1000;
    std::size_t inlineBlobLimit_ = 0;
    bool fitInlineBlobs_ = false;
    std::size_t maxBlockBytes_ = 0;

    std::unique_ptr<db::Cursor> cursor_;
    bool cursorDone_ = false;  // the server has no more rows (cursor released)
    db::Block block_;
    std::size_t row_ = 0;
    std::size_t blockNo_ = 0;  // blocks fetched after the first
    bool active_ = false;
    bool eof_ = true;
    std::int64_t rowsAffected_ = 0;

    std::unique_ptr<TInnerObjectBase> tracker_;
};

}  // namespace trovix
