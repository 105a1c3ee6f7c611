#include "common/UniversalQuery.h"

#include <chrono>
#include <mutex>

#include "common/DbKind.h"
#include "common/Loggers.h"
#include "common/SqlMask.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "platform/Sync.h"
#include "platform/Text.h"

namespace trovix {

namespace {

struct Counters {
    std::atomic<std::uint32_t> Created{0};
    std::atomic<std::uint32_t> Destroyed{0};
    std::atomic<std::uint32_t> Errors{0};
    std::atomic<std::uint32_t> Opens{0};
    std::atomic<std::uint32_t> Closes{0};
    std::atomic<std::uint32_t> Execs{0};
};

Counters& Count() {
    static Counters c;
    return c;
}

// The lost-connection flag is read under an auto-reset signal and written
// under a mutex; both waits are bounded to 100 ms so that no thread ever
// hangs on it (a reader that cannot get the signal in time reports "not
// lost").
struct LostState {
    Signal Guard{false, true};
    std::timed_mutex Mutex;
    std::atomic<bool> Flag{false};
};

LostState& Lost() {
    static LostState s;
    return s;
}

constexpr auto kLostWait = std::chrono::milliseconds(100);
constexpr int kLostWaitMs = 100;

// Trace into the SQL log. The text is composed only when the level is due;
// a failing logger is ignored, a failing composition passes on.
template <typename Compose>
void Trace(int level, Compose compose) {
    TLogger* log = Loggers::Sql();
    if (!log || !log->IsDue(level)) return;
    const std::string text = compose();
    try {
        log->WriteRecord(level, text);
    } catch (...) {
    }
}

void TraceText(int level, std::string_view text) {
    Trace(level, [&] { return std::string(text); });
}

// Text that can go into a log line as it is: UTF-8 without control
// characters other than blanks and line breaks.
bool IsPrintable(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (c > 0xF4 || len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// The value of a parameter as the dump shows it; throws when it cannot be
// turned into text.
std::string ParamValueText(const db::Param& p) {
    if (IsSecretParamName(p.Name())) return "***";
    const db::ColumnBuffer& v = p.Values();
    if (v.Rows() == 0 || v.IsNull(0)) return {};
    std::string text = db::ValueAsText(v, 0, p.Type());
    if (v.Kind() == Storage::Bytes && !IsPrintable(text))
        throw db::DbError("binary value");
    return text;
}

// Rows of an array execution with these parameters (0 when they are scalars).
std::size_t ArrayRows(const db::ParamList& params) {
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

bool IsLostConnectionMessage(std::string_view message) {
    for (std::string_view marker : {"unable to complete network request", "ORA-03114", "ORA-03113"})
        if (IFind(message, marker) != std::string_view::npos) return true;
    return false;
}

const std::vector<db::MapRule>& OracleMapRules() {
    using db::MapRule;
    using enum DataType;
    // Source, scale from, scale to, precision from, precision to (-1: any), target.
    static const std::vector<MapRule> rules = {
        MapRule{dtInt16, 0, 0, 0, -1, dtInt32},
        MapRule{dtFmtBCD, 0, 0, 0, -1, dtInt32},
        MapRule{dtBCD, 0, 0, 0, -1, dtInt32},
        MapRule{dtBCD, 1, -1, 0, -1, dtDouble},
    };
    return rules;
}

// ---------------------------------------------------------------- TQueryField

const db::ColumnDesc& TQueryField::Desc() const {
    const TUniversalQuery& q = *query_;
    if (!q.active_) q.ThrowClosed("read a field");
    if (index_ >= q.block_.Columns.size())
        throw db::DbError("Query id=" + std::to_string(q.InstanceId()) + ": field index " +
                          std::to_string(index_) + " is out of range");
    return q.block_.Columns[index_];
}

const std::string& TQueryField::Name() const { return Desc().Name; }
TFieldType TQueryField::DataType() const { return Desc().Type; }
std::int32_t TQueryField::Size() const { return Desc().Size; }

const db::ColumnBuffer& TQueryField::Values(std::size_t& row) const {
    const db::ColumnDesc& d = Desc();
    const TUniversalQuery& q = *query_;
    if (q.row_ >= q.block_.Rows() || index_ >= q.block_.Data.size())
        throw db::DbError("Query id=" + std::to_string(q.InstanceId()) + ": field " + d.Name +
                          " has no current row to read (the result is empty or at its end)");
    row = q.row_;
    return q.block_.Data[index_];
}

bool TQueryField::IsNull() const {
    std::size_t row = 0;
    return Values(row).IsNull(row);
}

std::string TQueryField::AsString() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? std::string() : db::ValueAsText(v, row, DataType());
}

std::int32_t TQueryField::AsInteger() const { return static_cast<std::int32_t>(AsLargeInt()); }

std::int64_t TQueryField::AsLargeInt() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0 : db::ValueAsInt(v, row);
}

double TQueryField::AsFloat() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0.0 : db::ValueAsDouble(v, row);
}

std::int64_t TQueryField::AsDateTime() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0 : db::ValueAsTicks(v, row);
}

bool TQueryField::AsBoolean() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? false : db::ValueAsBool(v, row);
}

std::string TQueryField::AsBytes() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    if (v.IsNull(row)) return {};
    if (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) return std::string(v.Bytes(row));
    return db::ValueAsText(v, row, DataType());
}

// ------------------------------------------------------------------- TSqlText

std::string TSqlText::Text() const { return JoinLines(lines_, "\r\n", false); }

void TSqlText::SetText(std::string_view text) {
    lines_ = SplitLines(text);
    owner_.SqlChanged();
}

void TSqlText::Add(std::string_view line) {
    lines_.emplace_back(line);
    owner_.SqlChanged();
}

void TSqlText::Clear() {
    lines_.clear();
    owner_.SqlChanged();
}

// ------------------------------------------------------------ TUniversalQuery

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

std::string TUniversalQuery::Head(std::string_view tag) const {
    std::string s(tag);
    s += " id=";
    s += std::to_string(InstanceId());
    s += " name=";
    s += name_;
    return s;
}

std::string TUniversalQuery::SqlAndParams(bool arraySummary, std::size_t arrayRows) const {
    std::string s = " sql={" + MaskSecrets(SqlText()) + "} params={";
    if (arraySummary) {
        // An array execution carries up to a whole block of rows: the trace
        // names the parameters and the row count instead of the values.
        s += std::to_string(arrayRows) + " rows:";
        for (std::size_t i = 0; i < params_.Count(); ++i) {
            s += i == 0 ? " " : ", ";
            s += params_.At(i).Name();
        }
        return s + "}";
    }
    bool first = true;
    for (std::size_t i = 0; i < params_.Count(); ++i) {
        const db::Param& p = params_.At(i);
        std::string entry;
        try {
            std::string value;
            try {
                value = ParamValueText(p);
            } catch (const db::DbError&) {
                value = "<?>";
            }
            entry = p.Name() + "=`" + value + "`";
        } catch (const std::exception& e) {
            TraceText(2, e.what());
            continue;
        }
        if (!first) s += ", ";
        s += entry;
        first = false;
    }
    return s + "}";
}

db::Connection* TUniversalQuery::GetConnection() const {
    return connectionName_.empty() ? nullptr : db::ConnectionManager::Find(connectionName_);
}

db::Connection& TUniversalQuery::RequireConnection() const {
    if (connectionName_.empty())
        throw db::DbError("Query id=" + std::to_string(InstanceId()) +
                          " is not bound to a connection");
    db::Connection* c = db::ConnectionManager::Find(connectionName_);
    if (!c)
        throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": there is no connection named \"" +
                          connectionName_ + "\"");
    return *c;
}

void TUniversalQuery::ThrowClosed(const char* operation) const {
    throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": cannot " + operation +
                      ": the result set is closed (the query was not opened)");
}

void TUniversalQuery::BindConnection(std::string_view connectionName) {
    connectionName_ = std::string(connectionName);
    DetermineDbKind();
}

void TUniversalQuery::DetermineDbKind() {
    db::Connection* c = GetConnection();
    if (!c) return;
    const int kind = DbKindOfText(Trim(c->Params().Value("DB_TYPE")), kDbKindFirebird);
    dbKind_ = kind;
    Trace(10, [&] { return "dbt" + std::to_string(kind); });
    mapRules_.clear();
    if (kind == kDbKindOracle) mapRules_ = OracleMapRules();
}

void TUniversalQuery::Prepare() {
    if (dbKind_ == kDbKindUnknown) DetermineDbKind();
    if (dbKind_ != kDbKindFirebird) return;
    // Only in dialect 1 is a double-quoted text a string that the server
    // would misread; in dialect 3 the quotes delimit names that need them
    // (lower case, blanks, reserved words) and must reach the server.
    db::Connection* c = GetConnection();
    if (!c || c->SqlDialect() != 1) return;
    bool quoted = false;
    for (const std::string& line : sql_.lines_) quoted = quoted || line.find('"') != std::string::npos;
    if (!quoted) return;
    for (std::string& line : sql_.lines_) std::erase(line, '"');
    SqlChanged();
}

void TUniversalQuery::SqlChanged() {
    if (active_) SetActive(false);
    const std::vector<std::string> names = db::PlaceholderNames(SqlText(), dbKind_ == kDbKindMsSql);
    db::ParamList fresh;
    for (const std::string& n : names) {
        db::Param& p = fresh.Add(n);
        if (db::Param* old = params_.Find(n)) p = std::move(*old);
    }
    params_ = std::move(fresh);
}

db::Param& TUniversalQuery::ParamByName(std::string_view name) {
    if (db::Param* p = params_.Find(name)) return *p;
    throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": parameter \"" + std::string(name) +
                      "\" does not occur in its SQL text");
}

// ----------------------------------------------------------- open and close

void TUniversalQuery::SetActive(bool value) {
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
    cursor_ = c.OpenCursor(SqlText(), params_, options);
    cursorDone_ = false;
    blockNo_ = 0;
    row_ = 0;
    block_.Reset(cursor_->Columns());
    try {
        FetchBlock(block_);
    } catch (...) {
        std::unique_ptr<db::Cursor> gone = std::move(cursor_);
        block_ = db::Block();
        try {
            if (gone) gone->Close();
        } catch (...) {
            // The fetch error is the one the caller needs.
        }
        throw;
    }
    active_ = true;
    eof_ = block_.Rows() == 0;
}

void TUniversalQuery::DoClose() {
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
    if (cursor_->Eof()) {
        // All rows are here: release the server's cursor (and the read
        // transaction it may hold) now rather than at CloseQuery.
        std::unique_ptr<db::Cursor> done = std::move(cursor_);
        cursorDone_ = true;
        done->Close();
    }
}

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
        TestLostConnection(e.what());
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

void TUniversalQuery::ExecArray(std::size_t rows, std::size_t offset) {
    if (rows == 0) return;
    Execute(rows, offset, true);
}

void TUniversalQuery::Execute(std::size_t rows, std::size_t offset, bool explicitArray) {
    Prepare();
    if (GetQueryLostConnection()) return;
    const std::size_t arrayRows = explicitArray ? rows : ArrayRows(params_);
    const bool isArray = explicitArray || arrayRows > 0;
    try {
        Trace(9, [&] { return Head("!EXEC") + " connection=" + connectionName_ + SqlAndParams(isArray, arrayRows); });
    } catch (...) {
        // The execution trace never stops the execution.
    }
    try {
        db::Connection& c = RequireConnection();
        rowsAffected_ = c.Execute(SqlText(), params_, rows, offset);
        ++Count().Execs;
    } catch (const std::exception& e) {
        ++Count().Errors;
        Trace(3, [&] {
            return Head("!EEXEC") + " connection=" + connectionName_ + SqlAndParams(isArray, arrayRows) +
                   " msg=" + MaskSecrets(e.what());
        });
        TestLostConnection(e.what());
        throw;
    }
}

// ------------------------------------------------------------------- rows

bool TUniversalQuery::QueryEof() const { return GetQueryLostConnection() || eof_; }

void TUniversalQuery::First() {
    if (!active_) ThrowClosed("move to the first row");
    if (blockNo_ > 0)
        throw db::DbError("Query id=" + std::to_string(InstanceId()) +
                          ": cannot return to the first row: the result is read forward only and "
                          "its first rows were already dropped (open the query again)");
    row_ = 0;
    eof_ = block_.Rows() == 0;
}

void TUniversalQuery::Next() {
    if (!active_) ThrowClosed("move to the next row");
    if (eof_) return;
    if (row_ + 1 < block_.Rows()) {
        ++row_;
        return;
    }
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
        throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": field index " +
                          std::to_string(index) + " is out of range (" +
                          std::to_string(block_.Columns.size()) + " fields)");
    return TQueryField(*this, index);
}

std::optional<TQueryField> TUniversalQuery::FindField(std::string_view name) const {
    if (!active_) return std::nullopt;
    const int i = block_.IndexOf(name);
    if (i < 0) return std::nullopt;
    return TQueryField(*this, static_cast<std::size_t>(i));
}

TQueryField TUniversalQuery::FieldByName(std::string_view name) const {
    if (!active_) ThrowClosed("read a field");
    if (auto f = FindField(name)) return *f;
    throw db::DbError("Query id=" + std::to_string(InstanceId()) + ": field \"" + std::string(name) +
                      "\" not found in the result");
}

bool TUniversalQuery::FetchNextBlock() {
    if (!active_) ThrowClosed("fetch the next block");
    if (GetQueryLostConnection()) return false;
    if (cursorDone_) {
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
    std::swap(block_, into);
    if (block_.Columns.size() != into.Columns.size()) block_.Reset(into.Columns);
    block_.ClearRows();
    row_ = 0;
    ++blockNo_;
}

// ------------------------------------------------------ process-wide state

void TUniversalQuery::TestLostConnection(std::string_view message) {
    if (!IsLostConnectionMessage(message)) return;
    Trace(3, [&] { return Head("!DROP CONNECT"); });
    SetQueryLostConnection(true);
}

bool TUniversalQuery::GetQueryLostConnection() {
    LostState& s = Lost();
    bool lost = false;
    if (s.Guard.Wait(kLostWaitMs)) lost = s.Flag.load();
    if (s.Mutex.try_lock_for(kLostWait)) {
        s.Guard.Set();
        s.Mutex.unlock();
    }
    return lost;
}

void TUniversalQuery::SetQueryLostConnection(bool lost) {
    LostState& s = Lost();
    TraceText(10, "SetQueryLostConnection start");
    try {
        std::unique_lock lock(s.Mutex, kLostWait);
        if (lock.owns_lock()) {
            s.Guard.Reset();
            s.Flag = lost;
            try {
                TraceText(3, lost ? "!LOSTCONNECTION TRUE" : "!LOSTCONNECTION FALSE");
            } catch (...) {
            }
            s.Guard.Set();
        }
    } catch (const std::exception& e) {
        try {
            Trace(2, [&] { return std::string("SetQueryLostConnection: ") + e.what(); });
        } catch (...) {
        }
    }
    TraceText(10, "SetQueryLostConnection end");
}

QueryTotals TUniversalQuery::Totals() {
    const Counters& c = Count();
    return QueryTotals{c.Created.load(), c.Destroyed.load(), c.Errors.load(),
                       c.Opens.load(),   c.Closes.load(),    c.Execs.load()};
}

}  // namespace trovix
