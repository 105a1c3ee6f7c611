/*
 * Builds OCI bind buffers for a batch of parameter rows and binds them by position to a prepared
 * statement. For each parameter, Fill chooses a storage form from the field type, or from the
 * values' own kind when the type is unknown. It then lays out one contiguous buffer with a
 * fixed-width slot per row, plus null indicators and, for variable-length data, per-row lengths.
 * BindAll hands those buffers to OCIBindByPos. Timestamps and large LOB values need OCI
 * descriptors, which BindSet owns and releases in Free, both on destruction and when binding
 * throws part way.
 */
#include "db/drivers/oracle/OracleBinds.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/oracle/OracleConnection.h"

namespace trovix::db::oracle {

namespace {
// Handle type code passed to OCIAttrSet for a bind handle.
constexpr ub4 kHtypeBind = 5;

// Text longer than this goes as LONG data: VARCHAR2 binds end at 4000 bytes.
constexpr std::size_t kMaxVarcharBind = 4000;
// RAW binds end at 2000 bytes; longer byte values go as LONG RAW or a LOB.
constexpr std::size_t kMaxRawBind = 2000;

[[noreturn]] void ValueError(const Param& p, std::size_t row, const std::string& what) {
    // Rows are named 1-based in the message but passed 0-based as DbError's row argument.
    throw DbError("Parameter \"" + p.Name() + "\", row " + std::to_string(row + 1) + ": " + what, 0, {},
                  static_cast<std::int64_t>(row));
}

bool IsDecimal(TFieldType t) { return t == ftBCD || t == ftFMTBcd; }
}  // namespace

BindSet::BindSet(OracleConnection& c, OCIStmt* stmt, const std::vector<const Param*>& bound, std::size_t start,
                 std::size_t rows)
    : c_(c) {
    // cols_ is sized before binding so that Free can walk every column even when Fill throws part
    // way.
    cols_.resize(bound.size());
    const OciApi& oci = c_.Oci();
    try {
        BindAll(stmt, bound, start, rows, oci);
    } catch (...) {
        Free();
        throw;
    }
}

void BindSet::BindAll(OCIStmt* stmt, const std::vector<const Param*>& bound, std::size_t start, std::size_t rows,
                      const OciApi& oci) {
    for (std::size_t i = 0; i < bound.size(); ++i) {
        Column& col = cols_[i];
        // Each column is filled just before it is bound; positions are 1-based, so bound[0] binds
        // to position 1.
        Fill(col, *bound[i], start, rows);
        OCIBind* bind = nullptr;
        // Fixed-width forms leave Len empty and pass null lengths, so OCI takes Width bytes from
        // every row's slot.
        const bool lengths = !col.Len.empty();
        c_.Check(oci.OCIBindByPos(stmt, &bind, c_.Err(), static_cast<ub4>(i + 1), col.Data.data(), col.Width,
                                  col.External, col.Ind.data(), lengths ? col.Len.data() : nullptr, nullptr, 0,
                                  nullptr, OCI_DEFAULT));
        // NCHAR text needs the charset form set on the bind handle after OCIBindByPos has created
        // it.
        if (col.Form == SQLCS_NCHAR) {
            ub1 form = SQLCS_NCHAR;
            c_.Check(oci.OCIAttrSet(bind, kHtypeBind, &form, 0, OCI_ATTR_CHARSET_FORM, c_.Err()));
        }
    }
}

BindSet::~BindSet() { Free(); }

void BindSet::Free() {
    const OciApi& oci = c_.Oci();
    for (Column& col : cols_) {
        for (void* d : col.Descs) {
            if (!d) continue;
            // A temporary LOB is freed before its locator descriptor is released; slots never
            // allocated are null and skipped.
            if (col.TempLobs) oci.OCILobFreeTemporary(c_.Svc(), c_.Err(), static_cast<OCILobLocator*>(d));
            oci.OCIDescriptorFree(d, col.DescType);
        }
        // Clearing Descs makes any later Free do nothing for this column.
        col.Descs.clear();
    }
}

void BindSet::Fill(Column& col, const Param& p, std::size_t start, std::size_t rows) {
    const ColumnBuffer& v = p.Values();
    // A single-row ColumnBuffer supplies the same value to every row of the batch; otherwise batch
    // row r reads row start + r.
    auto at = [&](std::size_t r) { return v.Rows() == 1 ? 0 : start + r; };
    const TFieldType t = p.Type();
    const Storage storage = t != ftUnknown ? StorageOf(t) : v.Kind();
    // Indicators are set for all rows first; the loops below skip null rows and leave their zeroed
    // slots.
    col.Ind.assign(rows, 0);
    for (std::size_t r = 0; r < rows; ++r)
        if (v.IsNull(at(r))) col.Ind[r] = OCI_IND_NULL;

    auto fixed = [&](ub2 external, sb4 width) {
        col.External = external;
        col.Width = width;
        // Data is zero-filled at rows times width bytes, e.g. 3 rows of 8 bytes give 24.
        col.Data.assign(rows * static_cast<std::size_t>(width), 0);
    };

    switch (storage) {
        case Storage::Int64: {
            fixed(SQLT_INT, 8);
            for (std::size_t r = 0; r < rows; ++r) {
                if (col.Ind[r]) continue;
                std::int64_t x;
                try {
                    // Booleans go as 0 or 1 in an 8-byte SQLT_INT.
                    x = t == ftBoolean ? (ValueAsBool(v, at(r)) ? 1 : 0) : ValueAsInt(v, at(r));
                } catch (const DbError& e) {
                    // Conversion errors are rethrown naming the parameter and the 1-based batch
                    // row.
                    ValueError(p, start + r, e.what());
                }
                std::memcpy(col.Data.data() + r * 8, &x, 8);
            }
            return;
        }
        case Storage::Double: {
            fixed(SQLT_FLT, 8);
            for (std::size_t r = 0; r < rows; ++r) {
                if (col.Ind[r]) continue;
                double x;
                try {
                    x = ValueAsDouble(v, at(r));
                } catch (const DbError& e) {
                    ValueError(p, start + r, e.what());
                }
                std::memcpy(col.Data.data() + r * 8, &x, 8);
            }
            return;
        }
        case Storage::DateTime: {
            std::vector<std::int64_t> ticks(rows, 0);
            bool fraction = false;
            for (std::size_t r = 0; r < rows; ++r) {
                if (col.Ind[r]) continue;
                try {
                    ticks[r] = ValueAsTicks(v, at(r));
                } catch (const DbError& e) {
                    ValueError(p, start + r, e.what());
                }
                // One row with a sub-second part moves the whole column to TIMESTAMP, since one
                // bind has one external type for all rows.
                fraction = fraction || TickTimeOfDay(ticks[r]) % kTicksPerSecond != 0;
            }
            // ftTimeStamp always goes as TIMESTAMP, even when every value is whole seconds.
            if (t != ftTimeStamp && !fraction) {
                // Whole seconds travel as Oracle's own 7-byte DATE.
                fixed(SQLT_DAT, 7);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (col.Ind[r]) continue;
                    try {
                        TicksToOraDate(ticks[r], reinterpret_cast<unsigned char*>(col.Data.data() + r * 7));
                    } catch (const DbError& e) {
                        ValueError(p, start + r, e.what());
                    }
                }
                return;
            }
            const OciApi& oci = c_.Oci();
            // Each slot holds a descriptor pointer, so Width is the pointer size.
            fixed(SQLT_TIMESTAMP, static_cast<sb4>(sizeof(void*)));
            col.DescType = OCI_DTYPE_TIMESTAMP;
            col.Descs.assign(rows, nullptr);
            for (std::size_t r = 0; r < rows; ++r) {
                // Descriptors are allocated for null rows too, so every slot holds a valid
                // pointer.
                c_.Check(oci.OCIDescriptorAlloc(c_.Env(), &col.Descs[r], OCI_DTYPE_TIMESTAMP, 0, nullptr));
                std::memcpy(col.Data.data() + r * sizeof(void*), &col.Descs[r], sizeof(void*));
                if (col.Ind[r]) continue;
                const CivilDateTime d = FromTicks(ticks[r]);
                // Years outside 1 to 9999 are rejected before OCI sees them.
                if (d.Year < 1 || d.Year > 9999) ValueError(p, start + r, "the date lies outside the years 1 to 9999");
                // OCI takes the fraction in nanoseconds, so d.Ticks * 100 turns 1234567 into
                // 123456700.
                c_.Check(oci.OCIDateTimeConstruct(c_.Env(), c_.Err(), static_cast<OCIDateTime*>(col.Descs[r]),
                                                  static_cast<sb2>(d.Year), static_cast<ub1>(d.Month),
                                                  static_cast<ub1>(d.Day), static_cast<ub1>(d.Hour),
                                                  static_cast<ub1>(d.Minute), static_cast<ub1>(d.Second),
                                                  static_cast<ub4>(d.Ticks * 100), nullptr, 0));
            }
            return;
        }
        case Storage::Text:
        case Storage::Bytes:
            break;
    }

    // Variable-length values: gather them in the form they are sent in.
    const bool bytes = storage == Storage::Bytes;
    // Decimals and wide strings are sent as their stored bytes; other stored text is converted to
    // the connection's client character set.
    const bool convert = !bytes && !IsDecimal(t) && t != ftWideString;
    // All row values share one arena with end offsets: "ab", null, "xyz" give ends 2, 2, 5, and
    // valueAt slices them back out.
    std::string arena;
    std::vector<std::size_t> ends(rows, 0);
    std::size_t maxLen = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t before = arena.size();
        if (!col.Ind[r]) {
            const std::size_t row = at(r);
            if (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) {
                if (convert) {
                    if (!c_.Codec().ToClient(v.Bytes(row), arena))
                        ValueError(p, start + r,
                                   "the text holds characters that the connection's character set " +
                                       c_.Codec().OracleName() + " cannot represent");
                } else {
                    arena.append(v.Bytes(row));
                }
            } else {
                // Values held as numbers or dates are formatted as text for the field type.
                arena += ValueAsText(v, row, t);
            }
        }
        ends[r] = arena.size();
        maxLen = std::max(maxLen, arena.size() - before);
    }
    auto valueAt = [&](std::size_t r) {
        const std::size_t b = r == 0 ? 0 : ends[r - 1];
        return std::string_view(arena).substr(b, ends[r] - b);
    };

    // A value goes as a LOB when its type says so or the longest row exceeds the VARCHAR2 or RAW
    // limit.
    const bool lob = bytes ? (IsBlobType(t) || maxLen > kMaxRawBind) : (IsMemoType(t) || maxLen > kMaxVarcharBind);
    // Temporary LOBs are made only above kInlineLobLimit; smaller LOB values go by length as LONG
    // or LONG RAW.
    if (lob && maxLen > OracleConnection::kInlineLobLimit) {
        // Large values: one temporary LOB each, written in one piece.
        const OciApi& oci = c_.Oci();
        fixed(bytes ? SQLT_BLOB : SQLT_CLOB, static_cast<sb4>(sizeof(void*)));
        col.DescType = OCI_DTYPE_LOB;
        col.TempLobs = true;
        col.Descs.assign(rows, nullptr);
        for (std::size_t r = 0; r < rows; ++r) {
            c_.Check(oci.OCIDescriptorAlloc(c_.Env(), &col.Descs[r], OCI_DTYPE_LOB, 0, nullptr));
            auto* loc = static_cast<OCILobLocator*>(col.Descs[r]);
            // Null and empty rows still get an empty temporary LOB, so every slot points to a
            // valid locator.
            c_.Check(oci.OCILobCreateTemporary(c_.Svc(), c_.Err(), loc, 0, SQLCS_IMPLICIT,
                                               bytes ? OCI_TEMP_BLOB : OCI_TEMP_CLOB, 0, OCI_DURATION_SESSION));
            std::memcpy(col.Data.data() + r * sizeof(void*), &col.Descs[r], sizeof(void*));
            const std::string_view value = valueAt(r);
            if (col.Ind[r] || value.empty()) continue;
            oraub8 byteAmt = value.size(), charAmt = 0;
            // LOB offsets start at 1; the whole value is written in one piece, with byteAmt as its
            // length.
            c_.Check(oci.OCILobWrite2(c_.Svc(), c_.Err(), loc, &byteAmt, &charAmt, 1,
                                      const_cast<char*>(value.data()), value.size(), OCI_ONE_PIECE, nullptr,
                                      nullptr, 0, SQLCS_IMPLICIT));
        }
        return;
    }
    // Everything else is bound by length: LONG forms for LOB columns
    // (accepted by INSERT and UPDATE up to the LOB's size), VARCHAR2/RAW
    // forms otherwise.
    const ub2 external = bytes ? (lob ? SQLT_LBI : SQLT_BIN) : (lob ? SQLT_LNG : SQLT_CHR);
    // The slot width is the longest value, at least 1 so an all-null or all-empty column still has
    // a width. For "ab" and "xyz" the width is 3 and the lengths are 2 and 3; shorter rows keep
    // zero padding.
    fixed(external, static_cast<sb4>(std::max<std::size_t>(maxLen, 1)));
    if (t == ftWideString) col.Form = SQLCS_NCHAR;
    col.Len.assign(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string_view value = valueAt(r);
        std::memcpy(col.Data.data() + r * static_cast<std::size_t>(col.Width), value.data(), value.size());
        col.Len[r] = static_cast<ub2>(value.size());
    }
}

}  // namespace trovix::db::oracle
