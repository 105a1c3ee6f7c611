/*
 * Runs a SELECT and hands its rows out block by block through array fetches. The constructor
 * prepares, binds and executes the statement, describes each select-list item through
 * DescribeColumn and applies the map rules. The first Fetch sizes and defines the per-column
 * arrays (ArrayRows, Define). Each later OCIStmtFetch2 fills those arrays with up to defined_
 * rows, which ReadRow copies one slot at a time into the block, going through a per-column scratch
 * buffer when the mapped type's storage differs. When the server has no more rows, the statement
 * and descriptors go back to the connection (Release); Close also tells the connection, while
 * Detach cuts the link from the connection's side.
 */
#include "db/drivers/oracle/OracleCursor.h"

#include <algorithm>
#include <cstring>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/oracle/OracleBinds.h"

namespace trovix::db::oracle {

namespace {
constexpr ub4 kHtypeDefine = 6;
// Upper bound on the bytes one round of define buffers may take, 8 << 20 = 8 MiB; ArrayRows
// divides it by the row width.
constexpr std::size_t kFetchBytesBudget = 8u << 20;
}  // namespace

OracleCursor::OracleCursor(OracleConnection& c, std::string_view sql, const ParamList& params,
                           const CursorOptions& options)
    : conn_(&c), maxBlockBytes_(options.MaxBlockBytes) {
    const OciApi& oci = c.Oci();
    std::vector<std::string> names;
    // Prepare fills names with the bind names the statement uses; each one must be found in params
    // below before anything is executed.
    stmt_ = c.Prepare(sql, params, names);
    try {
        std::vector<const Param*> bound;
        for (const std::string& name : names) {
            const Param* p = params.Find(name);
            if (!p) throw DbError("The query uses the parameter \":" + name + "\", which has not been given");
            // A parameter with zero rows is refused because the execute below needs a value to
            // bind for it.
            if (p->Values().Rows() == 0) throw DbError("The parameter \":" + name + "\" holds no value");
            bound.push_back(p);
        }
        ub2 type = 0;
        c.Check(oci.OCIAttrGet(stmt_, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c.Err()));
        // Only a SELECT yields a result set to define and fetch; the message quotes at most the
        // first 200 bytes of the SQL.
        if (type != OCI_STMT_SELECT)
            throw DbError("The statement returns no rows, so it cannot be opened as a query; execute it instead: " +
                          std::string(sql.substr(0, 200)));
        {
            // The BindSet is scoped to this block, so it lives just for the execute call. The
            // execute passes zero iterations, which for a SELECT runs the query without fetching
            // rows; fetching waits for the defines that Fetch sets up.
            BindSet binds(c, stmt_, bound, 0, 1);
            c.Check(oci.OCIStmtExecute(c.Svc(), stmt_, c.Err(), 0, 0, nullptr, nullptr, OCI_DEFAULT));
        }
        ub4 count = 0;
        // The select-list count is known only after execute; cols_ and columns_ get one entry per
        // item in position order, and OCIParamGet positions are 1-based.
        c.Check(oci.OCIAttrGet(stmt_, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, c.Err()));
        cols_.resize(count);
        for (ub4 i = 0; i < count; ++i) {
            void* param = nullptr;
            c.Check(oci.OCIParamGet(stmt_, OCI_HTYPE_STMT, c.Err(), &param, i + 1));
            ub2 dataType = 0, dataSize = 0, charSize = 0;
            sb2 precision = 0;
            sb1 scale = 0;
            ub1 isNull = 1, form = SQLCS_IMPLICIT;
            OraText* name = nullptr;
            ub4 nameLen = 0;
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &dataType, nullptr, OCI_ATTR_DATA_TYPE, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &dataSize, nullptr, OCI_ATTR_DATA_SIZE, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &charSize, nullptr, OCI_ATTR_CHAR_SIZE, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &isNull, nullptr, OCI_ATTR_IS_NULL, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &form, nullptr, OCI_ATTR_CHARSET_FORM, c.Err());
            oci.OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &nameLen, OCI_ATTR_NAME, c.Err());
            std::string colName =
                name ? c.Codec().FromClient(std::string_view(reinterpret_cast<const char*>(name), nameLen)) : "";
            // The name has already been turned into colName, since it was read from the descriptor
            // being freed here.
            oci.OCIDescriptorFree(param, OCI_DTYPE_PARAM);
            cols_[i].D = DescribeColumn(std::move(colName), dataType, dataSize, charSize, precision, scale,
                                        isNull != 0, form, c.Codec());
            columns_.push_back(cols_[i].D.Desc);
        }
        // The described types are kept before ApplyMapRules may change columns_. A column whose
        // mapped type has a different storage fetches into Scratch in its natural storage and is
        // converted row by row in ReadRow.
        const std::vector<ColumnDesc> natural = columns_;
        ApplyMapRules(options.MapRules, columns_);
        for (std::size_t i = 0; i < cols_.size(); ++i) {
            cols_[i].Natural = natural[i].Type;
            cols_[i].Convert = StorageOf(natural[i].Type) != StorageOf(columns_[i].Type);
            cols_[i].Scratch.Reset(StorageOf(natural[i].Type));
        }
    } catch (...) {
        // A throwing constructor runs no destructor, so the prepared statement and any descriptors
        // are handed back here before rethrowing.
        Release();
        throw;
    }
}

OracleCursor::~OracleCursor() {
    try {
        // Close can throw through the connection calls, and a destructor must not let that escape.
        Close();
    } catch (...) {
        // Nothing to report to while being destroyed.
    }
}

// Each row of the define arrays costs the column width plus an indicator (sb2) and a length (ub2).
// For an Int column (8) and a 400-byte text column the row is 12 + 404 = 416 bytes, so the budget
// allows 8388608 / 416 = 20164 rows. The result is the smaller of that and wanted, clamped to
// 1..kMaxArrayRows. With no columns, only wanted counts.
std::size_t OracleCursor::ArrayRows(std::size_t wanted) const {
    std::size_t width = 0;
    for (const Col& c : cols_) width += static_cast<std::size_t>(c.D.Width) + sizeof(sb2) + sizeof(ub2);
    const std::size_t byBytes = width == 0 ? wanted : std::max<std::size_t>(1, kFetchBytesBudget / width);
    return std::clamp<std::size_t>(std::min(wanted, byBytes), 1, kMaxArrayRows);
}

void OracleCursor::FreeDescriptors() {
    const OciApi& oci = conn_->Oci();
    for (Col& c : cols_) {
        // Only LOB and timestamp columns fill Descs, so the descriptor type is picked from the
        // kind; for other kinds the inner loop sees an empty list.
        const ub4 type = c.D.Kind == FetchKind::Timestamp ? OCI_DTYPE_TIMESTAMP : OCI_DTYPE_LOB;
        for (void* d : c.Descs)
            if (d) oci.OCIDescriptorFree(d, type);
        c.Descs.clear();
    }
}

void OracleCursor::Define(std::size_t arrayRows) {
    const OciApi& oci = conn_->Oci();
    // Descriptors of an earlier define are freed first, so redefining does not leak them.
    FreeDescriptors();
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        Col& c = cols_[i];
        const std::size_t width = static_cast<std::size_t>(c.D.Width);
        c.Data.assign(arrayRows * width, 0);
        c.Ind.assign(arrayRows, 0);
        c.Len.assign(arrayRows, 0);
        const bool lob = c.D.Kind == FetchKind::Blob || c.D.Kind == FetchKind::Clob || c.D.Kind == FetchKind::NClob;
        if (lob || c.D.Kind == FetchKind::Timestamp) {
            const ub4 type = lob ? OCI_DTYPE_LOB : OCI_DTYPE_TIMESTAMP;
            // For LOB and timestamp columns the define buffer does not hold the value. Each row
            // slot, one pointer wide per DescribeColumn, holds the pointer to a freshly allocated
            // descriptor that OCI fills on fetch and that ReadRow and ReadLob read back from
            // Descs.
            c.Descs.assign(arrayRows, nullptr);
            for (std::size_t r = 0; r < arrayRows; ++r) {
                conn_->Check(oci.OCIDescriptorAlloc(conn_->Env(), &c.Descs[r], type, 0, nullptr));
                std::memcpy(c.Data.data() + r * width, &c.Descs[r], sizeof(void*));
            }
        }
        OCIDefine* def = nullptr;
        conn_->Check(oci.OCIDefineByPos(stmt_, &def, conn_->Err(), static_cast<ub4>(i + 1), c.Data.data(),
                                        c.D.Width, c.D.External, c.Ind.data(), c.Len.data(), nullptr, OCI_DEFAULT));
        // National text columns are defined with the NCHAR form so the data comes back in the
        // national character set, which ReadRow passes on without the client codec.
        if (c.D.Kind == FetchKind::NText) {
            ub1 form = SQLCS_NCHAR;
            conn_->Check(oci.OCIAttrSet(def, kHtypeDefine, &form, 0, OCI_ATTR_CHARSET_FORM, conn_->Err()));
        }
    }
    // Fetch defines only while defined_ is 0, so the array size chosen by the first Fetch holds
    // for the cursor's life.
    defined_ = arrayRows;
}

void OracleCursor::ReadLob(Col& c, std::size_t slot, ColumnBuffer& dst) {
    const OciApi& oci = conn_->Oci();
    auto* loc = static_cast<OCILobLocator*>(c.Descs[slot]);
    oraub8 length = 0;
    conn_->Check(oci.OCILobGetLength2(conn_->Svc(), conn_->Err(), loc, &length));
    // An empty LOB yields an empty value, not NULL; NULL was already handled by the indicator in
    // ReadRow.
    if (length == 0) {
        dst.AppendBytes({});
        return;
    }
    const bool blob = c.D.Kind == FetchKind::Blob;
    // CLOB lengths are characters; the buffer holds them in the client's
    // (or for NCLOB the national UTF-8) encoding.
    const std::size_t perChar = blob ? 1 : c.D.Kind == FetchKind::NClob ? 4 : conn_->Codec().MaxBytesPerChar();
    // The buffer is sized in bytes for length characters at the widest encoding: a CLOB of 1000
    // characters gets 4000 bytes on a UTF-8 client and 1000 on a single-byte one. lobBuf_ is a
    // member, so its capacity is reused across rows.
    lobBuf_.resize(static_cast<std::size_t>(length) * perChar);
    // OCILobRead2 takes the amount in bytes for a BLOB and in characters for a character LOB.
    // Reading starts at offset 1 and comes in one call with OCI_ONE_PIECE; byteAmt returns the
    // bytes actually read.
    oraub8 byteAmt = blob ? length : 0;
    oraub8 charAmt = blob ? 0 : length;
    conn_->Check(oci.OCILobRead2(conn_->Svc(), conn_->Err(), loc, &byteAmt, &charAmt, 1, lobBuf_.data(),
                                 lobBuf_.size(), OCI_ONE_PIECE, nullptr, nullptr, 0,
                                 c.D.Kind == FetchKind::NClob ? SQLCS_NCHAR : SQLCS_IMPLICIT));
    // The bytes read are clamped to the buffer size so the view never runs past it.
    const std::string_view got(lobBuf_.data(), std::min<std::size_t>(byteAmt, lobBuf_.size()));
    // CLOB text is in the client character set and goes through the codec. NCLOB text is taken as
    // UTF-8 as is, and BLOB bytes are copied unchanged.
    if (c.D.Kind == FetchKind::Clob) {
        std::string text;
        conn_->Codec().FromClient(got, text);
        dst.AppendBytes(text);
    } else {
        dst.AppendBytes(got);
    }
}

void OracleCursor::ReadRow(std::size_t slot, Block& block) {
    const OciApi& oci = conn_->Oci();
    for (std::size_t i = 0; i < cols_.size(); ++i) {
        Col& c = cols_[i];
        // With a type mapping in force, the value is decoded in its natural storage into Scratch
        // and converted afterwards; otherwise it goes straight into the block's buffer.
        ColumnBuffer& dst = c.Convert ? c.Scratch : block.Data[i];
        const std::size_t width = static_cast<std::size_t>(c.D.Width);
        const char* p = c.Data.data() + slot * width;
        // The indicator is checked before the kind, so no define buffer or descriptor is read for
        // a NULL.
        if (c.Ind[slot] == OCI_IND_NULL) {
            dst.AppendNull();
        } else {
            switch (c.D.Kind) {
                case FetchKind::Int: {
                    std::int64_t v;
                    // The Int define is SQLT_INT with width 8, so the slot holds a native 64-bit
                    // integer; memcpy avoids an unaligned read.
                    std::memcpy(&v, p, 8);
                    dst.AppendInt(v);
                    break;
                }
                case FetchKind::Double: {
                    double v;
                    std::memcpy(&v, p, 8);
                    dst.AppendDouble(v);
                    break;
                }
                case FetchKind::NumberText:
                    // The SQLT_STR define writes a terminated string; strnlen stops at the
                    // terminator but never past the slot's width.
                    dst.AppendBytes(CanonicalNumber(std::string_view(p, strnlen(p, width))));
                    break;
                case FetchKind::Text: {
                    std::string text;
                    // Len holds the byte length the fetch reported for this row, so no terminator
                    // is needed.
                    conn_->Codec().FromClient(std::string_view(p, c.Len[slot]), text);
                    dst.AppendBytes(text);
                    break;
                }
                case FetchKind::NText:
                case FetchKind::Raw:
                    dst.AppendBytes(std::string_view(p, c.Len[slot]));
                    break;
                case FetchKind::Date:
                    dst.AppendInt(OraDateToTicks(reinterpret_cast<const unsigned char*>(p)));
                    break;
                case FetchKind::Timestamp: {
                    auto* ts = static_cast<OCIDateTime*>(c.Descs[slot]);
                    sb2 year = 0;
                    ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
                    ub4 fsec = 0;
                    conn_->Check(oci.OCIDateTimeGetDate(conn_->Env(), conn_->Err(), ts, &year, &month, &day));
                    conn_->Check(
                        oci.OCIDateTimeGetTime(conn_->Env(), conn_->Err(), ts, &hour, &minute, &second, &fsec));
                    // OCI reports fractional seconds in nanoseconds, and dividing by 100 passes
                    // hundreds of nanoseconds, e.g. 123456789 becomes 1234567.
                    dst.AppendInt(ToTicks({year, month, day, hour, minute, second, fsec / 100}));
                    break;
                }
                case FetchKind::Blob:
                case FetchKind::Clob:
                case FetchKind::NClob:
                    ReadLob(c, slot, dst);
                    break;
            }
        }
        if (c.Convert) {
            // Scratch holds just this row at index 0; clearing it keeps it at one row for the next
            // column value.
            AppendConverted(c.Scratch, 0, c.Natural, block.Data[i], columns_[i].Type);
            c.Scratch.Clear();
        }
    }
    ++rowsRead_;
}

std::size_t OracleCursor::Fetch(Block& block, std::size_t maxRows) {
    if (closed_) throw DbError("The query has been closed; its rows can no longer be read");
    // The block is readied for the columns even when no rows follow, so an empty result still
    // carries its column layout.
    block.Ready(columns_);
    if (eof_ || maxRows == 0) return 0;
    // The first Fetch decides the array size from its maxRows.
    if (defined_ == 0) Define(ArrayRows(maxRows));
    const OciApi& oci = conn_->Oci();
    // Reservation is capped at 100000 rows per column, so a huge maxRows does not preallocate
    // memory up front.
    for (ColumnBuffer& b : block.Data) b.Reserve(std::min<std::size_t>(maxRows, 100000));
    BlockFill fill(maxBlockBytes_);
    fill.Begin(block);
    std::size_t n = 0;
    while (n < maxRows) {
        // The fullness check starts only after one row, so each call that can deliver a row
        // delivers at least one, however large it is.
        if (n > 0 && fill.Full(block)) break;
        if (buffered_ == 0) {
            // serverDone_ means the last round trip returned the final rows; once they are used
            // up, the cursor ends without another fetch.
            if (serverDone_) {
                eof_ = true;
                Release();
                break;
            }
            const sword rc = oci.OCIStmtFetch2(stmt_, conn_->Err(), static_cast<ub4>(defined_), OCI_FETCH_NEXT, 0,
                                               OCI_DEFAULT);
            // OCI_NO_DATA is not an error here: the final fetch can report it together with a
            // partial array, which is why the row count is read in every case.
            if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO && rc != OCI_NO_DATA) conn_->Throw(rc);
            ub4 got = 0;
            conn_->Check(oci.OCIAttrGet(stmt_, OCI_HTYPE_STMT, &got, nullptr, OCI_ATTR_ROWS_FETCHED, conn_->Err()));
            // Fewer rows than asked means the result is exhausted. With defined_ = 500 and 1200
            // rows, fetches return 500, 500 and 200; the third sets serverDone_, and after its 200
            // rows are handed out the next pass sets eof_.
            serverDone_ = rc == OCI_NO_DATA || got < defined_;
            buffered_ = got;
            next_ = 0;
            continue;
        }
        // Row by row: the rows left in the fetched arrays wait for the
        // next block when this one is full.
        ReadRow(next_, block);
        ++next_;
        --buffered_;
        ++n;
    }
    return n;
}

void OracleCursor::Release() {
    if (!conn_) return;
    FreeDescriptors();
    if (stmt_) conn_->Release(stmt_);
    // Cleared so that a second Release, from Close or the destructor, does not hand the statement
    // back twice.
    stmt_ = nullptr;
}

void OracleCursor::Close() {
    if (closed_ || !conn_) return;
    closed_ = true;
    Release();
    // The connection is told this cursor has closed; Detach skips this step because there the
    // connection itself is the caller.
    conn_->Forget(this);
}

void OracleCursor::Detach() {
    if (!conn_) return;
    Release();
    closed_ = true;
    // With conn_ null, later Close, Release and destructor calls return at once, since each tests
    // conn_ first.
    conn_ = nullptr;
}

}  // namespace trovix::db::oracle
