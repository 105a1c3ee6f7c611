/*
 * Turns the result of an executed ODBC statement into column blocks. The constructor describes
 * each column and decides how it is read. Fetch then takes one of two paths: it binds column-wise
 * row arrays (BindArrays) and decodes each fetched slot, or, when any column is long, it fetches
 * one row at a time and pulls every column with SQLGetData (ReadLongRow). Both paths hand raw
 * bytes to AppendCell, which decodes them by read kind into a Cell, and Append converts that Cell
 * to the storage of the block's column. Close hands the statement back to the connection and must
 * first clear the bindings, because they point into this cursor.
 */
#include "db/drivers/odbc/OdbcCursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {

// One value as read, before it goes into its column buffer.
struct Cell {
    // S only views bytes owned by the caller (a bound buffer or a local string), so a Cell must be
    // appended before that storage changes.
    enum Kind { Null, Int, Double, Ticks, Text } K = Null;
    std::int64_t I = 0;
    double D = 0;
    std::string_view S;
};

// Converts by the column's storage, not by the cell's kind. For example, a Double cell of 2.5 in
// Int64 storage becomes 3 through llround, an Int cell of 42 in Text storage becomes "42", and
// Ticks in Text storage are formatted date-only for ftDate and time-only for ftTime.
void Append(const Cell& v, ColumnBuffer& out, TFieldType type) {
    if (v.K == Cell::Null) {
        out.AppendNull();
        return;
    }
    switch (out.Kind()) {
        case Storage::Int64:
        case Storage::DateTime:
            if (v.K == Cell::Int || v.K == Cell::Ticks) out.AppendInt(v.I);
            else if (v.K == Cell::Double) out.AppendInt(static_cast<std::int64_t>(std::llround(v.D)));
            else {
                std::int64_t x = 0;
                // Text into DateTime storage goes to ParseTicks untrimmed; text into Int64 storage
                // is trimmed and must be a whole number (scale 0). Either failure throws DbError
                // naming the field type.
                if (out.Kind() == Storage::DateTime ? ParseTicks(v.S, x) : ParseScaled(Trim(v.S), 0, x)) out.AppendInt(x);
                else throw DbError("The value \"" + std::string(v.S) + "\" cannot be read as " +
                                   std::string(FieldTypeName(type)));
            }
            break;
        case Storage::Double:
            if (v.K == Cell::Double) out.AppendDouble(v.D);
            else if (v.K == Cell::Int || v.K == Cell::Ticks) out.AppendDouble(static_cast<double>(v.I));
            else {
                const std::string s(Trim(v.S));
                char* end = nullptr;
                const double d = std::strtod(s.c_str(), &end);
                // strtod must consume the whole trimmed string, so "12abc" or an empty value
                // throws instead of giving a partial number.
                if (s.empty() || *end) throw DbError("The value \"" + s + "\" cannot be read as a number");
                out.AppendDouble(d);
            }
            break;
        case Storage::Text:
        case Storage::Bytes:
            if (v.K == Cell::Text) out.AppendBytes(v.S);
            else if (v.K == Cell::Int) out.AppendBytes(std::to_string(v.I));
            else if (v.K == Cell::Double) out.AppendBytes(FormatDouble(v.D));
            else out.AppendBytes(FormatTicks(v.I, type == ftDate, type == ftTime));
            break;
    }
}

// SQL_TIMESTAMP_STRUCT gives the fraction in billionths of a second, and dividing by 100 turns it
// into 100-nanosecond units. For example, 0.25 s = 250000000 becomes 2500000, and any digits below
// 100 ns are dropped.
std::int64_t TicksOf(const SQL_TIMESTAMP_STRUCT& ts) {
    return ToTicks(CivilDateTime{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                 static_cast<std::int64_t>(ts.fraction / 100)});
}

}  // namespace

OdbcCursor::OdbcCursor(OdbcConnection& conn, std::unique_ptr<Statement> stmt, const CursorOptions& options)
    : conn_(&conn), stmt_(std::move(stmt)), maxBlockBytes_(options.MaxBlockBytes) {
    const SQLHSTMT h = stmt_->Stmt.Get();
    SQLSMALLINT n = 0;
    Check(SQLNumResultCols(h, &n), SQL_HANDLE_STMT, h, "Describing the result");
    for (SQLSMALLINT c = 1; c <= n; ++c) {
        Col col;
        // DescribeColumn fills the public description and also col.Read, which sets the C type,
        // the buffer width and whether the column is read in pieces.
        columns_.push_back(DescribeColumn(h, static_cast<SQLUSMALLINT>(c), col.Read));
        col.TrimRight = columns_.back().Type == ftFixedChar;
        col.Scale = columns_.back().Scale;
        // SQLite keeps values of any length whatever a column declares.
        if (conn.GetFlavor() == Flavor::Sqlite && (col.Read.Kind == ReadKind::WText || col.Read.Kind == ReadKind::Binary))
            col.Read.Long = true;
        // A single long column is enough to send the whole result down the row-at-a-time
        // SQLGetData path.
        anyLong_ = anyLong_ || col.Read.Long;
        cols_.push_back(std::move(col));
    }
    // Map rules may change the types in columns_, so each Col copies its type only after they run,
    // and Append converts to that mapped type.
    ApplyMapRules(options.MapRules, columns_);
    for (std::size_t c = 0; c < cols_.size(); ++c) cols_[c].Type = columns_[c].Type;
    // A statement with no result columns has no rows to fetch.
    if (n == 0) eof_ = true;
}

OdbcCursor::~OdbcCursor() { Close(); }

void OdbcCursor::Close() {
    // Close runs only once, so the destructor's call after an explicit Close does nothing.
    if (closed_) return;
    closed_ = true;
    eof_ = true;
    // The statement goes back to the connection for reuse. Before it is given away, its bindings
    // and its rows-fetched and status pointers, which point into this cursor's members, are
    // cleared, and its array size is set back to 1. Otherwise a later fetch on that statement
    // would write into this cursor's freed memory.
    if (conn_) {
        SQLHSTMT h = stmt_->Stmt.Get();
        SQLFreeStmt(h, SQL_UNBIND);
        SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        // Runs before conn_ is cleared, so the connection stops tracking this cursor.
        conn_->Forget(this);
        conn_->GiveStatement(std::move(stmt_));
        conn_ = nullptr;
    }
}

void OdbcCursor::BindArrays(std::size_t rows) {
    const SQLHSTMT h = stmt_->Stmt.Get();
    Check(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0), SQL_HANDLE_STMT, h,
          "Setting column-wise binding");
    for (std::size_t c = 0; c < cols_.size(); ++c) {
        Col& col = cols_[c];
        // Column-wise layout: column c's slot for row r starts at r * Width in Buf, and its length
        // or null indicator is Ind[r]. assign may move the buffers, so every column is bound
        // again.
        col.Buf.assign(rows * static_cast<std::size_t>(col.Read.Width), 0);
        col.Ind.assign(rows, 0);
        Check(SQLBindCol(h, static_cast<SQLUSMALLINT>(c + 1), col.Read.CType, col.Buf.data(), col.Read.Width, col.Ind.data()),
              SQL_HANDLE_STMT, h, "Binding result column " + columns_[c].Name);
    }
    rowStatus_.assign(rows, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0);
    // capacity_ only grows. Fetch calls this only when it needs more rows than are bound, and
    // otherwise asks for fewer rows through SQL_ATTR_ROW_ARRAY_SIZE.
    capacity_ = rows;
}

void OdbcCursor::AppendCell(std::size_t c, const char* data, SQLLEN ind, ColumnBuffer& out) {
    const Col& col = cols_[c];
    Cell v;
    // text owns decoded strings, and v.S points into it until Append copies the value.
    std::string text;
    if (ind == SQL_NULL_DATA) {
        Append(v, out, col.Type);
        return;
    }
    switch (col.Read.Kind) {
        case ReadKind::Int:
            v.K = Cell::Int;
            // Uses memcpy rather than a cast because a slot in a char buffer need not be aligned
            // for int64.
            std::memcpy(&v.I, data, sizeof v.I);
            break;
        case ReadKind::Double:
            v.K = Cell::Double;
            std::memcpy(&v.D, data, sizeof v.D);
            break;
        case ReadKind::Timestamp: {
            SQL_TIMESTAMP_STRUCT ts;
            std::memcpy(&ts, data, sizeof ts);
            v.K = Cell::Ticks;
            v.I = TicksOf(ts);
            break;
        }
        case ReadKind::TimeText: {
            // A negative indicator other than null, such as SQL_NO_TOTAL, is read as an empty
            // string.
            const std::string_view s(data, static_cast<std::size_t>(std::max<SQLLEN>(ind, 0)));
            std::int64_t t = 0;
            if (!ParseTicks(Trim(s), t)) throw DbError("The time \"" + std::string(s) + "\" cannot be read");
            v.K = Cell::Ticks;
            v.I = t;
            break;
        }
        case ReadKind::DecimalText: {
            const std::string_view s = Trim(std::string_view(data, static_cast<std::size_t>(std::max<SQLLEN>(ind, 0))));
            std::int64_t x = 0;
            // A decimal that parses at the column's scale is rewritten by FormatScaled at that
            // scale; one that does not parse is kept as the driver's text.
            text = ParseScaled(s, col.Scale, x) ? FormatScaled(x, col.Scale) : std::string(s);
            v.K = Cell::Text;
            v.S = text;
            break;
        }
        case ReadKind::WText:
            // ind counts bytes, and each UTF-16 code unit takes two of them.
            text = FromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<std::size_t>(std::max<SQLLEN>(ind, 0)) / 2);
            if (col.TrimRight)
                while (!text.empty() && text.back() == ' ') text.pop_back();
            v.K = Cell::Text;
            v.S = text;
            break;
        case ReadKind::Binary:
            v.K = Cell::Text;
            v.S = std::string_view(data, static_cast<std::size_t>(std::max<SQLLEN>(ind, 0)));
            break;
    }
    Append(v, out, col.Type);
}

void OdbcCursor::ReadLongRow(Block& block) {
    const SQLHSTMT h = stmt_->Stmt.Get();
    std::string value;
    std::vector<char>& piece = piece_;
    // piece_ is a member, so its 64 KiB is allocated once per cursor, not once per row.
    piece.resize(64 * 1024);
    // Columns are read in ascending order, as SQLGetData requires unless the driver supports
    // SQL_GD_ANY_ORDER.
    for (std::size_t c = 0; c < cols_.size(); ++c) {
        const Col& col = cols_[c];
        SQLLEN ind = 0;
        if (!col.Read.Long && col.Read.Kind != ReadKind::WText && col.Read.Kind != ReadKind::Binary) {
            const SQLLEN width = std::max<SQLLEN>(col.Read.Width, 1);
            std::vector<char> buf(static_cast<std::size_t>(width) + 2);
            const SQLRETURN rc = SQLGetData(h, static_cast<SQLUSMALLINT>(c + 1), col.Read.CType, buf.data(), width, &ind);
            Check(rc, SQL_HANDLE_STMT, h, "Reading column " + columns_[c].Name);
            // For text, a buffer of Width holds Width-1 characters plus a terminator, and ind may
            // report the full length of a longer value. ind is therefore clamped to width-1 to
            // keep the view inside buf. Fixed-size kinds use ind only to detect null.
            AppendCell(c, buf.data(), ind == SQL_NULL_DATA ? ind : std::clamp<SQLLEN>(ind, 0, width - 1), block.Data[c]);
            continue;
        }
        value.clear();
        bool isNull = false;
        const bool wide = col.Read.CType == SQL_C_WCHAR;
        while (true) {
            const SQLRETURN rc = SQLGetData(h, static_cast<SQLUSMALLINT>(c + 1), col.Read.CType, piece.data(),
                                            static_cast<SQLLEN>(piece.size()), &ind);
            // SQL_NO_DATA means the value has already been read in full.
            if (rc == SQL_NO_DATA) break;
            Check(rc, SQL_HANDLE_STMT, h, "Reading column " + columns_[c].Name);
            if (ind == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            // A piece that did not fit fills the buffer (less the
            // terminator of text); the last one says its own length.
            const std::size_t full = wide ? piece.size() - 2 : piece.size();
            // Example: a 150000-byte binary value read in 65536-byte pieces. The first two calls
            // report ind 150000 and then 84464, both above full, so 65536 bytes are kept each
            // time. The third call returns SQL_SUCCESS with ind 18928, which ends the loop at
            // 150000 bytes. For wide text, full is 65534 bytes because the driver spends two bytes
            // on a terminator.
            const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > full);
            value.append(piece.data(), more ? full : static_cast<std::size_t>(ind));
            if (!more) break;
        }
        // The assembled length stands in as the indicator, so AppendCell decodes the value exactly
        // as it would a bound one.
        AppendCell(c, value.data(), isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(value.size()), block.Data[c]);
    }
}

std::size_t OdbcCursor::Fetch(Block& block, std::size_t maxRows) {
    if (closed_) throw DbError("Fetch from a closed cursor");
    // A block that already has this cursor's columns (same names and types, in order) only loses
    // its rows and keeps its buffers; any other block is rebuilt.
    bool same = block.Columns.size() == columns_.size() && block.Data.size() == columns_.size();
    for (std::size_t c = 0; same && c < columns_.size(); ++c)
        same = block.Columns[c].Type == columns_[c].Type && block.Columns[c].Name == columns_[c].Name;
    if (same) block.ClearRows();
    else block.Reset(columns_);
    // The block is emptied even when nothing more is read.
    if (eof_ || maxRows == 0) return 0;
    const SQLHSTMT h = stmt_->Stmt.Get();
    std::size_t got = 0;
    BlockFill fill(maxBlockBytes_);
    fill.Begin(block);
    if (anyLong_) {
        while (got < maxRows) {
            // The byte limit is checked only after the first row, so a call that is not at the end
            // of the result returns at least one row.
            if (got > 0 && fill.Full(block)) break;
            const SQLRETURN rc = conn_->Run(h, SQLFetch);
            if (rc == SQL_NO_DATA) {
                eof_ = true;
                break;
            }
            Check(rc, SQL_HANDLE_STMT, h, "Fetching rows");
            ReadLongRow(block);
            ++got;
        }
        return got;
    }
    std::size_t rowBytes = 0;
    for (const Col& col : cols_) rowBytes += static_cast<std::size_t>(col.Read.Width) + sizeof(SQLLEN);
    // cap is how many rows fit the fetch budget, kept between 1 and maxRows. Example: columns of
    // width 8, 8 and 256 with an 8-byte SQLLEN give rowBytes 296, and 8388608 / 296 = 28339 rows;
    // a maxRows of 1000 then caps it at 1000.
    const std::size_t cap = std::clamp<std::size_t>(kFetchBudgetBytes / std::max<std::size_t>(rowBytes, 1), 1, maxRows);
    if (cap > capacity_) BindArrays(cap);
    while (got < maxRows) {
        // The rows of one array fetch are taken whole (they cannot be put
        // back): the byte limit is checked between fetches.
        if (got > 0 && fill.Full(block)) break;
        const std::size_t want = std::min(capacity_, maxRows - got);
        // arraySize_ mirrors the statement's attribute (1 at first and after Close), so the
        // attribute is set only when it changes. The last fetch of a call may ask for fewer rows
        // than are bound.
        if (want != arraySize_) {
            Check(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(want), 0), SQL_HANDLE_STMT, h,
                  "Setting the row array size");
            arraySize_ = want;
        }
        fetched_ = 0;
        const SQLRETURN rc = conn_->Run(h, SQLFetch);
        if (rc == SQL_NO_DATA) {
            eof_ = true;
            break;
        }
        Check(rc, SQL_HANDLE_STMT, h, "Fetching rows");
        for (std::size_t r = 0; r < fetched_; ++r) {
            if (rowStatus_[r] == SQL_ROW_NOROW) continue;
            // Row numbers in these messages count from the first row of this Fetch call.
            if (rowStatus_[r] == SQL_ROW_ERROR) throw MakeError(SQL_HANDLE_STMT, h, "Fetching row " + std::to_string(got + r));
            for (std::size_t c = 0; c < cols_.size(); ++c) {
                const Col& col = cols_[c];
                // A value longer than its column's stated width would be cut.
                const SQLLEN room = col.Read.Width - (col.Read.CType == SQL_C_WCHAR ? 2 : col.Read.CType == SQL_C_CHAR ? 1 : 0);
                // room is the width less the terminator of text. An indicator above room, or
                // SQL_NO_TOTAL, means the value did not fit its slot, so the call throws instead
                // of keeping a shortened value.
                if (col.Ind[r] > room || col.Ind[r] == SQL_NO_TOTAL)
                    throw DbError("Column " + columns_[c].Name + ", row " + std::to_string(got + r) +
                                  ": the value is longer than the column's stated size of " +
                                  std::to_string(columns_[c].Size) + " and would be cut");
                AppendCell(c, col.Buf.data() + r * static_cast<std::size_t>(col.Read.Width), col.Ind[r], block.Data[c]);
            }
        }
        got += fetched_;
    }
    return got;
}

}  // namespace trovix::db::odbc
