#include "db/testing/RecordingDriver.h"

#include <algorithm>
#include <limits>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/Params.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"

namespace trovix::db::recording {

namespace {

// Maps a field type to the data type a server would report. Column(name, TFieldType) uses it, and
// so does OpenCursor for columns whose SourceType was left dtUnknown. Field types not listed here
// give dtUnknown.
DataType DataTypeOf(TFieldType type) {
    switch (type) {
        case ftString: case ftFixedChar: return DataType::dtAnsiString;
        case ftWideString: return DataType::dtWideString;
        case ftSmallint: return DataType::dtInt16;
        case ftInteger: case ftAutoInc: return DataType::dtInt32;
        case ftLargeint: return DataType::dtInt64;
        case ftWord: return DataType::dtUInt16;
        case ftBoolean: return DataType::dtBoolean;
        case ftFloat: return DataType::dtDouble;
        case ftCurrency: return DataType::dtCurrency;
        case ftBCD: return DataType::dtBCD;
        case ftFMTBcd: return DataType::dtFmtBCD;
        case ftDate: return DataType::dtDate;
        case ftTime: return DataType::dtTime;
        case ftDateTime: return DataType::dtDateTime;
        case ftTimeStamp: return DataType::dtTimeStamp;
        case ftMemo: case ftFmtMemo: case ftOraClob: return DataType::dtMemo;
        case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: return DataType::dtBlob;
        case ftBytes: case ftVarBytes: return DataType::dtByteString;
        case ftGuid: return DataType::dtGUID;
        default: return DataType::dtUnknown;
    }
}

// Text and Bytes both live in the buffer's byte arena, so AppendValue copies one into the other
// unchanged instead of converting it.
bool IsArena(Storage s) { return s == Storage::Text || s == Storage::Bytes; }

// Copies the value as its own kind, with no conversion, so the buffer must have that storage or
// the other arena storage. Null values are never passed here; AppendValue handles them first.
void AppendRaw(ColumnBuffer& out, const Value& v) {
    switch (v.Kind()) {
        case Storage::Int64:
        case Storage::DateTime: out.AppendInt(v.Int()); break;
        case Storage::Double: out.AppendDouble(v.Double()); break;
        case Storage::Text:
        case Storage::Bytes: out.AppendBytes(v.Text()); break;
    }
}

// Converts a scripted cell to the storage of its column, as a driver turns
// the server's value into the type the column is delivered as.
void AppendValue(ColumnBuffer& out, const Value& v, TFieldType type, ColumnBuffer& scratch) {
    // A null cell stays null whatever the column's storage. This check must come before the kind
    // check, because a null Value still reports kind Text.
    if (v.IsNull()) {
        out.AppendNull();
        return;
    }
    const Storage want = out.Kind();
    if (v.Kind() == want || (IsArena(want) && IsArena(v.Kind()))) {
        AppendRaw(out, v);
        return;
    }
    // The ValueAs* helpers read a buffer row, so the cell is first placed alone in scratch with
    // its own kind. Resetting scratch first keeps row 0 equal to this cell.
    scratch.Reset(v.Kind());
    AppendRaw(scratch, v);
    switch (want) {
        case Storage::Int64:
            // An Int64 column of field type ftBoolean stores the cell's truth value as exactly 0
            // or 1, not its integer.
            out.AppendInt(type == ftBoolean ? (ValueAsBool(scratch, 0) ? 1 : 0) : ValueAsInt(scratch, 0));
            break;
        case Storage::Double: out.AppendDouble(ValueAsDouble(scratch, 0)); break;
        // DateTime storage holds ticks as an integer, so any other kind of cell is converted to
        // ticks.
        case Storage::DateTime: out.AppendInt(ValueAsTicks(scratch, 0)); break;
        case Storage::Text:
        case Storage::Bytes: out.AppendBytes(ValueAsText(scratch, 0, type)); break;
    }
}

// Compares columns by position on name and field type only, which decides whether Fetch can reuse
// a block's buffers.
bool SameLayout(const std::vector<ColumnDesc>& a, const std::vector<ColumnDesc>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].Type != b[i].Type) return false;
    return true;
}

// Replaces each CR, LF or CRLF with a single space so that a transcript entry stays on one line.
// For example, "a\r\nb" becomes "a b" and "a\n\nb" becomes "a  b".
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Serves the rows of a shared scripted result set in blocks, starting at pos_. Each Fetch and the
// first Close are recorded, copied from base_ so they carry the cursor's SQL and connection.
class RecordingCursor final : public Cursor {
public:
    RecordingCursor(std::shared_ptr<RecordingScript> script, Event base,
                    std::vector<ColumnDesc> columns, std::shared_ptr<const ResultSet> rows, std::size_t maxBlockBytes)
        : script_(std::move(script)),
          base_(std::move(base)),
          columns_(std::move(columns)),
          rows_(std::move(rows)),
          maxBlockBytes_(maxBlockBytes) {}

    // Closing here records CloseCursor even when the caller never closes the cursor. The exception
    // must not leave a destructor.
    ~RecordingCursor() override {
        try {
            Close();
        } catch (...) {
            // Recording the close can only fail for want of memory.
        }
    }

    const std::vector<ColumnDesc>& Columns() const override { return columns_; }

    std::size_t Fetch(Block& block, std::size_t maxRows) override {
        Event e = base_;
        e.Kind = EventKind::Fetch;
        e.MaxRows = maxRows;
        // A fetch after Close is still recorded, with its error, before the throw.
        if (closed_) {
            e.Error = "Fetch from a closed cursor";
            script_->RecordOnly(e);
            throw DbError(e.Error);
        }
        // A block that already has this cursor's layout keeps its buffers and only drops its rows;
        // any other block is rebuilt for these columns.
        if (SameLayout(block.Columns, columns_))
            block.ClearRows();
        else
            block.Reset(columns_);
        // A cursor whose statement had no Returns rule has no rows, so the first Fetch delivers 0
        // rows and sets Eof.
        const std::size_t total = rows_ ? rows_->Rows.size() : 0;
        std::size_t n = 0;
        BlockFill fill(maxBlockBytes_);
        fill.Begin(block);
        try {
            // The first row of a fetch is always taken even if the block reports full, so every
            // fetch makes progress. For example, with maxRows 100 and 250 scripted rows, and no
            // byte limit reached, fetches give 100, 100 and 50 rows, and Eof turns true only after
            // the third.
            while (n < maxRows && pos_ < total && (n == 0 || !fill.Full(block))) {
                const std::vector<Value>& row = rows_->Rows[pos_];
                // A scripted row whose cell count differs from the column count fails the fetch
                // instead of filling the block partly.
                if (row.size() != columns_.size())
                    throw DbError("Scripted row " + std::to_string(pos_) + " has " +
                                  std::to_string(row.size()) + " values for " +
                                  std::to_string(columns_.size()) + " columns");
                for (std::size_t c = 0; c < row.size(); ++c)
                    AppendValue(block.Data[c], row[c], columns_[c].Type, scratch_);
                ++pos_;
                ++n;
            }
        } catch (const std::exception& ex) {
            // Rows already appended by this call are dropped, so a failed fetch leaves an empty
            // block. Any exception, including one from a conversion, is recorded and rethrown as
            // DbError.
            block.ClearRows();
            e.Error = ex.what();
            script_->RecordOnly(e);
            throw DbError(e.Error);
        }
        // With no columns there is no buffer to carry a row count, so the block is set to 0 rows
        // explicitly.
        if (columns_.empty()) block.SetRowCount(0);
        // Eof is set by the fetch that delivers the last row, not by a later fetch that returns
        // nothing.
        eof_ = pos_ >= total;
        e.Rows = n;
        script_->RecordOnly(e);
        return n;
    }

    bool Eof() const override { return eof_; }

    void Close() override {
        // Close can be called more than once; only the first call records CloseCursor.
        if (closed_) return;
        closed_ = true;
        Event e = base_;
        e.Kind = EventKind::CloseCursor;
        script_->RecordOnly(e);
    }

private:
    std::shared_ptr<RecordingScript> script_;
    // Template for Fetch and CloseCursor events: a Cursor event with the SQL and the transaction
    // state from when the cursor was opened, but no parameters.
    Event base_;
    std::vector<ColumnDesc> columns_;
    std::shared_ptr<const ResultSet> rows_;
    std::size_t maxBlockBytes_ = 0;  // CursorOptions::MaxBlockBytes
    // Reused for each converted cell so that no buffer is allocated per cell.
    ColumnBuffer scratch_;
    // Index in rows_ of the next row to deliver.
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool closed_ = false;
};

// One simulated connection. It gets its number when built, so a connection that is never opened
// still uses up a number.
class RecordingConnection final : public DriverConnection {
public:
    RecordingConnection(std::string driverId, std::shared_ptr<RecordingScript> script)
        : driverId_(std::move(driverId)),
          script_(std::move(script)),
          number_(script_->NewConnection()) {}

    // Tells the script the connection is gone, so OpenConnections stays right for connections
    // dropped without Close. No Close event is recorded.
    ~RecordingConnection() override {
        if (connected_) script_->SetConnectionOpen(number_, params_, false);
    }

    void Open(const ParamText& params, const std::string& user,
              const std::string& password) override {
        Event e = NewEvent(EventKind::Open);
        e.Params = params;
        e.User = user;
        e.Password = password;
        // Finish throws on a scripted failure before the state below changes, so a failed Open
        // leaves the connection unconnected and unknown to the script as open.
        Finish(e, script_->Record(e, params));
        params_ = params;
        connected_ = true;
        inTransaction_ = false;
        script_->SetConnectionOpen(number_, params_, true);
    }

    void Close() override {
        Event e = NewEvent(EventKind::Close);
        // The event is recorded and the answer chosen before the state is cleared; Finish throws
        // only after the connection is already marked closed.
        RecordingScript::Answer a = script_->Record(e, params_);
        // Closed whatever the answer: the caller drops the connection either way.
        connected_ = false;
        inTransaction_ = false;
        script_->SetConnectionOpen(number_, params_, false);
        Finish(e, a);
    }

    bool Connected() const override { return connected_; }

    // Another thread may call this: it reads nothing the statement's thread
    // writes.
    void Cancel() override {
        // The event is built here rather than with NewEvent, so it never reads inTransaction_ and
        // always records InTransaction as false.
        Event e;
        e.Kind = EventKind::Cancel;
        e.DriverId = driverId_;
        e.Connection = number_;
        script_->RecordOnly(e);
    }

    std::size_t MaxArrayRows(std::size_t bytesPerRow) const override { return script_->MaxArrayRows(bytesPerRow); }

    void StartTransaction() override {
        Event e = NewEvent(EventKind::StartTransaction);
        // A nested start is refused by the driver itself. It is recorded with its error, and no
        // rule is consulted or used up.
        if (inTransaction_) {
            e.Error = "A transaction is already active on this connection";
            script_->RecordOnly(e);
            throw DbError(e.Error);
        }
        Finish(e, script_->Record(e, params_));
        inTransaction_ = true;
    }

    // A failed commit leaves the transaction open for the caller's rollback;
    // a rollback ends it whatever the answer, as the server does when it
    // loses the transaction.
    void Commit() override {
        Event e = NewEvent(EventKind::Commit);
        Finish(e, script_->Record(e, params_));
        inTransaction_ = false;
    }

    void Rollback() override {
        Event e = NewEvent(EventKind::Rollback);
        RecordingScript::Answer a = script_->Record(e, params_);
        inTransaction_ = false;
        Finish(e, a);
    }

    bool InTransaction() const override { return inTransaction_; }

    // The "SQLDialect" the connection was opened with (as the Firebird
    // driver reads it), else the script's.
    int SqlDialect() const override {
        int d = 0;
        // The value is trimmed and accepted only from 1 to 3. For example, " 1 " gives 1, while
        // "4" or text that does not parse falls back to the script's dialect.
        if (ParseInt(Trim(params_.Value("SQLDialect")), d) && d >= 1 && d <= 3) return d;
        return script_->SqlDialect();
    }

    // The names come from SetTableNames whatever options were asked for; a failing operation rule
    // throws before they are returned.
    std::vector<std::string> GetTableNames(const TableListOptions& options) override {
        Event e = NewEvent(EventKind::TableNames);
        e.TableOptions = options;
        Finish(e, script_->Record(e, params_));
        return script_->TableNames();
    }

    std::unique_ptr<Cursor> OpenCursor(std::string_view sql, const ParamList& params,
                                       const CursorOptions& options) override {
        Event e = NewEvent(EventKind::Cursor);
        e.Sql = std::string(sql);
        // A cursor records one parameter row, row 0. CheckParams runs before Record, so a refused
        // statement is logged once through RecordOnly and uses up no rule's count.
        Describe(e, params, 0, 1);
        CheckParams(e, params, 0, 1);
        RecordingScript::Answer a = script_->Record(e, params_);
        Finish(e, a);

        std::vector<ColumnDesc> columns;
        std::shared_ptr<const ResultSet> rows;
        // Only a Returns rule supplies rows. Otherwise the cursor has no columns and no rows,
        // which includes statements answered by Affects.
        if (a.Result) {
            rows = a.Result;
            columns = rows->Columns;
        }
        // A scripted column that left SourceType unknown gets it from its field type. The cursor's
        // map rules are then applied, and fetched cells are converted to the storage of the mapped
        // columns.
        for (ColumnDesc& c : columns)
            if (c.SourceType == DataType::dtUnknown) c.SourceType = DataTypeOf(c.Type);
        ApplyMapRules(options.MapRules, columns);

        // A fresh event for the cursor's later Fetch and CloseCursor records, holding the SQL but
        // none of the parameter details.
        Event base = NewEvent(EventKind::Cursor);
        base.Sql = e.Sql;
        return std::make_unique<RecordingCursor>(script_, std::move(base), std::move(columns),
                                                 std::move(rows), options.MaxBlockBytes);
    }

    std::int64_t Execute(std::string_view sql, const ParamList& params, std::size_t offset,
                         std::size_t rows, std::size_t arrayDmlSize) override {
        Event e = NewEvent(EventKind::Execute);
        e.Sql = std::string(sql);
        e.Offset = offset;
        e.Rows = rows;
        e.ArrayDmlSize = arrayDmlSize;
        Describe(e, params, offset, rows);
        CheckParams(e, params, offset, rows);
        RecordingScript::Answer a = script_->Record(e, params_);
        Finish(e, a);
        // A statement answered with rows, or by no rule, reports 0 affected rows.
        return a.Affected;
    }

private:
    // Captures the transaction state at the time of the request, so the event shows whether the
    // operation ran inside a transaction.
    Event NewEvent(EventKind kind) const {
        Event e;
        e.Kind = kind;
        e.DriverId = driverId_;
        e.Connection = number_;
        e.InTransaction = inTransaction_;
        return e;
    }

    void Describe(Event& e, const ParamList& params, std::size_t offset, std::size_t rows) const {
        // ArraySize is the smallest value count over all parameters, and 0 for an empty list. For
        // example, parameters holding 5 and 3 values give 3.
        std::size_t arraySize = params.Empty() ? 0 : std::numeric_limits<std::size_t>::max();
        for (std::size_t i = 0; i < params.Count(); ++i) {
            const Param& p = params.At(i);
            e.ParamNames.push_back(p.Name());
            e.ParamTypes.push_back(p.Type());
            e.ParamSizes.push_back(p.Size());
            e.ParamPrecisions.push_back(p.Precision());
            e.ParamScales.push_back(p.Scale());
            arraySize = std::min(arraySize, p.Values().Rows());
        }
        e.ArraySize = arraySize;
        if (!script_->RecordParamValues()) return;
        // One text row is recorded per executed row, read at offset + q. With offset 2 and rows 2,
        // value rows 2 and 3 are recorded. A missing or null value becomes nullopt.
        e.ParamRows.resize(rows);
        for (std::size_t q = 0; q < rows; ++q) {
            std::vector<std::optional<std::string>>& row = e.ParamRows[q];
            row.reserve(params.Count());
            for (std::size_t i = 0; i < params.Count(); ++i) {
                const Param& p = params.At(i);
                const ColumnBuffer& v = p.Values();
                const std::size_t at = offset + q;
                if (at >= v.Rows() || v.IsNull(at))
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(ValueAsText(v, at, p.Type()));
            }
        }
    }

    // What a server would refuse before running anything: a placeholder
    // without a parameter, or a parameter without a value for a row.
    void CheckParams(Event& e, const ParamList& params, std::size_t offset,
                     std::size_t rows) const {
        // The first offending placeholder ends the check. For example, offset 4 with rows 3 needs
        // 7 values, so a parameter holding 6 fails with "rows 4 to 6". The failure is recorded as
        // a Cursor or Execute event with its error.
        if (!script_->StrictParams()) return;
        for (const std::string& name : PlaceholderNames(e.Sql, true)) {
            const Param* p = params.Find(name);
            if (!p)
                e.Error = "No value given for the parameter :" + name;
            else if (p->Values().Rows() < offset + rows)
                e.Error = "The parameter :" + name + " holds " +
                          std::to_string(p->Values().Rows()) + " values, but rows " +
                          std::to_string(offset) + " to " + std::to_string(offset + rows - 1) +
                          " were to be executed";
            if (!e.Error.empty()) {
                script_->RecordOnly(e);
                throw DbError(e.Error);
            }
        }
    }

    // The hook runs before the throw, outside the script's lock, and sees the event with any
    // scripted error already set by Record.
    static void Finish(const Event& e, const RecordingScript::Answer& a) {
        if (a.Hook) a.Hook(e);
        if (a.Fails) throw DbError(a.Error, a.NativeCode, {}, a.FailedRow, a.Category);
    }

    std::string driverId_;
    std::shared_ptr<RecordingScript> script_;
    int number_;
    // Parameters of the last Open. WhereParam matching and the connection's SQLDialect read them;
    // they are empty before the first Open.
    ParamText params_;
    bool connected_ = false;
    bool inTransaction_ = false;
};

}  // namespace

// --- Value, columns, events ---------------------------------------------------

Value Value::Bytes(std::string bytes) {
    // Built as text so that it is non-null, then relabelled, so that AppendValue treats it as
    // Bytes.
    Value v(std::move(bytes));
    v.kind_ = Storage::Bytes;
    return v;
}

Value Value::Ticks(std::int64_t ticks) {
    Value v;
    v.kind_ = Storage::DateTime;
    v.null_ = false;
    v.int_ = ticks;
    return v;
}

Value Value::Date(int year, int month, int day, int hour, int minute, int second) {
    // Converts the civil date and time to ticks through ToTicks, with the last CivilDateTime field
    // set to 0.
    return Ticks(ToTicks(CivilDateTime{year, month, day, hour, minute, second, 0}));
}

// Fills both types: SourceType comes from DataTypeOf, and Column(name, DataType) below does the
// reverse through FieldTypeOf.
ColumnDesc Column(std::string name, TFieldType type, std::int32_t size) {
    ColumnDesc c;
    c.Name = std::move(name);
    c.Type = type;
    c.SourceType = DataTypeOf(type);
    c.Size = size;
    return c;
}

ColumnDesc Column(std::string name, DataType type, std::int32_t precision, std::int32_t scale) {
    ColumnDesc c;
    c.Name = std::move(name);
    c.Type = FieldTypeOf(type);
    c.SourceType = type;
    c.Precision = precision;
    c.Scale = scale;
    return c;
}

std::string_view EventName(EventKind kind) {
    switch (kind) {
        case EventKind::Open: return "open";
        case EventKind::Close: return "close";
        case EventKind::StartTransaction: return "start transaction";
        case EventKind::Commit: return "commit";
        case EventKind::Rollback: return "rollback";
        case EventKind::TableNames: return "table names";
        case EventKind::Cursor: return "cursor";
        case EventKind::Execute: return "execute";
        case EventKind::Fetch: return "fetch";
        case EventKind::CloseCursor: return "close cursor";
        case EventKind::Cancel: return "cancel";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Joins row values with ", ". For example, {"1", nullopt} gives "1, NULL". A row index past the
// recorded rows gives "", the same as a row with no parameters.
std::string Event::RowText(std::size_t row) const {
    std::string out;
    if (row >= ParamRows.size()) return out;
    for (std::size_t i = 0; i < ParamRows[row].size(); ++i) {
        if (i) out += ", ";
        const auto& v = ParamRows[row][i];
        out += v ? *v : std::string("NULL");
    }
    return out;
}

std::size_t Event::ServerCalls() const noexcept {
    if (Rows == 0) return 0;
    // This is ceiling division, and an ArrayDmlSize of 0 means one row per call. For example, 10
    // rows at size 4 take 3 calls, and 10 rows at size 0 take 10.
    const std::size_t perCall = ArrayDmlSize == 0 ? 1 : ArrayDmlSize;
    return (Rows + perCall - 1) / perCall;
}

// --- Rules ----------------------------------------------------------------------

Rule Rule::Exact(std::string sql) {
    Rule r;
    r.match_ = MatchKind::Exact;
    r.pattern_ = std::move(sql);
    return r;
}

Rule Rule::Prefix(std::string sqlStart) {
    Rule r;
    r.match_ = MatchKind::Prefix;
    r.pattern_ = std::move(sqlStart);
    return r;
}

Rule Rule::Contains(std::string part) {
    Rule r;
    r.match_ = MatchKind::Contains;
    r.pattern_ = std::move(part);
    return r;
}

Rule Rule::Regex(std::string pattern) {
    Rule r;
    r.match_ = MatchKind::Regex;
    // The pattern is compiled once here and shared by copies of the rule; an invalid pattern
    // throws std::regex_error from this call.
    r.regex_ = std::make_shared<const std::regex>(pattern, std::regex::ECMAScript);
    r.pattern_ = std::move(pattern);
    return r;
}

Rule Rule::ForOperation(EventKind kind) {
    Rule r;
    r.match_ = MatchKind::Operation;
    r.operation_ = kind;
    return r;
}

Rule& Rule::Returns(ResultSet result) {
    // Returns, Affects and Fails each overwrite reply_, so the last one called decides the answer.
    reply_ = Reply::Rows;
    result_ = std::make_shared<const ResultSet>(std::move(result));
    return *this;
}

Rule& Rule::Affects(std::int64_t rows) {
    reply_ = Reply::Affected;
    affected_ = rows;
    return *this;
}

Rule& Rule::Fails(std::string message, std::int64_t nativeCode, std::int64_t failedRow,
                  DbErrorCategory category) {
    reply_ = Reply::Error;
    error_ = std::move(message);
    nativeCode_ = nativeCode;
    failedRow_ = failedRow;
    category_ = category;
    return *this;
}

Rule& Rule::LosesConnection(std::string message) {
    return Fails(std::move(message), 0, -1, DbErrorCategory::ConnectionLost);
}

Rule& Rule::Times(int count) {
    // Counts below 1 are raised to 1, so Times(0) still answers once.
    times_ = count < 1 ? 1 : count;
    return *this;
}

Rule& Rule::WhereParam(std::string name, std::string value) {
    // Conditions add up: every listed parameter must match the connection's value.
    where_.emplace_back(std::move(name), std::move(value));
    return *this;
}

Rule& Rule::Calls(std::function<void(const Event&)> hook) {
    hook_ = std::move(hook);
    return *this;
}

// Parameter conditions are checked first. An operation rule matches only its own kind, and
// statement rules match only Cursor and Execute, so an empty Contains pattern matches every
// statement but no Open.
bool Rule::Matches(EventKind kind, std::string_view sql, const ParamText& connectionParams) const {
    for (const auto& [name, value] : where_)
        if (connectionParams.Value(name) != value) return false;
    if (match_ == MatchKind::Operation) return kind == operation_;
    if (kind != EventKind::Cursor && kind != EventKind::Execute) return false;
    switch (match_) {
        case MatchKind::Exact: return sql == pattern_;
        case MatchKind::Prefix: return sql.starts_with(pattern_);
        case MatchKind::Contains: return sql.find(pattern_) != std::string_view::npos;
        case MatchKind::Regex: return std::regex_search(sql.begin(), sql.end(), *regex_);
        case MatchKind::Operation: break;
    }
    return false;
}

// --- Script -----------------------------------------------------------------------

void RecordingScript::Add(Rule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

void RecordingScript::ClearRules() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

void RecordingScript::SetTableNames(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    tableNames_ = std::move(names);
}

void RecordingScript::SetStrictParams(bool on) {
    std::lock_guard lock(mutex_);
    strictParams_ = on;
}

void RecordingScript::SetRecordParamValues(bool on) {
    std::lock_guard lock(mutex_);
    recordParamValues_ = on;
}

std::vector<Event> RecordingScript::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Event> RecordingScript::Statements() const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const Event& e : events_)
        if (e.IsStatement()) out.push_back(e);
    return out;
}

std::vector<std::string> RecordingScript::Sqls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Event& e : events_)
        if (e.IsStatement()) out.push_back(e.Sql);
    return out;
}

// For Open, the transcript shows the user but never the password. At most three parameter rows are
// shown, then "..." if more were recorded. An Execute line looks like "[ORA#1] execute rows=2
// offset=0 dml=0 [tx]: insert ... {1, a} {2, b}".
std::string RecordingScript::Transcript() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const Event& e : events_) {
        out += "[" + e.DriverId + "#" + std::to_string(e.Connection) + "] ";
        out += EventName(e.Kind);
        switch (e.Kind) {
            case EventKind::Open:
                if (!e.User.empty()) out += " user=" + e.User;
                break;
            case EventKind::Execute:
                out += " rows=" + std::to_string(e.Rows) + " offset=" + std::to_string(e.Offset) +
                       " dml=" + std::to_string(e.ArrayDmlSize);
                break;
            case EventKind::Fetch:
                out += " " + std::to_string(e.Rows) + " of max " + std::to_string(e.MaxRows);
                break;
            default:
                break;
        }
        if (e.InTransaction) out += " [tx]";
        if (e.IsStatement()) {
            out += ": " + OneLine(e.Sql);
            const std::size_t shown = std::min<std::size_t>(e.ParamRows.size(), 3);
            for (std::size_t r = 0; r < shown; ++r) out += " {" + e.RowText(r) + "}";
            if (e.ParamRows.size() > shown) out += " ...";
        }
        if (!e.Error.empty()) out += " -> error: " + OneLine(e.Error);
        out += '\n';
    }
    return out;
}

void RecordingScript::ClearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Parameters are kept after a connection closes; a connection that was never opened gives an empty
// list.
ParamText RecordingScript::ConnectionParams(int connection) const {
    std::lock_guard lock(mutex_);
    for (const auto& [number, params] : params_)
        if (number == connection) return params;
    return {};
}

int RecordingScript::OpenConnections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

int RecordingScript::NewConnection() {
    std::lock_guard lock(mutex_);
    // Numbers start at 1 and are never reused, not even after ClearEvents.
    return ++connections_;
}

// Matching, count decrement, removal and append all happen under one lock, so two connections
// cannot both use up a Once rule. With no matching rule, the Answer keeps its defaults: no
// failure, no rows and 0 affected. The hook is copied out and runs later, outside the lock.
RecordingScript::Answer RecordingScript::Record(Event& event, const ParamText& connectionParams) {
    Answer a;
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->Matches(event.Kind, event.Sql, connectionParams)) continue;
        a.Hook = it->hook_;
        switch (it->reply_) {
            case Rule::Reply::Rows: a.Result = it->result_; break;
            case Rule::Reply::Affected: a.Affected = it->affected_; break;
            case Rule::Reply::Error:
                a.Fails = true;
                a.Error = it->error_;
                a.NativeCode = it->nativeCode_;
                a.FailedRow = it->failedRow_;
                a.Category = it->category_;
                break;
        }
        // Removing the rule invalidates it, which is why the loop breaks right after. A rule with
        // Times(3) answers three events and then disappears.
        if (it->times_ > 0 && --it->times_ == 0) rules_.erase(it);
        break;
    }
    // The error is set on the caller's event before it is stored, so both the record and the hook
    // run by Finish carry it.
    if (a.Fails) event.Error = a.Error;
    events_.push_back(event);
    return a;
}

void RecordingScript::RecordOnly(const Event& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
}

std::vector<std::string> RecordingScript::TableNames() const {
    std::lock_guard lock(mutex_);
    return tableNames_;
}

void RecordingScript::SetArrayBytesLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    arrayBytesLimit_ = bytes;
}

std::size_t RecordingScript::MaxArrayRows(std::size_t bytesPerRow) const {
    std::lock_guard lock(mutex_);
    if (arrayBytesLimit_ == 0) return std::numeric_limits<std::size_t>::max();
    // The answer is limit / bytesPerRow, at least 1. With a limit of 1000, 300-byte rows give 3
    // and 2000-byte rows give 1; 0 bytes per row gives the whole limit, and a limit of 0 gives
    // SIZE_MAX.
    return std::max<std::size_t>(1, bytesPerRow == 0 ? arrayBytesLimit_ : arrayBytesLimit_ / bytesPerRow);
}

bool RecordingScript::StrictParams() const {
    std::lock_guard lock(mutex_);
    return strictParams_;
}

void RecordingScript::SetSqlDialect(int dialect) {
    std::lock_guard lock(mutex_);
    sqlDialect_ = dialect;
}

int RecordingScript::SqlDialect() const {
    std::lock_guard lock(mutex_);
    return sqlDialect_;
}

bool RecordingScript::RecordParamValues() const {
    std::lock_guard lock(mutex_);
    return recordParamValues_;
}

void RecordingScript::SetConnectionOpen(int connection, const ParamText& params, bool open) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps one entry per connection across repeated Opens. Closing removes only the
    // open mark and keeps the stored parameters.
    std::erase(open_, connection);
    if (!open) return;
    open_.push_back(connection);
    for (auto& [number, stored] : params_)
        if (number == connection) {
            stored = params;
            return;
        }
    params_.emplace_back(connection, params);
}

// --- Driver -----------------------------------------------------------------------

RecordingDriver::RecordingDriver(std::string id, std::shared_ptr<RecordingScript> script)
    : id_(std::move(id)), script_(std::move(script)) {}

std::unique_ptr<DriverConnection> RecordingDriver::CreateConnection() {
    // Every connection shares the driver's script, so all of them number, match and record in one
    // place.
    return std::make_unique<RecordingConnection>(id_, script_);
}

ScopedRecordingDriver::ScopedRecordingDriver(std::string id,
                                             std::shared_ptr<RecordingScript> script)
    : id_(std::move(id)), script_(std::move(script)), previous_(DriverRegistry::Find(id_)) {
    DriverRegistry::Register(std::make_shared<RecordingDriver>(id_, script_));
}

ScopedRecordingDriver::~ScopedRecordingDriver() {
    DriverRegistry::Unregister(id_);
    // If no driver had this DriverID before, it is left unregistered.
    if (previous_) DriverRegistry::Register(previous_);
}

}  // namespace trovix::db::recording
