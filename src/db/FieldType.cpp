/*
 * Names field type codes, maps each field type to the storage class its column buffers use, and
 * tells blob and memo types apart. The index of kNames is the numeric code itself, so its order
 * must match the enum.
 */
#include "db/FieldType.h"

#include <array>

namespace trovix {

namespace {
constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
    "ftUnknown",    "ftString",    "ftSmallint",    "ftInteger",  "ftWord",
    "ftBoolean",    "ftFloat",     "ftCurrency",    "ftBCD",      "ftDate",
    "ftTime",       "ftDateTime",  "ftBytes",       "ftVarBytes", "ftAutoInc",
    "ftBlob",       "ftMemo",      "ftGraphic",     "ftFmtMemo",  "ftParadoxOle",
    "ftDBaseOle",   "ftTypedBinary", "ftCursor",    "ftFixedChar", "ftWideString",
    "ftLargeint",   "ftADT",       "ftArray",       "ftReference", "ftDataSet",
    "ftOraBlob",    "ftOraClob",   "ftVariant",     "ftInterface", "ftIDispatch",
    "ftGuid",       "ftTimeStamp", "ftFMTBcd",
};
}  // namespace

std::string_view FieldTypeName(int code) {
    // Any code outside 0 to 37 gets the name "ftUnknown".
    if (code < 0 || code >= kFieldTypeCount) return kNames[0];
    return kNames[static_cast<std::size_t>(code)];
}

Storage StorageOf(TFieldType type) {
    switch (type) {
        case ftSmallint: case ftInteger: case ftWord: case ftBoolean:
        case ftAutoInc: case ftLargeint:
            return Storage::Int64;
        case ftFloat: case ftCurrency:
            return Storage::Double;
        case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
            return Storage::DateTime;
        case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic:
        case ftTypedBinary: case ftOraBlob: case ftParadoxOle: case ftDBaseOle:
            return Storage::Bytes;
        // Decimals, GUIDs, strings, memos, ftUnknown and every other code not listed above are
        // held as text.
        default:
            return Storage::Text;
    }
}

bool IsBlobType(TFieldType type) {
    // ftBytes and ftVarBytes use Bytes storage but are not blobs here.
    return type == ftBlob || type == ftGraphic || type == ftTypedBinary || type == ftOraBlob;
}

bool IsMemoType(TFieldType type) {
    return type == ftMemo || type == ftFmtMemo || type == ftOraClob;
}

}  // namespace trovix
