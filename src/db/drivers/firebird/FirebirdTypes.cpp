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

std::int64_t IntField(const unsigned char* msg, const FieldSlot& f) {
    if (IsNullField(msg, f)) return 0;
    if (f.Type == SQL_LONG) {
        std::int32_t x;
        std::memcpy(&x, msg + f.Offset, sizeof x);
        return x;
    }
    std::int64_t x;
    std::memcpy(&x, msg + f.Offset, sizeof x);
    return x;
}

}  // namespace trovix::db::firebird
