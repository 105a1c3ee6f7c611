#pragma once
// What the Oracle driver knows of Oracle's types: the client character set
// and the conversion of text to and from UTF-8, how a described column is
// reported (field type code) and fetched (external type and width), and
// Oracle's 7-byte DATE and NUMBER texts.
//
// Field types of Oracle columns:
//   VARCHAR2, ROWID        -> ftString       NVARCHAR2, NCHAR -> ftWideString
//   CHAR                   -> ftFixedChar
//   NUMBER(1..4)           -> ftSmallint     NUMBER(5..9)     -> ftInteger
//   NUMBER(10..18)         -> ftLargeint     NUMBER(p<=18, s>0) -> ftBCD
//   NUMBER, NUMBER(p>18,s) -> ftFMTBcd (exact decimal text)
//   FLOAT, BINARY_FLOAT, BINARY_DOUBLE -> ftFloat
//   DATE -> ftDateTime     TIMESTAMP[ WITH [LOCAL] TIME ZONE] -> ftTimeStamp
//   RAW -> ftVarBytes      BLOB -> ftOraBlob     CLOB, NCLOB -> ftOraClob
//
// Thread rules: a codec belongs to one connection and its thread; the rest
// is plain functions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/Cursor.h"
#include "db/drivers/oracle/OciApi.h"

namespace trovix::db::oracle {

// The client character set of a connection. Single-byte sets (the product's
// CL8MSWIN1251) convert through tables made once; AL32UTF8/UTF8 pass text
// unchanged.
class ClientCodec {
public:
    // Oracle character set name, e.g. "CL8MSWIN1251"; "" means AL32UTF8.
    // Throws DbError for a name this driver cannot convert.
    void Open(std::string_view oracleName);
    const std::string& OracleName() const noexcept { return oracleName_; }
    bool Utf8() const noexcept { return utf8_; }
    // The most bytes one character takes in the client character set.
    unsigned MaxBytesPerChar() const noexcept { return utf8_ ? 4 : 1; }

    // Appends converted text; false when a character has no equivalent.
    bool ToClient(std::string_view utf8, std::string& out) const;
    void FromClient(std::string_view client, std::string& out) const;
    // Whole-text forms that throw DbError naming `what` on failure.
    std::string ToClient(std::string_view utf8, std::string_view what) const;
    std::string FromClient(std::string_view client) const;

private:
    std::string oracleName_;
    bool utf8_ = true;
    std::array<std::string, 256> decode_;        // byte -> UTF-8
    std::unordered_map<char32_t, char> encode_;  // code point -> byte, U+0080 and up
};

// The iconv name of an Oracle character set, "" when the driver has none.
std::string IconvNameOf(std::string_view oracleName);

// How a column is defined for fetching.
enum class FetchKind { Int, Double, NumberText, Text, NText, Raw, Date, Timestamp, Blob, Clob, NClob };

struct DescribedColumn {
    ColumnDesc Desc;
    FetchKind Kind = FetchKind::Text;
    ub2 External = SQLT_CHR;  // the external type the column is defined as
    sb4 Width = 0;            // bytes per row of the define buffer
};

// From the attributes OCI reports for a select-list item. Throws DbError for
// a type the driver cannot read (LONG, LONG RAW, objects).
DescribedColumn DescribeColumn(std::string name, ub2 dataType, ub2 dataSize, ub2 charSize, sb2 precision,
                               sb1 scale, bool nullable, ub1 charsetForm, const ClientCodec& codec);

// Oracle's 7-byte DATE: century+100, year-in-century+100, month, day,
// hour+1, minute+1, second+1. Years 1..9999.
void TicksToOraDate(std::int64_t ticks, unsigned char out[7]);
std::int64_t OraDateToTicks(const unsigned char in[7]);

// NUMBER text as the server writes it with '.' as decimal separator
// (".5", "-.25", "1E+25") in the canonical form of the buffers ("0.5").
std::string CanonicalNumber(std::string_view text);

}  // namespace trovix::db::oracle
