#pragma once
// Field type codes shared by the data-access layer and the metadata model.
// The numeric values are fixed (0..37, one byte): stored metadata, the
// comparison of source and target and the table report all rely on them.

#include <cstdint>
#include <string_view>

namespace trovix {

enum TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
};

constexpr int kFieldTypeCount = 38;

// "ftString", "ftInteger", ...; "ftUnknown" for a code out of range.
std::string_view FieldTypeName(int code);

// How values of a field type are held in column buffers.
enum class Storage : std::uint8_t {
    Int64,     // integers of every width, Boolean (0/1), auto-increment
    Double,    // float, double, currency
    DateTime,  // date, time, date-time, timestamp: see DateTime.h
    Text,      // UTF-8 text: strings, memos, decimals (canonical "-123.45")
    Bytes,     // binary: blobs, bytes
};

Storage StorageOf(TFieldType type);
bool IsBlobType(TFieldType type);   // ftBlob, ftGraphic, ftTypedBinary, ftOraBlob
bool IsMemoType(TFieldType type);   // ftMemo, ftFmtMemo, ftOraClob

// The platform's data types, as type-mapping rules name them. Drivers report
// the data type they read a column as; the field type follows from it.
enum class DataType : std::uint8_t {
    dtUnknown,
    dtBoolean,
    dtInt16,
    dtInt32,
    dtInt64,
    dtUInt16,
    dtDouble,
    dtCurrency,
    dtBCD,
    dtFmtBCD,
    dtDate,
    dtTime,
    dtDateTime,
    dtTimeStamp,
    dtAnsiString,
    dtWideString,
    dtMemo,
    dtWideMemo,
    dtBlob,
    dtByteString,
    dtGUID,
};

}  // namespace trovix
