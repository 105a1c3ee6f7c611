#pragma once
// Firebird message fields: their layout, the field type codes they map to,
// and the conversion of single values between message buffers and column
// buffers. The mapping table is in FirebirdTypes.cpp next to Describe().
//
// Thread rules: readers and writers belong to one connection and its thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <firebird/Interface.h>

#include "db/ColumnBuffer.h"
#include "db/Cursor.h"
#include "db/drivers/firebird/FbApi.h"
#include "db/drivers/firebird/FirebirdCharset.h"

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
inline void SetNullField(unsigned char* msg, const FieldSlot& f, bool isNull) {
    const short n = isNull ? -1 : 0;
    std::memcpy(msg + f.NullOffset, &n, sizeof n);
}

// Date-time ticks <-> the server's day number (since 1858-11-17) and time of
// day (units of 100 microseconds). FromTicks throws outside years 1..9999.
std::int64_t TicksFromIsc(ISC_DATE date, ISC_TIME time);
void IscFromTicks(std::int64_t ticks, ISC_DATE& date, ISC_TIME& time);

// Appends slot `row` of src converted to the storage of dstType.
void AppendConverted(const ColumnBuffer& src, std::size_t row, TFieldType srcType,
                     ColumnBuffer& dst, TFieldType dstType);

// What a reader or writer needs of its connection.
struct IoContext {
    Status* St = nullptr;
    Firebird::IAttachment* Att = nullptr;
    Firebird::ITransaction* Tra = nullptr;
    LegacyCodec* Codec = nullptr;
    const Charsets* Cs = nullptr;
};

// Reads fields of fetched rows into column buffers of the field's natural
// storage (StorageOf(Describe(f).Type)); blobs through the blob calls.
class FieldReader {
public:
    explicit FieldReader(IoContext ctx) : ctx_(ctx) {}
    void SetTransaction(Firebird::ITransaction* tra) { ctx_.Tra = tra; }
    // column names the column in error messages; row counts from 0 in the result.
    void Read(const unsigned char* msg, const FieldSlot& f, ColumnBuffer& out,
              std::string_view column, std::size_t row);
    // Appends the bytes of an inline blob (already cut to VARCHAR) as f would
    // deliver them.
    void AppendInlineBlob(std::string_view bytes, const FieldSlot& blob, ColumnBuffer& out,
                          std::string_view column, std::size_t row);
    void ReadBlob(ISC_QUAD id, std::string& out);

private:
    void AppendText(std::string_view bytes, unsigned charset, ColumnBuffer& out,
                    std::string_view column, std::size_t row);

    IoContext ctx_;
    std::string scratch_;
    std::string blob_;
};

// Writes one parameter value from a column buffer slot into a message field,
// converting it from whatever storage it is held in. Blob fields get a blob
// created in the context's transaction. Errors name the parameter and the row
// and carry the row as FailedRow.
class FieldWriter {
public:
    explicit FieldWriter(IoContext ctx) : ctx_(ctx) {}
    void SetTransaction(Firebird::ITransaction* tra) { ctx_.Tra = tra; }
    void Write(const ColumnBuffer& values, std::size_t slot, TFieldType declared,
               const FieldSlot& f, unsigned char* msg, std::string_view param, std::int64_t row);
    // The bytes a blob or text field would receive for this value (converted
    // to the legacy code page for NONE text); valid until the next call.
    std::string_view PrepareBytes(const ColumnBuffer& values, std::size_t slot, TFieldType declared,
                                  const FieldSlot& target, std::string_view param, std::int64_t row);
    void WriteVarying(std::string_view bytes, const FieldSlot& f, unsigned char* msg,
                      std::string_view param, std::int64_t row);
    ISC_QUAD CreateBlob(std::string_view bytes, std::int64_t row);

private:
    IoContext ctx_;
    std::string scratch_;
    std::string converted_;
};

[[noreturn]] void ThrowValueError(std::string_view param, std::int64_t row, const std::string& what);

}  // namespace trovix::db::firebird
