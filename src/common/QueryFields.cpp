// The field access of the query wrapper (TQueryField over the current row)
// and the type-mapping rules an Oracle query applies.

#include "common/UniversalQuery.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"

namespace trovix {

const std::vector<db::MapRule>& OracleMapRules() {
    using db::MapRule;
    using enum DataType;
    // Source, scale from, scale to, precision from, precision to (-1: any), target.
    // The driver reads NUMBER(10..18) as 64-bit integers; NUMBER(10), the
    // product's integer column there, is the 32-bit integer of the other
    // systems (its values stay 64 bits wide: a value beyond 32 bits is
    // refused by a 32-bit target column, never cut).
    static const std::vector<MapRule> rules = {
        MapRule{dtInt16, 0, 0, 0, -1, dtInt32},
        MapRule{dtInt64, 0, 0, 10, 10, dtInt32},
        MapRule{dtFmtBCD, 0, 0, 0, -1, dtInt32},
        MapRule{dtBCD, 0, 0, 0, -1, dtInt32},
        MapRule{dtBCD, 1, -1, 0, -1, dtDouble},
    };
    return rules;
}

const db::ColumnDesc& TQueryField::Desc() const {
    const TUniversalQuery& q = *query_;
    if (!q.active_) q.ThrowClosed("read a field");
    if (index_ >= q.block_.Columns.size())
        throw QueryUsageError("Query id=" + std::to_string(q.InstanceId()) + ": field index " +
                          std::to_string(index_) + " is out of range");
    return q.block_.Columns[index_];
}

const std::string& TQueryField::Name() const { return Desc().Name; }
TFieldType TQueryField::DataType() const { return Desc().Type; }
std::int32_t TQueryField::Size() const { return Desc().Size; }

const db::ColumnBuffer& TQueryField::Values(std::size_t& row) const {
    const db::ColumnDesc& d = Desc();
    const TUniversalQuery& q = *query_;
    if (q.row_ >= q.block_.Rows() || index_ >= q.block_.Data.size())
        throw db::DbError("Query id=" + std::to_string(q.InstanceId()) + ": field " + d.Name +
                          " has no current row to read (the result is empty or at its end)");
    row = q.row_;
    return q.block_.Data[index_];
}

bool TQueryField::IsNull() const {
    std::size_t row = 0;
    return Values(row).IsNull(row);
}

std::string TQueryField::AsString() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? std::string() : db::ValueAsText(v, row, DataType());
}

std::int32_t TQueryField::AsInteger() const { return static_cast<std::int32_t>(AsLargeInt()); }

std::int64_t TQueryField::AsLargeInt() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0 : db::ValueAsInt(v, row);
}

double TQueryField::AsFloat() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0.0 : db::ValueAsDouble(v, row);
}

std::int64_t TQueryField::AsDateTime() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? 0 : db::ValueAsTicks(v, row);
}

bool TQueryField::AsBoolean() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    return v.IsNull(row) ? false : db::ValueAsBool(v, row);
}

std::string TQueryField::AsBytes() const {
    std::size_t row = 0;
    const db::ColumnBuffer& v = Values(row);
    if (v.IsNull(row)) return {};
    if (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) return std::string(v.Bytes(row));
    return db::ValueAsText(v, row, DataType());
}

}  // namespace trovix
