#pragma once
// Single values between Firebird message buffers and column buffers: reading
// fetched fields (blobs included) and writing parameters from whatever
// storage their values are held in.
//
// Thread rules: readers and writers belong to one connection and its thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <firebird/Interface.h>

#include "db/ColumnBuffer.h"
#include "db/drivers/firebird/FbApi.h"
#include "db/drivers/firebird/FirebirdCharset.h"
#include "db/drivers/firebird/FirebirdTypes.h"

namespace trovix::db::firebird {

// What a reader or writer needs of its connection.
struct IoContext {
    Status* St = nullptr;
    Firebird::IAttachment* Att = nullptr;
    Firebird::ITransaction* Tra = nullptr;
    LegacyCodec* Codec = nullptr;
    const Charsets* Cs = nullptr;
    // Attached through a server: every blob segment read is a round trip.
    bool Remote = false;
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
