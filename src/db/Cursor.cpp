/*
 * Holds a block's column layout and its buffers, decides by bytes when a fetched block is full,
 * and applies type-mapping rules to column descriptions. A driver runs ApplyMapRules once on its
 * descriptions. For each fetch it calls Ready on the block, Begin on a BlockFill, and then Full
 * after every row it adds.
 */
#include "db/Cursor.h"

#include <algorithm>

#include "platform/Text.h"

namespace trovix::db {

// Matching ignores letter case, so the first of two names that differ only in case wins.
int Block::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (IEquals(Columns[i].Name, name)) return static_cast<int>(i);
    return -1;
}

void Block::Reset(const std::vector<ColumnDesc>& columns) {
    Columns = columns;
    Data.clear();
    // The reserve means the emplace loop below never reallocates. Buffers are created in column
    // order, so Data[i] always belongs to Columns[i].
    Data.reserve(columns.size());
    for (const ColumnDesc& c : columns) Data.emplace_back(StorageOf(c.Type));
    rows_ = 0;
}

void Block::ClearRows() {
    for (ColumnBuffer& b : Data) b.Clear();
    rows_ = 0;
}

std::size_t Block::DataBytes() const noexcept {
    std::size_t bytes = 0;
    for (const ColumnBuffer& b : Data) bytes += b.DataBytes();
    return bytes;
}

// A limit of 0 never ends a block. Otherwise, row is the growth since the previous call (0 if the
// bytes shrank). Example: with max 1000 and last 400, now 600 gives row 200, which is not over 400
// left, so the block is not full. Then now 850 gives row 250, which is over the 150 left, so the
// block is full.
bool BlockFill::Full(const Block& block) noexcept {
    if (max_ == 0) return false;
    const std::size_t now = block.DataBytes();
    const std::size_t row = now - std::min(now, last_);
    last_ = now;
    // The right-hand test is reached only when now < max_, so max_ - now cannot wrap around.
    return now >= max_ || row > max_ - now;
}

void Block::Ready(const std::vector<ColumnDesc>& columns) {
    // Checking Data.size() as well keeps Data[i] in range below. Names are compared with case,
    // unlike IndexOf.
    bool same = Columns.size() == columns.size() && Data.size() == columns.size();
    for (std::size_t i = 0; same && i < columns.size(); ++i)
        same = Columns[i].Type == columns[i].Type && Columns[i].Name == columns[i].Name &&
               Data[i].Kind() == StorageOf(columns[i].Type);
    if (same)
        ClearRows();
    else
        Reset(columns);
}

TFieldType FieldTypeOf(DataType type) {
    switch (type) {
        case DataType::dtBoolean: return ftBoolean;
        case DataType::dtInt16: return ftSmallint;
        case DataType::dtInt32: return ftInteger;
        case DataType::dtInt64: return ftLargeint;
        case DataType::dtUInt16: return ftWord;
        case DataType::dtDouble: return ftFloat;
        case DataType::dtCurrency: return ftCurrency;
        case DataType::dtBCD: return ftBCD;
        case DataType::dtFmtBCD: return ftFMTBcd;
        case DataType::dtDate: return ftDate;
        case DataType::dtTime: return ftTime;
        case DataType::dtDateTime: return ftDateTime;
        case DataType::dtTimeStamp: return ftTimeStamp;
        case DataType::dtAnsiString: return ftString;
        case DataType::dtWideString: return ftWideString;
        case DataType::dtMemo: return ftMemo;
        // Both memo data types give the same field type.
        case DataType::dtWideMemo: return ftMemo;
        case DataType::dtBlob: return ftBlob;
        case DataType::dtByteString: return ftBytes;
        case DataType::dtGUID: return ftGuid;
        case DataType::dtUnknown: break;
    }
    return ftUnknown;
}

namespace {
bool Within(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    // A negative bound means no limit on that side. Example: bounds 0 and 4 accept 0 through 4,
    // and -1 and 4 accept any value up to 4.
    return (lo < 0 || v >= lo) && (hi < 0 || v <= hi);
}
}  // namespace

bool RuleFits(const MapRule& rule, const ColumnDesc& column) {
    return rule.Source == column.SourceType && Within(column.Scale, rule.ScaleMin, rule.ScaleMax) &&
           Within(column.Precision, rule.PrecisionMin, rule.PrecisionMax);
}

std::vector<DataType> ApplyMapRules(const std::vector<MapRule>& rules,
                                    std::vector<ColumnDesc>& columns) {
    std::vector<DataType> targets(columns.size(), DataType::dtUnknown);
    // With no rules, the columns stay untouched and every target is dtUnknown.
    if (rules.empty()) return targets;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (const MapRule& r : rules) {
            if (!RuleFits(r, columns[i])) continue;
            targets[i] = r.Target;
            columns[i].SourceType = r.Target;
            columns[i].Type = FieldTypeOf(r.Target);
            // The first fitting rule decides. SourceType and Type are rewritten together, so the
            // field type follows the target.
            break;
        }
    }
    return targets;
}

}  // namespace trovix::db
