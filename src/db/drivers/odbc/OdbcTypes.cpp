/*
 * Turns ODBC's description of one result column into a ColumnDesc and, through the ColumnRead
 * out-parameter, tells the fetch code how to read that column. ColumnDesc carries the name,
 * nullability, native type name, field type, size, precision and scale. ColumnRead carries the C
 * type to ask for, the bytes one bound slot needs, and whether values must be pulled with
 * SQLGetData instead of bound. A single switch on the SQL type decides both results. A zero size
 * on a variable-length type first turns it into its long form.
 */
#include "db/drivers/odbc/OdbcTypes.h"

#include <algorithm>

#include "db/drivers/odbc/OdbcApi.h"
#include "platform/Text.h"

namespace trovix::db::odbc {

namespace {
// MS SQL Server's own types as FreeTDS reports them.
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;
}  // namespace

// Every case of the switch ends in bound, text or binary, so all four fields of read are
// overwritten on each call.
ColumnDesc DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT col, ColumnRead& read) {
    SQLWCHAR name[512];
    SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    Check(SQLDescribeColW(stmt, col, name, 512, &nameLen, &sqlType, &size, &digits, &nullable), SQL_HANDLE_STMT,
          stmt, "Describing result column " + std::to_string(col));
    ColumnDesc d;
    // nameLen counts characters and can exceed the buffer when the name was truncated; the clamp
    // keeps the read inside the 512-unit buffer, one unit short for the terminator.
    d.Name = FromUtf16(reinterpret_cast<const char16_t*>(name), static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLen, 0, 511)));
    d.Nullable = nullable != SQL_NO_NULLS;
    SQLWCHAR typeName[128];
    SQLSMALLINT typeNameLen = 0;
    // This call measures the buffer and the result in bytes: sizeof gives 256, the clamp keeps at
    // most 254, and dividing by 2 yields UTF-16 units, e.g. typeNameLen 16 gives 8 characters. On
    // failure NativeType keeps its default.
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt, col, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLen, nullptr)))
        d.NativeType = FromUtf16(reinterpret_cast<const char16_t*>(typeName),
                                 static_cast<std::size_t>(std::clamp<SQLSMALLINT>(typeNameLen, 0, 254)) / 2);
    SQLLEN isUnsigned = SQL_FALSE;
    // The result is ignored: if the driver cannot tell, isUnsigned stays SQL_FALSE and INTEGER
    // maps as signed.
    SQLColAttributeW(stmt, col, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);

    // Marks a fixed-width value held in a row-array slot of width bytes; Long is cleared so it is
    // never read with SQLGetData.
    const auto bound = [&](ReadKind kind, SQLSMALLINT ctype, SQLLEN width) {
        read.Kind = kind;
        read.CType = ctype;
        read.Width = width;
        read.Long = false;
    };
    const auto text = [&](bool isLong) {
        read.Kind = ReadKind::WText;
        read.CType = SQL_C_WCHAR;
        // Text is read piece by piece when the caller asks, when the driver states no size, or
        // when it exceeds kLongColumn (4000).
        read.Long = isLong || size == 0 || size > kLongColumn;
        // Up to two UTF-16 units per character, and the terminator.
        read.Width = read.Long ? 0 : static_cast<SQLLEN>((2 * size + 1) * 2);
        // A size beyond the signed 32-bit range is reported as 0.
        d.Size = size > 0x7fffffff ? 0 : static_cast<std::int32_t>(size);
    };
    const auto binary = [&](bool isLong) {
        read.Kind = ReadKind::Binary;
        read.CType = SQL_C_BINARY;
        read.Long = isLong || size == 0 || size > kLongColumn;
        // Binary widths are bytes, so size is used directly: VARBINARY(16) gets a 16-byte slot.
        read.Width = read.Long ? 0 : static_cast<SQLLEN>(size);
        d.Size = size > 0x7fffffff ? 0 : static_cast<std::int32_t>(size);
    };
    // A variable-length column of size 0 has no limit: SQL Server's (max)
    // types come so from FreeTDS (and Microsoft's driver) and are long values.
    if (size == 0 && sqlType == SQL_VARCHAR) sqlType = SQL_LONGVARCHAR;
    if (size == 0 && sqlType == SQL_WVARCHAR) sqlType = SQL_WLONGVARCHAR;
    if (size == 0 && sqlType == SQL_VARBINARY) sqlType = SQL_LONGVARBINARY;
    switch (sqlType) {
        case SQL_BIT:
            d.Type = ftBoolean, d.SourceType = DataType::dtBoolean;
            // Every integer kind is fetched as a signed 64-bit value in an 8-byte slot; only the
            // field type differs.
            bound(ReadKind::Int, SQL_C_SBIGINT, 8);
            break;
        case SQL_TINYINT: case SQL_SMALLINT:
            d.Type = ftSmallint, d.SourceType = DataType::dtInt16;
            bound(ReadKind::Int, SQL_C_SBIGINT, 8);
            break;
        case SQL_INTEGER:
            // An unsigned INTEGER can exceed the signed 32-bit range, so it is widened to
            // ftLargeint.
            if (isUnsigned == SQL_TRUE) d.Type = ftLargeint, d.SourceType = DataType::dtInt64;
            else d.Type = ftInteger, d.SourceType = DataType::dtInt32;
            bound(ReadKind::Int, SQL_C_SBIGINT, 8);
            break;
        case SQL_BIGINT:
            d.Type = ftLargeint, d.SourceType = DataType::dtInt64;
            bound(ReadKind::Int, SQL_C_SBIGINT, 8);
            break;
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
            d.Type = ftFloat, d.SourceType = DataType::dtDouble;
            bound(ReadKind::Double, SQL_C_DOUBLE, 8);
            break;
        case SQL_NUMERIC: case SQL_DECIMAL:
            d.Precision = static_cast<std::int32_t>(size);
            d.Scale = digits;
            if (size <= 18) d.Type = ftBCD, d.SourceType = DataType::dtBCD;
            else d.Type = ftFMTBcd, d.SourceType = DataType::dtFmtBCD;
            // Decimals come as text in a slot of max(precision, 40) + 4 bytes: NUMERIC(38,10) gets
            // 44, DECIMAL(60) gets 64.
            bound(ReadKind::DecimalText, SQL_C_CHAR, static_cast<SQLLEN>(std::max<SQLULEN>(size, 40) + 4));
            break;
        case SQL_CHAR: case SQL_WCHAR:
            d.Type = ftFixedChar;
            d.SourceType = sqlType == SQL_WCHAR ? DataType::dtWideString : DataType::dtAnsiString;
            text(false);
            break;
        case SQL_VARCHAR:
            d.Type = ftString, d.SourceType = DataType::dtAnsiString;
            text(false);
            break;
        case SQL_WVARCHAR:
            d.Type = ftWideString, d.SourceType = DataType::dtWideString;
            text(false);
            break;
        case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR:
            d.Type = ftMemo;
            d.SourceType = sqlType == SQL_WLONGVARCHAR ? DataType::dtWideMemo : DataType::dtMemo;
            text(true);
            // Memo columns report size 0, overriding the size that text() copied.
            d.Size = 0;
            break;
        case SQL_BINARY:
            d.Type = ftBytes, d.SourceType = DataType::dtByteString;
            binary(false);
            break;
        case SQL_VARBINARY:
            d.Type = ftVarBytes, d.SourceType = DataType::dtByteString;
            binary(false);
            break;
        case SQL_LONGVARBINARY:
            d.Type = ftBlob, d.SourceType = DataType::dtBlob;
            binary(true);
            d.Size = 0;
            break;
        case SQL_TYPE_DATE: case SQL_DATE:
            d.Type = ftDate, d.SourceType = DataType::dtDate;
            // Dates are fetched into the same timestamp struct as timestamps.
            bound(ReadKind::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
            break;
        case SQL_TYPE_TIME: case SQL_TIME: case kSsTime2:
            d.Type = ftTime, d.SourceType = DataType::dtTime;
            d.Scale = digits;  // digits of the fractions of a second
            // Times come as text in a 40-byte slot, so fractional seconds of any Scale survive;
            // SQL_TIME_STRUCT has no fraction field.
            bound(ReadKind::TimeText, SQL_C_CHAR, 40);
            break;
        case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: {
            // UpperAscii makes the match case-insensitive; an empty NativeType, from a failed
            // attribute call, falls to ftTimeStamp.
            const std::string t = UpperAscii(d.NativeType);
            if (t == "DATETIME" || t == "SMALLDATETIME") d.Type = ftDateTime, d.SourceType = DataType::dtDateTime;
            else d.Type = ftTimeStamp, d.SourceType = DataType::dtTimeStamp;
            d.Scale = digits;  // digits of the fractions of a second
            bound(ReadKind::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
            break;
        }
        case SQL_GUID:
            d.Type = ftGuid, d.SourceType = DataType::dtGUID;
            // Size 38 matches the braced text form; the 82-byte slot holds 41 UTF-16 units.
            d.Size = 38;
            bound(ReadKind::WText, SQL_C_WCHAR, 82);
            break;
        case kSsTimestampOffset:
        default:
            d.Type = ftString, d.SourceType = DataType::dtAnsiString;
            // Timestamps with offset and any unlisted type are read as text, long when size is 0
            // or above kLongColumn.
            text(size == 0 || size > kLongColumn);
            break;
    }
    return d;
}

}  // namespace trovix::db::odbc
