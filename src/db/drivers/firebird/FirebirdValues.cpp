/*
 * Converts between Firebird message buffers and column buffers in both directions.
 * FieldReader::Read decodes one field of a fetched row by its FieldSlot type, converting text to
 * UTF-8 and fetching blobs by id through the shared context's attachment and transaction.
 * FieldWriter::Write encodes one parameter value into an input message, scaling numerics,
 * converting text to the connection's character set and creating blobs. Each tests or sets the
 * field's null indicator around the value, and value errors name the parameter and the one-based
 * row.
 */
#include "db/drivers/firebird/FirebirdValues.h"

#include <ibase.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"

namespace trovix::db::firebird {

namespace {
constexpr std::int64_t kTicksPerIscTime = 1000;  // 100 us

// Powers of ten from 10^0 to 10^18, indexed by a column's number of decimals; 10^18 is the largest
// that fits an int64.
const std::int64_t kPow10[] = {1,
                               10,
                               100,
                               1000,
                               10000,
                               100000,
                               1000000,
                               10000000,
                               100000000,
                               1000000000,
                               10000000000LL,
                               100000000000LL,
                               1000000000000LL,
                               10000000000000LL,
                               100000000000000LL,
                               1000000000000000LL,
                               10000000000000000LL,
                               100000000000000000LL,
                               1000000000000000000LL};
}  // namespace

// row is zero-based: it is shown as row + 1 and also passed as the error's failed row, which
// Write's catch checks so that the error is not wrapped twice.
void ThrowValueError(std::string_view param, std::int64_t row, const std::string& what) {
    throw DbError("Parameter \"" + std::string(param) + "\", row " + std::to_string(row + 1) + ": " + what,
                  0, {}, row);
}

// ---------------------------------------------------------------- reading

void FieldReader::AppendText(std::string_view bytes, unsigned charset, ColumnBuffer& out,
                             std::string_view column, std::size_t row) {
    // OCTETS columns, and every column while the codec is inactive, keep their bytes unchanged.
    if (charset == kCsOctets || !ctx_.Codec->Active()) {
        out.AppendBytes(bytes);
        return;
    }
    scratch_.clear();
    if (!ctx_.Codec->Decode(bytes, scratch_))
        throw DbError("Column \"" + std::string(column) + "\", row " + std::to_string(row + 1) +
                      ": the bytes of this value are not valid " + ctx_.Codec->Name() +
                      " text, so they cannot be converted to UTF-8");
    out.AppendBytes(scratch_);
}

// Reads the whole blob with this id into out through the context's attachment and transaction; on
// any failure the blob handle is released before the error is thrown.
void FieldReader::ReadBlob(ISC_QUAD id, std::string& out) {
    Status& st = *ctx_.St;
    Firebird::IBlob* blob = ctx_.Att->openBlob(&st, ctx_.Tra, &id, 0, nullptr);
    st.Check();
    // Over a server every segment read is a round trip: the largest segment
    // Firebird returns. In process a smaller one is cheaper per blob (the
    // buffer grows by a segment, zero-filled, before every read).
    const unsigned segment = ctx_.Remote ? 65535 : 8192;
    out.clear();
    for (;;) {
        const std::size_t used = out.size();
        try {
            // A large blob may not find the memory to grow into: the blob
            // handle goes with the failure.
            out.resize(used + segment);
        } catch (...) {
            blob->release();
            throw;
        }
        unsigned got = 0;
        const int r = blob->getSegment(&st, segment, out.data() + used, &got);
        out.resize(used + got);
        // RESULT_SEGMENT means the buffer held only part of a segment, so like RESULT_OK more may
        // follow; out has just been cut back to the bytes actually received. RESULT_NO_DATA ends
        // the blob, and any other result is an error.
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) continue;
        if (r == Firebird::IStatus::RESULT_NO_DATA) break;
        DbError e = st.Error();
        blob->release();
        throw e;
    }
    // A successful close frees the handle itself; only when close fails is the handle released
    // here.
    blob->close(&st);
    if (st.Failed()) {
        DbError e = st.Error();
        blob->release();
        throw e;
    }
}

// Appends blob bytes already in memory: a text blob (sub type 1) goes through the character set
// conversion, every other sub type is appended as raw bytes.
void FieldReader::AppendInlineBlob(std::string_view bytes, const FieldSlot& blob, ColumnBuffer& out,
                                   std::string_view column, std::size_t row) {
    if (IsTextBlob(blob))
        AppendText(bytes, blob.CharSet, out, column, row);
    else
        out.AppendBytes(bytes);
}

// Appends one field of a fetched message to out; column and row serve only to name the value in
// errors. A set null indicator appends null whatever the type.
void FieldReader::Read(const unsigned char* msg, const FieldSlot& f, ColumnBuffer& out,
                       std::string_view column, std::size_t row) {
    if (IsNullField(msg, f)) {
        out.AppendNull();
        return;
    }
    const unsigned char* p = msg + f.Offset;
    switch (f.Type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            std::int64_t v = 0;
            if (f.Type == SQL_SHORT) {
                std::int16_t x;
                std::memcpy(&x, p, sizeof x);
                v = x;
            } else if (f.Type == SQL_LONG) {
                std::int32_t x;
                std::memcpy(&x, p, sizeof x);
                v = x;
            } else {
                std::memcpy(&v, p, sizeof v);
            }
            // Scaled integers become decimal text, per the mapping table: 12345 at scale -2 is the
            // text 123.45; unscaled ones stay integers.
            if (f.Scale < 0)
                out.AppendBytes(FormatScaled(v, -f.Scale));
            else
                out.AppendInt(v);
            break;
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, sizeof x);
            out.AppendDouble(x);
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, p, sizeof x);
            // A double with a scale is printed with exactly that many decimals, so 1.5 at scale -2
            // gives "1.50".
            if (f.Scale < 0) {
                char buf[400];
                int n = std::snprintf(buf, sizeof buf, "%.*f", -f.Scale, x);
                std::string_view s(buf, static_cast<std::size_t>(std::max(n, 0)));
                // "-0.00" is zero.
                if (s.find_first_of("123456789") == std::string_view::npos && !s.empty() && s[0] == '-')
                    s.remove_prefix(1);
                out.AppendBytes(s);
            } else {
                out.AppendDouble(x);
            }
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_DATE d;
            ISC_TIME t;
            std::memcpy(&d, p, sizeof d);
            std::memcpy(&t, p + sizeof d, sizeof t);
            out.AppendInt(TicksFromIsc(d, t));
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            out.AppendInt(TicksFromIsc(d, 0));
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            // A TIME has no day: its 100-microsecond units are multiplied by 1000, so 12:00
            // (432000000 units) becomes 432000000000 ticks.
            out.AppendInt(static_cast<std::int64_t>(t) * kTicksPerIscTime);
            break;
        }
        case SQL_BOOLEAN:
            out.AppendInt(*p != 0 ? 1 : 0);
            break;
        case SQL_TEXT: {
            std::string_view s(reinterpret_cast<const char*>(p), f.Length);
            if (f.CharSet != kCsOctets) {
                while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            }
            AppendText(s, f.CharSet, out, column, row);
            break;
        }
        case SQL_VARYING:
            AppendText(VaryingField(msg, f), f.CharSet, out, column, row);
            break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            // The blob is read into blob_, a member buffer reused for every blob value, and then
            // converted like inline blob bytes.
            ReadBlob(id, blob_);
            AppendInlineBlob(blob_, f, out, column, row);
            break;
        }
        case SQL_NULL:
            out.AppendNull();
            break;
        default:
            // ARRAY and unrecognised types are refused, naming the server's type text from
            // Describe.
            throw DbError("Column \"" + std::string(column) + "\": values of Firebird type " +
                          Describe(f, *ctx_.Cs).NativeType + " cannot be read");
    }
}

// ---------------------------------------------------------------- writing

namespace {
// Turns a value into an integer with decimals implied places, so 12 at two decimals is 1200, and
// throws a value error when that cannot be done. Date-time storage is used as its integer ticks.
std::int64_t ScaledValue(const ColumnBuffer& v, std::size_t slot, int decimals, std::string_view param,
                         std::int64_t row) {
    switch (v.Kind()) {
        case Storage::Int64:
        case Storage::DateTime: {
            const std::int64_t x = v.Int(slot);
            if (decimals == 0) return x;
            std::int64_t r;
            // Overflow is checked: 10^17 at two decimals would exceed an int64 and is reported
            // rather than wrapped.
            if (__builtin_mul_overflow(x, kPow10[decimals], &r))
                ThrowValueError(param, row, std::to_string(x) + " does not fit the column's numeric range");
            return r;
        }
        case Storage::Double: {
            // Doubles are scaled and then rounded, so 2.5 at two decimals is 250. The bound, just
            // under 2^63, keeps the cast defined, and NaN fails the test as well.
            const double d = std::round(v.Double(slot) * static_cast<double>(kPow10[decimals]));
            if (!(std::fabs(d) < 9.2e18))
                ThrowValueError(param, row, FormatDouble(v.Double(slot)) + " does not fit the column's numeric range");
            return static_cast<std::int64_t>(d);
        }
        case Storage::Text:
        case Storage::Bytes: {
            // Text at zero decimals goes through ValueAsInt, and its error is thrown again with
            // the parameter and row added.
            if (decimals == 0) {
                try {
                    return ValueAsInt(v, slot);
                } catch (const DbError& e) {
                    ThrowValueError(param, row, e.what());
                }
            }
            std::int64_t r = 0;
            // Otherwise the text is parsed straight into the integer at that scale; the error
            // quotes at most 60 characters of it.
            if (!ParseScaled(v.Bytes(slot), decimals, r))
                ThrowValueError(param, row, "'" + std::string(v.Bytes(slot).substr(0, 60)) +
                                                "' is not a valid decimal value for this column");
            return r;
        }
    }
    return 0;
}
}  // namespace

// Returns the bytes to send to a CHAR, VARCHAR or blob target. The view may point into values,
// scratch_ or converted_, so it holds only until the next call on this writer. Values not stored
// as text or bytes are first rendered as text by ValueAsText, using the declared field type.
std::string_view FieldWriter::PrepareBytes(const ColumnBuffer& values, std::size_t slot, TFieldType declared,
                                           const FieldSlot& target, std::string_view param, std::int64_t row) {
    std::string_view bytes;
    if (values.Kind() == Storage::Text || values.Kind() == Storage::Bytes) {
        bytes = values.Bytes(slot);
    } else {
        scratch_ = ValueAsText(values, slot, declared);
        bytes = scratch_;
    }
    // UTF-8 text is converted to the connection's code page; binary values
    // (bytes storage) keep their bytes whatever column they go to, so that a
    // picture copied into a text blob is not mangled.
    const bool textTarget = target.Type == SQL_BLOB ? target.SubType == 1 : true;
    const bool textValue = values.Kind() != Storage::Bytes;
    if (textTarget && textValue && target.CharSet != kCsOctets && ctx_.Codec->Active()) {
        converted_.clear();
        // Encoding fails on a character the connection's character set cannot hold; the message
        // quotes at most 60 bytes of the value.
        if (!ctx_.Codec->Encode(bytes, converted_))
            ThrowValueError(param, row,
                            "the text holds characters that cannot be represented in the connection's "
                            "character set " + ctx_.Codec->Name() + ": '" + std::string(bytes.substr(0, 60)) + "'");
        return converted_;
    }
    return bytes;
}

// The size check is in bytes, but the message gives the limit in characters: with UTF8 at 4 bytes
// per character, a Length of 240 is reported as 60 characters. The value is stored as a 2-byte
// length followed by the bytes, and then the null indicator is cleared.
void FieldWriter::WriteVarying(std::string_view bytes, const FieldSlot& f, unsigned char* msg,
                               std::string_view param, std::int64_t row) {
    if (bytes.size() > f.Length)
        ThrowValueError(param, row,
                        "string right truncation: the value has " + std::to_string(bytes.size()) +
                            " bytes, the column takes at most " +
                            std::to_string(f.Length / ctx_.Cs->BytesPerChar(f.CharSet)) +
                            (f.CharSet == kCsOctets ? " bytes" : " characters"));
    const std::uint16_t len = static_cast<std::uint16_t>(bytes.size());
    std::memcpy(msg + f.Offset, &len, sizeof len);
    if (!bytes.empty()) std::memcpy(msg + f.Offset + 2, bytes.data(), bytes.size());
    SetNullField(msg, f, false);
}

// Creates a blob in the context's transaction, writes bytes to it in segments of at most 65535
// bytes and returns its id for the message. Empty input writes no segment. Errors carry the row,
// and the handle is released before they are thrown.
ISC_QUAD FieldWriter::CreateBlob(std::string_view bytes, std::int64_t row) {
    Status& st = *ctx_.St;
    ISC_QUAD id{};
    Firebird::IBlob* blob = ctx_.Att->createBlob(&st, ctx_.Tra, &id, 0, nullptr);
    st.Check(row);
    // The largest segment: over a server every segment larger than the
    // client's buffer is a round trip of its own.
    constexpr std::size_t kChunk = 65535;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        blob->putSegment(&st, static_cast<unsigned>(n), bytes.data() + at);
        if (st.Failed()) {
            DbError e = st.Error(row);
            blob->release();
            throw e;
        }
    }
    blob->close(&st);
    if (st.Failed()) {
        DbError e = st.Error(row);
        blob->release();
        throw e;
    }
    return id;
}

// Encodes the value at slot into msg by the field's type and then clears its null indicator; a
// null value only sets the indicator. declared is the parameter's field type, used when a non-text
// value has to be rendered as text.
void FieldWriter::Write(const ColumnBuffer& v, std::size_t slot, TFieldType declared, const FieldSlot& f,
                        unsigned char* msg, std::string_view param, std::int64_t row) {
    if (v.IsNull(slot)) {
        SetNullField(msg, f, true);
        return;
    }
    unsigned char* p = msg + f.Offset;
    try {
        switch (f.Type) {
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                // Scaling comes before the range checks, so a NUMERIC(4,2) stored as SMALLINT
                // refuses 400, which becomes 40000.
                const std::int64_t x = ScaledValue(v, slot, f.Scale < 0 ? -f.Scale : 0, param, row);
                if (f.Type == SQL_SHORT) {
                    if (x < std::numeric_limits<std::int16_t>::min() || x > std::numeric_limits<std::int16_t>::max())
                        ThrowValueError(param, row, std::to_string(x) + " is out of the range of a SMALLINT column");
                    const std::int16_t y = static_cast<std::int16_t>(x);
                    std::memcpy(p, &y, sizeof y);
                } else if (f.Type == SQL_LONG) {
                    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
                        ThrowValueError(param, row, std::to_string(x) + " is out of the range of an INTEGER column");
                    const std::int32_t y = static_cast<std::int32_t>(x);
                    std::memcpy(p, &y, sizeof y);
                } else {
                    std::memcpy(p, &x, sizeof x);
                }
                break;
            }
            case SQL_FLOAT: {
                const float x = static_cast<float>(ValueAsDouble(v, slot));
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                const double x = ValueAsDouble(v, slot);
                std::memcpy(p, &x, sizeof x);
                break;
            }
            case SQL_TIMESTAMP:
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIME: {
                ISC_DATE d;
                ISC_TIME t;
                std::int64_t ticks = ValueAsTicks(v, slot);
                // For TIME only the time of day is kept; the date part of the ticks is dropped,
                // and only t is stored below.
                if (f.Type == SQL_TYPE_TIME) ticks = TickTimeOfDay(ticks);
                IscFromTicks(ticks, d, t);
                if (f.Type == SQL_TIMESTAMP) {
                    std::memcpy(p, &d, sizeof d);
                    std::memcpy(p + sizeof d, &t, sizeof t);
                } else if (f.Type == SQL_TYPE_DATE) {
                    std::memcpy(p, &d, sizeof d);
                } else {
                    std::memcpy(p, &t, sizeof t);
                }
                break;
            }
            case SQL_BOOLEAN:
                *p = ValueAsBool(v, slot) ? 1 : 0;
                break;
            case SQL_VARYING:
                WriteVarying(PrepareBytes(v, slot, declared, f, param, row), f, msg, param, row);
                // This returns early because WriteVarying has already cleared the null indicator.
                return;
            case SQL_TEXT: {
                const std::string_view b = PrepareBytes(v, slot, declared, f, param, row);
                if (b.size() > f.Length)
                    ThrowValueError(param, row, "string right truncation: the value has " +
                                                    std::to_string(b.size()) + " bytes, the field " +
                                                    std::to_string(f.Length));
                std::memcpy(p, b.data(), b.size());
                // CHAR is padded to its full length with blanks, or with zero bytes for OCTETS.
                std::memset(p + b.size(), f.CharSet == kCsOctets ? 0 : ' ', f.Length - b.size());
                break;
            }
            case SQL_BLOB: {
                const ISC_QUAD id = CreateBlob(PrepareBytes(v, slot, declared, f, param, row), row);
                std::memcpy(p, &id, sizeof id);
                break;
            }
            // An untyped NULL parameter takes no bytes; only its null indicator is cleared below.
            case SQL_NULL:
                break;
            default:
                ThrowValueError(param, row, "parameters of Firebird type " + Describe(f, *ctx_.Cs).NativeType +
                                                " are not supported");
        }
    } catch (const DbError& e) {
        // Errors that already name a row pass through unchanged. Server errors, which have a
        // native code, are rebuilt with this row. All others get the parameter and row put in
        // front of their text.
        if (e.FailedRow() >= 0) throw;
        if (e.NativeCode() != 0) throw DbError(e.what(), e.NativeCode(), e.SqlState(), row);
        ThrowValueError(param, row, e.what());
    }
    SetNullField(msg, f, false);
}

}  // namespace trovix::db::firebird
