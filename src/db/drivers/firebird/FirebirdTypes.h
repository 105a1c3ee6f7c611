#pragma once
// Firebird message fields: their layout, the field type codes they map to
// (the mapping table is in FirebirdTypes.cpp next to Describe()), and the
// server's date and time encoding.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <firebird/Interface.h>

#include "db/Cursor.h"
#include "db/drivers/firebird/FbApi.h"

namespace trovix::db::firebird {

// Character set ids as messages report them. Every column that declares a
// character set is described in the connection's character set (lc_ctype);
// NONE and OCTETS stay as they are.
constexpr unsigned kCsNone = 0;
constexpr unsigned kCsOctets = 1;
constexpr unsigned kCsUnicodeFss = 3;
constexpr unsigned kCsUtf8 = 4;

// Longest VARCHAR the server accepts, in bytes.
constexpr unsigned kMaxVarcharBytes = 32765;

// One field of a message as the statement describes it.
struct FieldSlot {
    unsigned Type = 0;  // SQL_xxx without the null bit
    int SubType = 0;
    int Scale = 0;
    unsigned Length = 0;  // bytes
    unsigned CharSet = 0;
    unsigned Offset = 0;
    unsigned NullOffset = 0;
    bool Nullable = true;
    std::string Name;  // alias as the result reports it
};

std::vector<FieldSlot> ReadLayout(Firebird::IMessageMetadata* md, Status& st, bool withNames);

// The connection's character set (lc_ctype), in which the server delivers
// and expects all text of declared character sets.
struct Charsets {
    unsigned AttachId = kCsUtf8;
    unsigned AttachBytesPerChar = 4;
    std::string AttachName = "UTF8";

    unsigned BytesPerChar(unsigned cs) const;
    // The name to declare a parameter with; "" for an unknown id.
    std::string Name(unsigned cs) const;
};

// The field description of a result column (field type code, data type,
// size in characters, precision, scale, the server's type text).
ColumnDesc Describe(const FieldSlot& f, const Charsets& cs);
// The type text that declares a parameter of this field's type in an
// EXECUTE BLOCK header; "" when the type cannot be declared there.
std::string DeclareType(const FieldSlot& f, const Charsets& cs);
bool IsTextBlob(const FieldSlot& f);
// A text blob whose characters travel in the connection's character set
// (not NONE or OCTETS).
bool IsCharsetTextBlob(const FieldSlot& f);

inline bool IsNullField(const unsigned char* msg, const FieldSlot& f) {
    short n;
    std::memcpy(&n, msg + f.NullOffset, sizeof n);
    return n != 0;
}
// An INTEGER or BIGINT output field (no scale) of a message; 0 when null.
std::int64_t IntField(const unsigned char* msg, const FieldSlot& f);
// The bytes of a VARCHAR field of a message (its length word, then them).
inline std::string_view VaryingField(const unsigned char* msg, const FieldSlot& f) {
    std::uint16_t len;
    std::memcpy(&len, msg + f.Offset, sizeof len);
    return {reinterpret_cast<const char*>(msg) + f.Offset + 2, len};
}
inline void SetNullField(unsigned char* msg, const FieldSlot& f, bool isNull) {
    const short n = isNull ? -1 : 0;
    std::memcpy(msg + f.NullOffset, &n, sizeof n);
}

// Date-time ticks <-> the server's day number (since 1858-11-17) and time of
// day (units of 100 microseconds). IscFromTicks throws outside years 1..9999.
std::int64_t TicksFromIsc(ISC_DATE date, ISC_TIME time);
void IscFromTicks(std::int64_t ticks, ISC_DATE& date, ISC_TIME& time);

}  // namespace trovix::db::firebird
