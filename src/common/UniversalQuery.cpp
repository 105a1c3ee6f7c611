/*
 * Binds a query to a named connection, opens cursors and reads their rows in blocks, executes
 * statements, and moves over rows. SetActive is the single path for opening and closing. DoOpen
 * opens the cursor with the query's settings and fetches a first block, and FetchBlock releases
 * the cursor as soon as the server reports the end. Next, FetchNextBlock and TakeBlock each
 * replace the current block, and blockNo_ counts the blocks that were dropped. OpenQuery and
 * Execute call Prepare and do nothing once the connection is known lost. On failure they count,
 * trace with secrets masked, test for a lost connection and rethrow.
 */
#include "common/UniversalQuery.h"

#include "common/QueryDetail.h"
#include "common/SqlMask.h"
#include "db/DbError.h"

namespace trovix {

namespace {

using namespace query_detail;

// Rows of an array execution with these parameters (0 when they are scalars).
std::size_t ArrayRows(const db::ParamList& params) {
    // Gives the smallest row count among the parameters. Parameters of 5 and 3 rows give 3. A
    // count of 1 or less, or no parameters at all, gives 0, which means scalar.
    std::size_t rows = 0;
    bool any = false;
    for (std::size_t i = 0; i < params.Count(); ++i) {
        const std::size_t r = params.At(i).Values().Rows();
        rows = any ? std::min(rows, r) : r;
        any = true;
    }
    return rows > 1 ? rows : 0;
}

void AppendRows(db::ColumnBuffer& to, const db::ColumnBuffer& from) {
    // Values are copied through kind-specific accessors, so both buffers must share a storage
    // kind. A DateTime value travels as its integer.
    if (to.Kind() != from.Kind())
        throw db::DbError("the driver changed the storage of a column between two blocks");
    for (std::size_t r = 0; r < from.Rows(); ++r) {
        if (from.IsNull(r)) {
            to.AppendNull();
            continue;
        }
        switch (from.Kind()) {
            case Storage::Int64:
            case Storage::DateTime: to.AppendInt(from.Int(r)); break;
            case Storage::Double: to.AppendDouble(from.Double(r)); break;
            case Storage::Text:
            case Storage::Bytes: to.AppendBytes(from.Bytes(r)); break;
        }
    }
}

}  // namespace

// Counted as created before anything can fail. The tracker is made after the try, so a failed
// construction traces id=0.
TUniversalQuery::TUniversalQuery(std::string name) : sql_(*this) {
    ++Count().Created;
    try {
        name_ = std::move(name);
    } catch (const std::exception& e) {
        // No tracker exists yet, so the query has no number.
        ++Count().Errors;
        Trace(3, [&] { return std::string("!ECREATE id=0 msg= ") + e.what(); });
        throw;
    }
    tracker_ = std::make_unique<TInnerObjectBase>("TUniversalQuery");
}

// Closes first, and Destroyed counts only when that close succeeds. The tracker is reset last
// because the traces use InstanceId.
TUniversalQuery::~TUniversalQuery() {
    try {
        SetActive(false);
        ++Count().Destroyed;
    } catch (const std::exception& e) {
        // A destructor cannot pass the error on; it is counted and traced.
        ++Count().Errors;
        try {
            Trace(3, [&] { return Head("!EDESTROY") + " msg=" + MaskSecrets(e.what()); });
        } catch (...) {
        }
    } catch (...) {
        ++Count().Errors;
    }
    tracker_.reset();
}

db::Connection* TUniversalQuery::GetConnection() const {
    return connectionName_.empty() ? nullptr : db::ConnectionManager::Find(connectionName_);
}

// No name bound is a usage error, while a name the manager cannot find is a DbError.
db::Connection& TUniversalQuery::RequireConnection() const {
    if (connectionName_.empty())
        throw QueryUsageError("Query id=" + std::to_string(InstanceId()) + " is not bound to a connection");
    db::Connection* c = db::ConnectionManager::Find(connectionName_);
    if (!c)
        throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": there is no connection named \"" +
                          connectionName_ + "\"");
    return *c;
}

void TUniversalQuery::ThrowClosed(const char* operation) const {
    throw QueryUsageError("Query id=" + std::to_string(InstanceId()) + ": cannot " + operation +
                      ": the result set is closed (the query was not opened)");
}

// Unlike SetConnectionName, this sets the DB kind at once.
void TUniversalQuery::BindConnection(std::string_view connectionName) {
    connectionName_ = std::string(connectionName);
    DetermineDbKind();
}

// ----------------------------------------------------------- open and close

void TUniversalQuery::SetActive(bool value) {
    // Acts only on a change of state. Errors are traced with masked SQL and rethrown, and a
    // successful change is traced at level 10.
    const bool old = active_;
    try {
        if (value && !old)
            DoOpen();
        else if (!value && old)
            DoClose();
    } catch (const std::exception& e) {
        ++Count().Errors;
        Trace(3, [&] {
            return "!ESETACTIVE id=" + std::to_string(InstanceId()) + " sql={" + MaskSecrets(SqlText()) +
                   "} name=" + name_ + " msg=`" + MaskSecrets(e.what()) + "`";
        });
        throw;
    }
    if (value != old)
        Trace(10, [&] {
            return Head("!SETACTIVE") + " : OldValue = " + (old ? "1" : "0") +
                   " NewValue = " + (value ? "1" : "0");
        });
}

void TUniversalQuery::DoOpen() {
    db::Connection& c = RequireConnection();
    db::CursorOptions options;
    options.MapRules = mapRules_;
    options.InlineBlobLimit = inlineBlobLimit_;
    options.FitInlineBlobs = fitInlineBlobs_;
    options.MaxBlockBytes = maxBlockBytes_;
    // The cursor state is reset before the first fetch, and the block takes the cursor's column
    // descriptions.
    cursor_ = c.OpenCursor(SqlText(), params_, options);
    cursorDone_ = false;
    blockNo_ = 0;
    row_ = 0;
    block_.Reset(cursor_->Columns());
    try {
        FetchBlock(block_);
    } catch (...) {
        // On a failed first fetch, the cursor is closed and the block cleared, so the query stays
        // inactive.
        std::unique_ptr<db::Cursor> gone = std::move(cursor_);
        block_ = db::Block();
        try {
            if (gone) gone->Close();
        } catch (...) {
            // The fetch error is the one the caller needs.
        }
        throw;
    }
    // The query becomes active only after the first block arrives. An empty first block means end
    // of data at once.
    active_ = true;
    eof_ = block_.Rows() == 0;
}

void TUniversalQuery::DoClose() {
    // The cursor is moved out and the state reset before Close, so the query reads as closed even
    // when Close throws.
    std::unique_ptr<db::Cursor> gone = std::move(cursor_);
    active_ = false;
    eof_ = true;
    cursorDone_ = false;
    row_ = 0;
    blockNo_ = 0;
    block_ = db::Block();
    if (gone) gone->Close();
}

void TUniversalQuery::FetchBlock(db::Block& into) {
    Trace(10, [&] { return Head("!!!BeforRowRequest"); });
    cursor_->Fetch(into, rowsPerFetch_);
    Trace(10, [&] { return Head("!!!AfterRowRequest"); });
    // From here cursor_ is null and cursorDone_ is set. Next and FetchNextBlock check cursorDone_
    // first and never touch the cursor again.
    if (cursor_->Eof()) {
        // All rows are here: release the server's cursor (and the read
        // transaction it may hold) now rather than at CloseQuery.
        std::unique_ptr<db::Cursor> done = std::move(cursor_);
        cursorDone_ = true;
        done->Close();
    }
}

// Appends every further block to block_, so block_ ends up holding the whole result. blockNo_
// stays 0, so First still works, and empty blocks are skipped.
void TUniversalQuery::FetchRest() {
    db::Block more;
    while (!cursorDone_) {
        FetchBlock(more);
        if (more.Rows() == 0) continue;
        if (block_.Data.size() != more.Data.size())
            throw db::DbError("the driver changed the columns of a result between two blocks");
        for (std::size_t c = 0; c < more.Data.size(); ++c) AppendRows(block_.Data[c], more.Data[c]);
    }
    eof_ = block_.Rows() == 0;
}

void TUniversalQuery::OpenQuery() {
    Prepare();
    if (GetQueryLostConnection()) return;
    try {
        Trace(6, [&] { return Head("!OPEN") + " connection=" + connectionName_ + SqlAndParams(false, 0); });
        SetActive(true);
        if (fetchAll_) FetchRest();
        ++Count().Opens;
    } catch (const std::exception& e) {
        ++Count().Errors;
        Trace(3, [&] {
            return Head("!EOPEN") + " connection=" + connectionName_ + SqlAndParams(false, 0) + " msg=`" +
                   MaskSecrets(e.what()) + "`";
        });
        // Checked before rethrowing, so a lost connection stops all later statements.
        TestLostConnection(e);
        throw;
    }
}

void TUniversalQuery::CloseQuery() {
    try {
        SetActive(false);
        Trace(6, [&] { return Head("!CLOSE"); });
        ++Count().Closes;
    } catch (const std::exception& e) {
        ++Count().Errors;
        Trace(3, [&] { return Head("!ECLOSE") + " msg=`" + MaskSecrets(e.what()) + "`"; });
        throw;
    }
}

// ----------------------------------------------------------------- execute

void TUniversalQuery::ExecQuery() { Execute(0, 0, false); }

void TUniversalQuery::ExecArray(std::size_t rows, std::size_t offset, std::int64_t firstRowNumber) {
    // Zero rows never reach the driver.
    if (rows == 0) return;
    Execute(rows, offset, true, firstRowNumber);
}

void TUniversalQuery::Execute(std::size_t rows, std::size_t offset, bool explicitArray, std::int64_t firstRowNumber) {
    Prepare();
    if (GetQueryLostConnection()) return;
    // Without explicit rows, the array size is inferred for the trace only. Two parameters of 4
    // rows give arrayRows 4, while rows stays 0 for the driver.
    const std::size_t arrayRows = explicitArray ? rows : ArrayRows(params_);
    const bool isArray = explicitArray || arrayRows > 0;
    try {
        Trace(9, [&] { return Head("!EXEC") + " connection=" + connectionName_ + SqlAndParams(isArray, arrayRows); });
    } catch (...) {
        // The execution trace never stops the execution.
    }
    try {
        db::Connection& c = RequireConnection();
        // rowsAffected_ changes only on success.
        rowsAffected_ = c.Execute(SqlText(), params_, rows, offset);
        ++Count().Execs;
    } catch (const std::exception& e) {
        ++Count().Errors;
        Trace(3, [&] {
            return Head("!EEXEC") + " connection=" + connectionName_ + SqlAndParams(isArray, arrayRows) +
                   FailedRowText(e, isArray, firstRowNumber) + " msg=" + MaskSecrets(e.what());
        });
        TestLostConnection(e);
        throw;
    }
}

// ------------------------------------------------------------------- rows

bool TUniversalQuery::QueryEof() const { return GetQueryLostConnection() || eof_; }

void TUniversalQuery::First() {
    if (!active_) ThrowClosed("move to the first row");
    // The result is forward only. Once a later block has replaced the first, its rows are gone.
    if (blockNo_ > 0)
        throw QueryUsageError("Query id=" + std::to_string(InstanceId()) +
                              ": cannot return to the first row: the result is read forward only and "
                          "its first rows were already dropped (open the query again)");
    row_ = 0;
    eof_ = block_.Rows() == 0;
}

void TUniversalQuery::Next() {
    if (!active_) ThrowClosed("move to the next row");
    if (eof_) return;
    // With RowsPerFetch 1000, rows 0 to 998 just advance. At row 999 the next block is fetched,
    // row_ returns to 0 and blockNo_ becomes 1.
    if (row_ + 1 < block_.Rows()) {
        ++row_;
        return;
    }
    // A lost connection ends the rows without asking the server.
    if (cursorDone_ || GetQueryLostConnection()) {
        eof_ = true;
        return;
    }
    FetchBlock(block_);
    ++blockNo_;
    row_ = 0;
    eof_ = block_.Rows() == 0;
}

TQueryField TUniversalQuery::Fields(std::size_t index) const {
    if (!active_) ThrowClosed("read a field");
    if (index >= block_.Columns.size())
        throw QueryUsageError("Query id=" + std::to_string(InstanceId()) + ": field index " +
                          std::to_string(index) + " is out of range (" +
                          std::to_string(block_.Columns.size()) + " fields)");
    return TQueryField(*this, index);
}

std::optional<TQueryField> TUniversalQuery::FindField(std::string_view name) const {
    // Unlike FieldByName, a closed query gives nullopt here instead of throwing.
    if (!active_) return std::nullopt;
    const int i = block_.IndexOf(name);
    if (i < 0) return std::nullopt;
    return TQueryField(*this, static_cast<std::size_t>(i));
}

TQueryField TUniversalQuery::FieldByName(std::string_view name) const {
    if (!active_) ThrowClosed("read a field");
    if (auto f = FindField(name)) return *f;
    throw QueryUsageError("Query id=" + std::to_string(InstanceId()) + ": field \"" + std::string(name) +
                      "\" not found in the result");
}

bool TUniversalQuery::FetchNextBlock() {
    if (!active_) ThrowClosed("fetch the next block");
    if (GetQueryLostConnection()) return false;
    if (cursorDone_) {
        // At the end the rows are cleared but the columns stay described.
        block_.ClearRows();
        row_ = 0;
        eof_ = true;
        return false;
    }
    FetchBlock(block_);
    ++blockNo_;
    row_ = 0;
    eof_ = block_.Rows() == 0;
    return !eof_;
}

void TUniversalQuery::TakeBlock(db::Block& into) {
    if (!active_) ThrowClosed("hand over its block");
    // After the swap, block_ holds the caller's former buffers. When their column count differs,
    // they are reset to the result's columns. blockNo_ grows, so First refuses afterwards.
    std::swap(block_, into);
    if (block_.Columns.size() != into.Columns.size()) block_.Reset(into.Columns);
    block_.ClearRows();
    row_ = 0;
    ++blockNo_;
}

}  // namespace trovix
