#include "db/drivers/firebird/FirebirdTypes.h"

#include <ibase.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"

namespace trovix::db::firebird {

// How Firebird types map to field type codes. The type is what the statement
// describes (the message type); the connection always uses lc_ctype UTF8.
//
// | Firebird type                               | message type            | TFieldType   | DataType     | column buffer                         |
// |---------------------------------------------|-------------------------|--------------|--------------|---------------------------------------|
// | SMALLINT                                    | SQL_SHORT, scale 0      | ftSmallint   | dtInt16      | Int64                                 |
// | INTEGER                                     | SQL_LONG, scale 0       | ftInteger    | dtInt32      | Int64                                 |
// | BIGINT                                      | SQL_INT64, scale 0      | ftLargeint   | dtInt64      | Int64                                 |
// | NUMERIC/DECIMAL(p,s), scaled integer        | SHORT/LONG/INT64, s > 0 | ftBCD        | dtBCD        | Text, canonical "-123.45" (s digits)  |
// |   (dialect 3 any p; dialect 1 p <= 9)       |   Precision 4/9/18 by storage width (the declared p is not in the message)                 |
// | NUMERIC/DECIMAL(p,s), dialect 1, p > 9      | SQL_DOUBLE, s > 0       | ftBCD        | dtBCD        | Text, the double rounded to s digits  |
// |   (stored as a double)                      |   Precision 15; written back through the server's text-to-double conversion                |
// | FLOAT                                       | SQL_FLOAT               | ftFloat      | dtDouble     | Double (exact widening)               |
// | DOUBLE PRECISION                            | SQL_DOUBLE, scale 0     | ftFloat      | dtDouble     | Double                                |
// | CHAR(n)                                     | SQL_TEXT                | ftFixedChar  | dtAnsiString | Text, trailing blanks removed         |
// | VARCHAR(n)                                  | SQL_VARYING             | ftString     | dtAnsiString | Text                                  |
// | CHAR(n) CHARACTER SET OCTETS                | SQL_TEXT, charset 1     | ftBytes      | dtByteString | Bytes, all n bytes                    |
// | VARCHAR(n) CHARACTER SET OCTETS             | SQL_VARYING, charset 1  | ftVarBytes   | dtByteString | Bytes                                 |
// | DATE (dialect 3)                            | SQL_TYPE_DATE           | ftDate       | dtDate       | DateTime, midnight                    |
// | TIME                                        | SQL_TYPE_TIME           | ftTime       | dtTime       | DateTime, day zero + time             |
// | TIMESTAMP, and DATE of dialect 1            | SQL_TIMESTAMP           | ftTimeStamp  | dtTimeStamp  | DateTime                              |
// | BLOB SUB_TYPE 1 (TEXT)                      | SQL_BLOB, sub type 1    | ftMemo       | dtMemo       | Text                                  |
// | BLOB SUB_TYPE 0 and every other sub type    | SQL_BLOB                | ftBlob       | dtBlob       | Bytes                                 |
// | BOOLEAN                                     | SQL_BOOLEAN             | ftBoolean    | dtBoolean    | Int64, 0 or 1                         |
// | untyped NULL ("SELECT NULL ...")            | SQL_NULL                | ftUnknown    | dtUnknown    | Text, always null                     |
// | ARRAY                                       | SQL_ARRAY               | ftArray      | dtUnknown    | not readable: the cursor refuses it   |
//
// Text sizes are characters (VARCHAR(60) has Size 60 whatever the bytes per
// character of the connection's character set). Text arrives in the
// connection's CharacterSet and is converted to UTF-8 here, the bytes of NONE
// columns included (see FirebirdCharset.h). Time values have the server's
// resolution of 100 microseconds; finer ticks are cut off.

namespace {
const std::int64_t kIscDayZero = -DaysFromCivil(1858, 11, 17);  // 15018
const std::int64_t kFirstDay = DaysFromCivil(1, 1, 1);
const std::int64_t kLastDay = DaysFromCivil(9999, 12, 31);
constexpr std::int64_t kTicksPerIscTime = 1000;  // 100 us

std::string CharsetSuffix(unsigned id, const Charsets& cs) {
    const std::string name = cs.Name(id);
    return name.empty() ? std::string() : " CHARACTER SET " + name;
}

std::string Numeric(int width, int scale, int subType) {
    return std::string(subType == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(width) + "," +
           std::to_string(-scale) + ")";
}

int IntegerWidth(unsigned type) {
    return type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
}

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

std::vector<FieldSlot> ReadLayout(Firebird::IMessageMetadata* md, Status& st, bool withNames) {
    const unsigned n = md->getCount(&st);
    st.Check();
    std::vector<FieldSlot> out(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldSlot& f = out[i];
        f.Type = md->getType(&st, i) & ~1u;
        f.SubType = md->getSubType(&st, i);
        f.Scale = md->getScale(&st, i);
        f.Length = md->getLength(&st, i);
        f.CharSet = md->getCharSet(&st, i);
        f.Offset = md->getOffset(&st, i);
        f.NullOffset = md->getNullOffset(&st, i);
        f.Nullable = md->isNullable(&st, i);
        if (withNames) {
            const char* alias = md->getAlias(&st, i);
            f.Name = alias && *alias ? alias : md->getField(&st, i);
        }
        st.Check();
    }
    return out;
}

unsigned Charsets::BytesPerChar(unsigned id) const {
    if (id == AttachId) return AttachBytesPerChar;
    switch (id) {
        case kCsUtf8: return 4;
        case kCsUnicodeFss: return 3;
        default: return 1;
    }
}

std::string Charsets::Name(unsigned id) const {
    if (id == AttachId) return AttachName;
    switch (id) {
        case kCsNone: return "NONE";
        case kCsOctets: return "OCTETS";
        case kCsUnicodeFss: return "UNICODE_FSS";
        case kCsUtf8: return "UTF8";
        default: return {};
    }
}

bool IsTextBlob(const FieldSlot& f) { return f.Type == SQL_BLOB && f.SubType == 1; }

bool IsCharsetTextBlob(const FieldSlot& f) {
    return IsTextBlob(f) && f.CharSet != kCsNone && f.CharSet != kCsOctets;
}

ColumnDesc Describe(const FieldSlot& f, const Charsets& cs) {
    ColumnDesc c;
    c.Name = f.Name;
    c.Nullable = f.Nullable;
    const auto text = [&](TFieldType t, TFieldType bytes, const char* native) {
        const bool binary = f.CharSet == kCsOctets;
        c.Type = binary ? bytes : t;
        c.SourceType = binary ? DataType::dtByteString : DataType::dtAnsiString;
        c.Size = static_cast<std::int32_t>(f.Length / cs.BytesPerChar(f.CharSet));
        c.NativeType = std::string(native) + "(" + std::to_string(c.Size) + ")";
        if (f.CharSet == kCsOctets || f.CharSet == kCsNone) c.NativeType += CharsetSuffix(f.CharSet, cs);
    };
    switch (f.Type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (f.Scale < 0) {
                c.Type = ftBCD;
                c.SourceType = DataType::dtBCD;
                c.Precision = IntegerWidth(f.Type);
                c.Scale = -f.Scale;
                c.NativeType = Numeric(c.Precision, f.Scale, f.SubType);
            } else if (f.Type == SQL_SHORT) {
                c.Type = ftSmallint;
                c.SourceType = DataType::dtInt16;
                c.NativeType = "SMALLINT";
            } else if (f.Type == SQL_LONG) {
                c.Type = ftInteger;
                c.SourceType = DataType::dtInt32;
                c.NativeType = "INTEGER";
            } else {
                c.Type = ftLargeint;
                c.SourceType = DataType::dtInt64;
                c.NativeType = "BIGINT";
            }
            break;
        case SQL_FLOAT:
            c.Type = ftFloat;
            c.SourceType = DataType::dtDouble;
            c.Precision = 7;
            c.NativeType = "FLOAT";
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            if (f.Scale < 0) {
                c.Type = ftBCD;
                c.SourceType = DataType::dtBCD;
                c.Precision = 15;
                c.Scale = -f.Scale;
                c.NativeType = Numeric(15, f.Scale, f.SubType);
            } else {
                c.Type = ftFloat;
                c.SourceType = DataType::dtDouble;
                c.Precision = 15;
                c.NativeType = "DOUBLE PRECISION";
            }
            break;
        case SQL_TEXT:
            text(ftFixedChar, ftBytes, "CHAR");
            break;
        case SQL_VARYING:
            text(ftString, ftVarBytes, "VARCHAR");
            break;
        case SQL_TYPE_DATE:
            c.Type = ftDate;
            c.SourceType = DataType::dtDate;
            c.NativeType = "DATE";
            break;
        case SQL_TYPE_TIME:
            c.Type = ftTime;
            c.SourceType = DataType::dtTime;
            c.NativeType = "TIME";
            break;
        case SQL_TIMESTAMP:
            c.Type = ftTimeStamp;
            c.SourceType = DataType::dtTimeStamp;
            c.NativeType = "TIMESTAMP";
            break;
        case SQL_BLOB:
            if (f.SubType == 1) {
                c.Type = ftMemo;
                c.SourceType = DataType::dtMemo;
            } else {
                c.Type = ftBlob;
                c.SourceType = DataType::dtBlob;
            }
            c.NativeType = "BLOB SUB_TYPE " + std::to_string(f.SubType);
            if (f.SubType == 1 && f.CharSet == kCsNone) c.NativeType += CharsetSuffix(f.CharSet, cs);
            break;
        case SQL_BOOLEAN:
            c.Type = ftBoolean;
            c.SourceType = DataType::dtBoolean;
            c.NativeType = "BOOLEAN";
            break;
        case SQL_ARRAY:
            c.Type = ftArray;
            c.NativeType = "ARRAY";
            break;
        default:
            c.Type = ftUnknown;
            c.NativeType = f.Type == SQL_NULL ? "NULL" : "TYPE " + std::to_string(f.Type);
            break;
    }
    return c;
}

std::string DeclareType(const FieldSlot& f, const Charsets& charsets) {
    switch (f.Type) {
        case SQL_SHORT:
            return f.Scale < 0 ? Numeric(4, f.Scale, 1) : "SMALLINT";
        case SQL_LONG:
            return f.Scale < 0 ? Numeric(9, f.Scale, 1) : "INTEGER";
        case SQL_INT64:
            return f.Scale < 0 ? Numeric(18, f.Scale, 1) : "BIGINT";
        case SQL_FLOAT:
            return "FLOAT";
        case SQL_DOUBLE:
            return "DOUBLE PRECISION";
        case SQL_TEXT:
        case SQL_VARYING: {
            const std::string cs = CharsetSuffix(f.CharSet, charsets);
            if (cs.empty()) return {};
            const unsigned chars = std::max(1u, f.Length / charsets.BytesPerChar(f.CharSet));
            return "VARCHAR(" + std::to_string(chars) + ")" + cs;
        }
        case SQL_TYPE_DATE:
            return "DATE";
        case SQL_TYPE_TIME:
            return "TIME";
        case SQL_TIMESTAMP:
            return "TIMESTAMP";
        case SQL_BOOLEAN:
            return "BOOLEAN";
        case SQL_BLOB:
            if (f.SubType == 1) {
                const std::string cs = CharsetSuffix(f.CharSet, charsets);
                return cs.empty() ? std::string() : "BLOB SUB_TYPE 1" + cs;
            }
            return "BLOB SUB_TYPE " + std::to_string(f.SubType);
        default:
            return {};
    }
}

std::int64_t TicksFromIsc(ISC_DATE date, ISC_TIME time) {
    return (static_cast<std::int64_t>(date) - kIscDayZero) * kTicksPerDay +
           static_cast<std::int64_t>(time) * kTicksPerIscTime;
}

void IscFromTicks(std::int64_t ticks, ISC_DATE& date, ISC_TIME& time) {
    const std::int64_t day = TickDay(ticks);
    if (day < kFirstDay || day > kLastDay)
        throw DbError("date " + FormatTicks(ticks) + " is outside the years 1 to 9999 that Firebird stores");
    date = static_cast<ISC_DATE>(day + kIscDayZero);
    time = static_cast<ISC_TIME>(TickTimeOfDay(ticks) / kTicksPerIscTime);
}

void AppendConverted(const ColumnBuffer& src, std::size_t row, TFieldType srcType, ColumnBuffer& dst,
                     TFieldType dstType) {
    if (src.IsNull(row)) {
        dst.AppendNull();
        return;
    }
    switch (dst.Kind()) {
        case Storage::Int64:
            dst.AppendInt(dstType == ftBoolean ? (ValueAsBool(src, row) ? 1 : 0) : ValueAsInt(src, row));
            break;
        case Storage::Double:
            dst.AppendDouble(ValueAsDouble(src, row));
            break;
        case Storage::DateTime:
            dst.AppendInt(ValueAsTicks(src, row));
            break;
        case Storage::Text:
        case Storage::Bytes:
            if (src.Kind() == Storage::Text || src.Kind() == Storage::Bytes)
                dst.AppendBytes(src.Bytes(row));
            else
                dst.AppendBytes(ValueAsText(src, row, srcType));
            break;
    }
}

void ThrowValueError(std::string_view param, std::int64_t row, const std::string& what) {
    throw DbError("Parameter \"" + std::string(param) + "\", row " + std::to_string(row + 1) + ": " + what,
                  0, {}, row);
}

// ---------------------------------------------------------------- reading

void FieldReader::AppendText(std::string_view bytes, unsigned charset, ColumnBuffer& out,
                             std::string_view column, std::size_t row) {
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

void FieldReader::ReadBlob(ISC_QUAD id, std::string& out) {
    Status& st = *ctx_.St;
    Firebird::IBlob* blob = ctx_.Att->openBlob(&st, ctx_.Tra, &id, 0, nullptr);
    st.Check();
    constexpr unsigned kSegment = 8192;  // cheaper per blob than large buffers
    out.clear();
    for (;;) {
        const std::size_t used = out.size();
        out.resize(used + kSegment);
        unsigned got = 0;
        const int r = blob->getSegment(&st, kSegment, out.data() + used, &got);
        out.resize(used + got);
        if (r == Firebird::IStatus::RESULT_OK || r == Firebird::IStatus::RESULT_SEGMENT) continue;
        if (r == Firebird::IStatus::RESULT_NO_DATA) break;
        DbError e = st.Error();
        blob->release();
        throw e;
    }
    blob->close(&st);
    if (st.Failed()) {
        DbError e = st.Error();
        blob->release();
        throw e;
    }
}

void FieldReader::AppendInlineBlob(std::string_view bytes, const FieldSlot& blob, ColumnBuffer& out,
                                   std::string_view column, std::size_t row) {
    if (IsTextBlob(blob))
        AppendText(bytes, blob.CharSet, out, column, row);
    else
        out.AppendBytes(bytes);
}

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
        case SQL_VARYING: {
            std::uint16_t len;
            std::memcpy(&len, p, sizeof len);
            AppendText(std::string_view(reinterpret_cast<const char*>(p) + 2, len), f.CharSet, out, column,
                       row);
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            ReadBlob(id, blob_);
            AppendInlineBlob(blob_, f, out, column, row);
            break;
        }
        case SQL_NULL:
            out.AppendNull();
            break;
        default:
            throw DbError("Column \"" + std::string(column) + "\": values of Firebird type " +
                          Describe(f, *ctx_.Cs).NativeType + " cannot be read");
    }
}

// ---------------------------------------------------------------- writing

namespace {
std::int64_t ScaledValue(const ColumnBuffer& v, std::size_t slot, int decimals, std::string_view param,
                         std::int64_t row) {
    switch (v.Kind()) {
        case Storage::Int64:
        case Storage::DateTime: {
            const std::int64_t x = v.Int(slot);
            if (decimals == 0) return x;
            std::int64_t r;
            if (__builtin_mul_overflow(x, kPow10[decimals], &r))
                ThrowValueError(param, row, std::to_string(x) + " does not fit the column's numeric range");
            return r;
        }
        case Storage::Double: {
            const double d = std::round(v.Double(slot) * static_cast<double>(kPow10[decimals]));
            if (!(std::fabs(d) < 9.2e18))
                ThrowValueError(param, row, FormatDouble(v.Double(slot)) + " does not fit the column's numeric range");
            return static_cast<std::int64_t>(d);
        }
        case Storage::Text:
        case Storage::Bytes: {
            if (decimals == 0) {
                try {
                    return ValueAsInt(v, slot);
                } catch (const DbError& e) {
                    ThrowValueError(param, row, e.what());
                }
            }
            std::int64_t r = 0;
            if (!ParseScaled(v.Bytes(slot), decimals, r))
                ThrowValueError(param, row, "'" + std::string(v.Bytes(slot).substr(0, 60)) +
                                                "' is not a valid decimal value for this column");
            return r;
        }
    }
    return 0;
}
}  // namespace

std::string_view FieldWriter::PrepareBytes(const ColumnBuffer& values, std::size_t slot, TFieldType declared,
                                           const FieldSlot& target, std::string_view param, std::int64_t row) {
    std::string_view bytes;
    if (values.Kind() == Storage::Text || values.Kind() == Storage::Bytes) {
        bytes = values.Bytes(slot);
    } else {
        scratch_ = ValueAsText(values, slot, declared);
        bytes = scratch_;
    }
    const bool text = target.Type == SQL_BLOB ? target.SubType == 1 : true;
    if (text && target.CharSet != kCsOctets && ctx_.Codec->Active()) {
        converted_.clear();
        if (!ctx_.Codec->Encode(bytes, converted_))
            ThrowValueError(param, row,
                            "the text holds characters that cannot be represented in the connection's "
                            "character set " + ctx_.Codec->Name() + ": '" + std::string(bytes.substr(0, 60)) + "'");
        return converted_;
    }
    return bytes;
}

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

ISC_QUAD FieldWriter::CreateBlob(std::string_view bytes, std::int64_t row) {
    Status& st = *ctx_.St;
    ISC_QUAD id{};
    Firebird::IBlob* blob = ctx_.Att->createBlob(&st, ctx_.Tra, &id, 0, nullptr);
    st.Check(row);
    constexpr std::size_t kChunk = 32768;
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
                return;
            case SQL_TEXT: {
                const std::string_view b = PrepareBytes(v, slot, declared, f, param, row);
                if (b.size() > f.Length)
                    ThrowValueError(param, row, "string right truncation: the value has " +
                                                    std::to_string(b.size()) + " bytes, the field " +
                                                    std::to_string(f.Length));
                std::memcpy(p, b.data(), b.size());
                std::memset(p + b.size(), f.CharSet == kCsOctets ? 0 : ' ', f.Length - b.size());
                break;
            }
            case SQL_BLOB: {
                const ISC_QUAD id = CreateBlob(PrepareBytes(v, slot, declared, f, param, row), row);
                std::memcpy(p, &id, sizeof id);
                break;
            }
            case SQL_NULL:
                break;
            default:
                ThrowValueError(param, row, "parameters of Firebird type " + Describe(f, *ctx_.Cs).NativeType +
                                                " are not supported");
        }
    } catch (const DbError& e) {
        if (e.FailedRow() >= 0) throw;
        if (e.NativeCode() != 0) throw DbError(e.what(), e.NativeCode(), e.SqlState(), row);
        ThrowValueError(param, row, e.what());
    }
    SetNullField(msg, f, false);
}

}  // namespace trovix::db::firebird
