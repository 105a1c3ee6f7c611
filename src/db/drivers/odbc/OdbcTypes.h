#pragma once
// How the ODBC SQL types of a result map to field type codes, and how each
// column is read: bound in row arrays, or piece by piece with SQLGetData
// when its values have no useful bound (long text and binary).
//
// | ODBC SQL type                         | field type            | read as                  |
// |---------------------------------------|-----------------------|--------------------------|
// | SQL_BIT                               | ftBoolean             | SQL_C_SBIGINT            |
// | SQL_TINYINT, SQL_SMALLINT             | ftSmallint            | SQL_C_SBIGINT            |
// | SQL_INTEGER                           | ftInteger             | SQL_C_SBIGINT            |
// | SQL_BIGINT (and unsigned INTEGER)     | ftLargeint            | SQL_C_SBIGINT            |
// | SQL_REAL, SQL_FLOAT, SQL_DOUBLE       | ftFloat               | SQL_C_DOUBLE             |
// | SQL_NUMERIC, SQL_DECIMAL              | ftBCD (<= 18 digits), ftFMTBcd | text, canonical  |
// | SQL_CHAR, SQL_WCHAR                   | ftFixedChar           | SQL_C_WCHAR              |
// | SQL_VARCHAR                           | ftString              | SQL_C_WCHAR              |
// | SQL_WVARCHAR                          | ftWideString          | SQL_C_WCHAR              |
// | SQL_LONGVARCHAR, SQL_WLONGVARCHAR     | ftMemo                | SQLGetData, SQL_C_WCHAR  |
// | SQL_BINARY                            | ftBytes               | SQL_C_BINARY             |
// | SQL_VARBINARY                         | ftVarBytes            | SQL_C_BINARY             |
// | SQL_LONGVARBINARY                     | ftBlob                | SQLGetData, SQL_C_BINARY |
// | SQL_TYPE_DATE                         | ftDate                | SQL_C_TYPE_TIMESTAMP     |
// | SQL_TYPE_TIME, MS SQL time(n)         | ftTime                | text                     |
// | SQL_TYPE_TIMESTAMP "datetime"/"smalldatetime" | ftDateTime    | SQL_C_TYPE_TIMESTAMP     |
// | SQL_TYPE_TIMESTAMP, others            | ftTimeStamp           | SQL_C_TYPE_TIMESTAMP     |
// | SQL_GUID                              | ftGuid                | text                     |
// | anything else                         | ftString              | SQLGetData, SQL_C_WCHAR  |
// Text and binary columns wider than kLongColumn (or of no stated width)
// are read with SQLGetData as well.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>

#include "db/Cursor.h"

namespace trovix::db::odbc {

enum class ReadKind { Int, Double, Timestamp, TimeText, DecimalText, WText, Binary };

struct ColumnRead {
    ReadKind Kind = ReadKind::WText;
    SQLSMALLINT CType = SQL_C_WCHAR;
    bool Long = false;       // read with SQLGetData
    SQLLEN Width = 0;        // bytes of one bound slot
};

constexpr std::size_t kLongColumn = 4000;

// Describes column `col` (1-based) of the statement's result.
ColumnDesc DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT col, ColumnRead& read);

}  // namespace trovix::db::odbc
