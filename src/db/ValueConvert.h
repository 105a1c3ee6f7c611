#pragma once
// Conversions of one stored value to another representation: what drivers
// use when a parameter's values are held in another storage than the server
// wants, and what callers use to read a field "as text" or "as integer".
// Every failed conversion throws DbError with the value and the wanted type.

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/ColumnBuffer.h"
#include "db/FieldType.h"

namespace trovix::db {

// Decimal integers, doubles in the shortest form that reads back exactly,
// date-times as FormatTicks gives them (date alone for ftDate, time alone for
// ftTime), Booleans as "True"/"False", text and bytes unchanged.
std::string ValueAsText(const ColumnBuffer& values, std::size_t row, TFieldType type = ftUnknown);
std::int64_t ValueAsInt(const ColumnBuffer& values, std::size_t row);
double ValueAsDouble(const ColumnBuffer& values, std::size_t row);
std::int64_t ValueAsTicks(const ColumnBuffer& values, std::size_t row);
bool ValueAsBool(const ColumnBuffer& values, std::size_t row);

std::string FormatDouble(double value);
// Scaled integer <-> canonical decimal text ("-12.3400" for -123400, scale 4).
std::string FormatScaled(std::int64_t unscaled, int scale);
// Parses a decimal text into an integer scaled by 10^scale; rounds half away
// from zero when the text has more digits; false on bad text or overflow.
bool ParseScaled(std::string_view text, int scale, std::int64_t& unscaled);

// Appends slot `row` of src converted to the storage of dstType (what a
// type-mapping rule that changes a column's storage needs).
void AppendConverted(const ColumnBuffer& src, std::size_t row, TFieldType srcType, ColumnBuffer& dst,
                     TFieldType dstType);

}  // namespace trovix::db
