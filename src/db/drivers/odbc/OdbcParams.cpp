/*
 * Turns statement parameters into ODBC binding plans and column-wise arrays for SQLBindParameter.
 * PlanParam chooses the C and SQL types from the parameter's own type, falling back to the target
 * column's description and then to the storage kind of its values. Fill converts rows [first,
 * first + rows) of every parameter into fixed-width slots with length or null indicators; on the
 * way it may widen a plan's size or scale, or switch early dates to text. Bind and BindRows then
 * hand those slots to a statement, so Fill must run first, and the arrays must stay alive until
 * the driver reads them at execution.
 */
#include "db/drivers/odbc/OdbcParams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/odbc/OdbcApi.h"

namespace trovix::db::odbc {

namespace {

// A national target column forces UTF-16 text even when rules.WideText is off.
bool IsNational(const ColumnDesc* t) {
    return t && (t->SourceType == DataType::dtWideString || t->SourceType == DataType::dtWideMemo);
}

// Gives the type used when neither the parameter nor the target column declares one. Text falls
// through to ftString.
TFieldType TypeOfStorage(Storage s) {
    switch (s) {
        case Storage::Int64: return ftLargeint;
        case Storage::Double: return ftFloat;
        case Storage::DateTime: return ftTimeStamp;
        case Storage::Bytes: return ftBlob;
        case Storage::Text: break;
    }
    return ftString;
}

// Ticks are in 100 ns units, seven digits per second. This keeps the first `digits` of those seven
// by zeroing the rest. For example, 1234567 with 3 digits uses step 10000 and gives 1230000; 7 or
// more digits leaves the value whole, and 0 drops the whole fraction.
std::int64_t CutFraction(std::int64_t ticksOfSecond, int digits) {
    std::int64_t step = 1;
    for (int i = digits; i < 7; ++i) step *= 10;
    return ticksOfSecond - ticksOfSecond % step;
}

// ISO text of a date ('YYYY-MM-DD') or timestamp ('YYYY-MM-DDTHH:MM:SS'
// and `digits` digits of a second's fraction).
std::string IsoText(const CivilDateTime& c, bool date, int digits) {
    char buf[48];
    if (date) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                  c.Second);
    std::string s = buf;
    if (digits > 0) {
        // The format yields the point and seven digits, and the append keeps the point plus at
        // most seven of them. For example, ticks 1234567 with 3 digits prints ".1230000" and
        // appends ".123".
        std::snprintf(buf, sizeof buf, ".%07lld", static_cast<long long>(CutFraction(c.Ticks, digits)));
        s.append(buf, 1 + static_cast<std::size_t>(std::min(digits, 7)));
    }
    return s;
}

}  // namespace

// Accepts "12", "+3", "-.5" and "5.". Rejects an empty text, a lone sign or a lone point, since at
// least one digit is required; also rejects exponents, spaces and a second point.
bool IsDecimalText(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

ParamPlan PlanParam(const Param& p, const ColumnDesc* target, const PlanRules& rules) {
    ParamPlan plan;
    TFieldType t = p.Type();
    std::int32_t size = p.Size(), precision = p.Precision(), scale = p.Scale();
    // Size, precision and scale are each taken from the target only while the parameter left them
    // at 0, so an explicit 0 on the parameter cannot be told apart from an unset one.
    if (t == ftUnknown && target && target->Type != ftUnknown) {
        t = target->Type;
        if (size == 0) size = target->Size;
        if (precision == 0) precision = target->Precision;
        if (scale == 0) scale = target->Scale;
    }
    // With neither the parameter nor the target giving a type, the storage kind of the values
    // decides, so Int64 values bind as ftLargeint.
    if (t == ftUnknown) t = TypeOfStorage(p.Values().Kind());
    plan.Type = t;
    // Wide text is chosen by the rules, by a national target column, or by a wide-string
    // parameter.
    const bool wide = rules.WideText || IsNational(target) || t == ftWideString;
    switch (t) {
        case ftSmallint:
            // Every integer type is bound from 64-bit C values; only the declared SQL type differs
            // between them.
            plan.Kind = BindKind::Int, plan.CType = SQL_C_SBIGINT, plan.SqlType = SQL_SMALLINT;
            break;
        case ftInteger: case ftWord: case ftAutoInc:
            plan.Kind = BindKind::Int, plan.CType = SQL_C_SBIGINT, plan.SqlType = SQL_INTEGER;
            break;
        case ftLargeint:
            plan.Kind = BindKind::Int, plan.CType = SQL_C_SBIGINT, plan.SqlType = SQL_BIGINT;
            break;
        case ftBoolean:
            plan.Kind = BindKind::Bit, plan.CType = SQL_C_BIT, plan.SqlType = SQL_BIT, plan.ColumnSize = 1;
            break;
        case ftFloat: case ftCurrency:
            // Currency is sent as a double and declared with 15 digits, the same as ftFloat.
            plan.Kind = BindKind::Double, plan.CType = SQL_C_DOUBLE, plan.SqlType = SQL_DOUBLE, plan.ColumnSize = 15;
            break;
        case ftBCD: case ftFMTBcd:
            plan.Kind = BindKind::DecimalText, plan.CType = SQL_C_CHAR, plan.SqlType = SQL_NUMERIC;
            // Precision is clamped to MaxPrecision, and 0 or a negative value declares the
            // maximum; precision 50 with the default rules declares 38. A negative scale becomes
            // 0, and Fill may raise it later.
            plan.ColumnSize = static_cast<SQLULEN>(precision > 0 ? std::min(precision, rules.MaxPrecision) : rules.MaxPrecision);
            plan.Digits = static_cast<SQLSMALLINT>(std::max(scale, 0));
            break;
        case ftDate:
            // The size 10 matches the characters of 'YYYY-MM-DD'.
            plan.Kind = BindKind::Date, plan.CType = SQL_C_TYPE_DATE, plan.SqlType = SQL_TYPE_DATE, plan.ColumnSize = 10;
            plan.EarlyDatesAsText = rules.EarlyDatesAsText;
            break;
        case ftTime:
            // As text: the time structure has no fraction of a second.
            plan.Kind = BindKind::TimeText, plan.CType = SQL_C_CHAR;
            plan.SqlType = rules.TimeAsVarchar ? SQL_VARCHAR : SQL_TYPE_TIME;
            plan.Digits = static_cast<SQLSMALLINT>(rules.FractionDigits);
            // 9 covers 'HH:MM:SS' plus the point, so six fraction digits declare 15.
            plan.ColumnSize = 9 + static_cast<SQLULEN>(rules.FractionDigits);
            break;
        case ftDateTime: case ftTimeStamp:
            plan.Kind = BindKind::Timestamp, plan.CType = SQL_C_TYPE_TIMESTAMP, plan.SqlType = SQL_TYPE_TIMESTAMP;
            plan.Digits = static_cast<SQLSMALLINT>(rules.FractionDigits);
            // 20 covers the 19 characters of a date and time plus the point, so six fraction
            // digits declare 26.
            plan.ColumnSize = 20 + static_cast<SQLULEN>(rules.FractionDigits);
            plan.EarlyDatesAsText = rules.EarlyDatesAsText;
            break;
        case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftParadoxOle: case ftDBaseOle:
            // Large binaries get no column size here; Fill sets it from the largest value of the
            // call.
            plan.Kind = BindKind::Binary, plan.CType = SQL_C_BINARY, plan.SqlType = SQL_LONGVARBINARY;
            break;
        case ftBytes: case ftVarBytes:
            plan.Kind = BindKind::Binary, plan.CType = SQL_C_BINARY, plan.SqlType = SQL_VARBINARY;
            plan.ColumnSize = static_cast<SQLULEN>(std::max(size, 0));
            break;
        case ftMemo: case ftFmtMemo: case ftOraClob:
            plan.Kind = wide ? BindKind::WChar : BindKind::Char;
            plan.CType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
            plan.SqlType = wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
            break;
        case ftFixedChar:
            plan.Kind = wide ? BindKind::WChar : BindKind::Char;
            plan.CType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
            plan.SqlType = wide ? SQL_WCHAR : SQL_CHAR;
            plan.ColumnSize = static_cast<SQLULEN>(std::max(size, 0));
            break;
        default:  // ftString, ftWideString, ftGuid and whatever travels as text
            plan.Kind = wide ? BindKind::WChar : BindKind::Char;
            plan.CType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
            plan.SqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
            // A size of 0 or below leaves ColumnSize at 0, which Fill then derives from the call's
            // values.
            plan.ColumnSize = static_cast<SQLULEN>(std::max(size, 0));
            break;
    }
    return plan;
}

// Estimates one row's share of the bound arrays, with 8 bytes for its indicator. Fixed kinds are
// constants, e.g. 16 for an 8-byte value. Variable kinds count the value's bytes plus a
// terminator, and 24 bytes for storage that still has to be converted to text. A 5-byte text bound
// as WChar counts 2 * 5 + 2 + 8 = 20.
std::size_t BoundBytes(const ParamPlan& plan, const ColumnBuffer& v, std::size_t row) {
    switch (plan.Kind) {
        case BindKind::Int: case BindKind::Double: return 16;
        case BindKind::Bit: return 9;
        case BindKind::Timestamp: return sizeof(SQL_TIMESTAMP_STRUCT) + 8;
        case BindKind::Date: return sizeof(SQL_DATE_STRUCT) + 8;
        case BindKind::TimeText: return 32;
        default: break;
    }
    if (v.IsNull(row)) return 8;
    const std::size_t n = (v.Kind() == Storage::Text || v.Kind() == Storage::Bytes) ? v.Bytes(row).size() : 24;
    return (plan.Kind == BindKind::WChar ? 2 * n + 2 : n + 1) + 8;
}

void ParamArrays::Fill(const std::vector<const Param*>& params, const std::vector<ParamPlan>& plans, std::size_t first,
                       std::size_t rows, int fractionDigits) {
    // Computed once per process: the ticks of the first date that FreeTDS carries exactly.
    static const std::int64_t earliestExact =
        ToTicks(CivilDateTime{kEarliestExactDate[0], kEarliestExactDate[1], kEarliestExactDate[2], 0, 0, 0, 0});
    // Entries from an earlier call are reused. Every field is reassigned below, including Direct,
    // so no pointer is left over from a previous fill.
    arrays_.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        Array& a = arrays_[i];
        a.Plan = plans[i];
        a.Direct = nullptr;
        const ColumnBuffer& v = params[i]->Values();
        // 0 marks a non-null fixed-size value. The text and time branches overwrite it with byte
        // lengths.
        a.Ind.assign(rows, 0);
        for (std::size_t r = 0; r < rows; ++r)
            if (v.IsNull(first + r)) a.Ind[r] = SQL_NULL_DATA;
        // Wraps a conversion error with the parameter's name and the row's index in the whole set,
        // keeping its native code, SQLSTATE and category.
        const auto fail = [&](const DbError& e, std::size_t r) -> DbError {
            return DbError("Parameter " + params[i]->Name() + ", row " + std::to_string(first + r) + ": " + e.what(),
                           e.NativeCode(), e.SqlState(), static_cast<std::int64_t>(first + r), e.Category());
        };
        switch (a.Plan.Kind) {
            case BindKind::Int:
                a.Width = sizeof(std::int64_t);
                if (v.Kind() == Storage::Int64) {
                    // Int64 storage is bound in place from the caller's column at offset `first`,
                    // with no copy. Null rows still carry SQL_NULL_DATA in Ind.
                    a.Direct = reinterpret_cast<const char*>(v.IntData() + first);
                    break;
                }
                a.Data.assign(rows * sizeof(std::int64_t), 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    try {
                        const std::int64_t x = ValueAsInt(v, first + r);
                        std::memcpy(a.Data.data() + r * sizeof x, &x, sizeof x);
                    } catch (const DbError& e) {
                        throw fail(e, r);
                    }
                }
                break;
            case BindKind::Bit:
                // SQL_C_BIT takes one byte per row, 0 or 1.
                a.Width = 1;
                a.Data.assign(rows, 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    try {
                        a.Data[r] = ValueAsBool(v, first + r) ? 1 : 0;
                    } catch (const DbError& e) {
                        throw fail(e, r);
                    }
                }
                break;
            case BindKind::Double:
                a.Width = sizeof(double);
                if (v.Kind() == Storage::Double) {
                    a.Direct = reinterpret_cast<const char*>(v.DoubleData() + first);
                    break;
                }
                a.Data.assign(rows * sizeof(double), 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    try {
                        const double x = ValueAsDouble(v, first + r);
                        std::memcpy(a.Data.data() + r * sizeof x, &x, sizeof x);
                    } catch (const DbError& e) {
                        throw fail(e, r);
                    }
                }
                break;
            case BindKind::Timestamp:
            case BindKind::Date: {
                const bool date = a.Plan.Kind == BindKind::Date;
                // All ticks are converted first, so that the choice between date structures and
                // text can see every row of the call.
                std::vector<std::int64_t> ticks(rows, 0);
                bool early = false;
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    try {
                        ticks[r] = ValueAsTicks(v, first + r);
                    } catch (const DbError& e) {
                        throw fail(e, r);
                    }
                    // A single value before kEarliestExactDate marks the whole column as early.
                    early = early || ticks[r] < earliestExact;
                }
                if (early && a.Plan.EarlyDatesAsText) {
                    // The whole call's column goes as text: one parameter has
                    // one type for all rows of an array.
                    const std::size_t width = 32;
                    a.Plan.Kind = BindKind::Char;
                    a.Plan.CType = SQL_C_CHAR;
                    a.Plan.SqlType = SQL_VARCHAR;
                    a.Plan.Digits = 0;
                    // ColumnSize starts at 1 and grows to the longest text produced below.
                    a.Plan.ColumnSize = 1;
                    a.Width = static_cast<SQLLEN>(width);
                    a.Data.assign(rows * width, 0);
                    for (std::size_t r = 0; r < rows; ++r) {
                        if (a.Ind[r] == SQL_NULL_DATA) continue;
                        const std::string s = IsoText(FromTicks(ticks[r]), date, fractionDigits);
                        std::memcpy(a.Data.data() + r * width, s.data(), s.size());
                        // The indicator gives the text's length in bytes.
                        a.Ind[r] = static_cast<SQLLEN>(s.size());
                        a.Plan.ColumnSize = std::max<SQLULEN>(a.Plan.ColumnSize, s.size());
                    }
                    break;
                }
                a.Width = date ? sizeof(SQL_DATE_STRUCT) : sizeof(SQL_TIMESTAMP_STRUCT);
                a.Data.assign(rows * static_cast<std::size_t>(a.Width), 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    const CivilDateTime c = FromTicks(ticks[r]);
                    char* slot = a.Data.data() + r * static_cast<std::size_t>(a.Width);
                    if (date) {
                        SQL_DATE_STRUCT d{static_cast<SQLSMALLINT>(c.Year), static_cast<SQLUSMALLINT>(c.Month),
                                          static_cast<SQLUSMALLINT>(c.Day)};
                        std::memcpy(slot, &d, sizeof d);
                    } else {
                        SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(c.Year), static_cast<SQLUSMALLINT>(c.Month),
                                                static_cast<SQLUSMALLINT>(c.Day), static_cast<SQLUSMALLINT>(c.Hour),
                                                static_cast<SQLUSMALLINT>(c.Minute), static_cast<SQLUSMALLINT>(c.Second),
                                                static_cast<SQLUINTEGER>(CutFraction(c.Ticks, fractionDigits) * 100)};
                        std::memcpy(slot, &ts, sizeof ts);
                    }
                }
                break;
            }
            case BindKind::TimeText: {
                // 24 bytes fit 'HH:MM:SS', the point and seven digits, 16 characters in all.
                a.Width = 24;
                a.Data.assign(rows * 24, 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    std::int64_t t = 0;
                    try {
                        t = ValueAsTicks(v, first + r);
                    } catch (const DbError& e) {
                        throw fail(e, r);
                    }
                    // Only the time of day is kept from the value; its date part is dropped.
                    const CivilDateTime c = FromTicks(TickTimeOfDay(t));
                    std::string s(8, '\0');
                    std::snprintf(s.data(), 9, "%02d:%02d:%02d", c.Hour, c.Minute, c.Second);
                    const std::int64_t frac = CutFraction(c.Ticks, fractionDigits);
                    if (fractionDigits > 0) {
                        char f[16];
                        std::snprintf(f, sizeof f, ".%07lld", static_cast<long long>(frac));
                        // For example, frac 1230000 with 3 digits formats ".1230000" and appends
                        // ".123".
                        s += std::string(f, 1 + static_cast<std::size_t>(fractionDigits));
                    }
                    std::memcpy(a.Data.data() + r * 24, s.data(), s.size());
                    a.Ind[r] = static_cast<SQLLEN>(s.size());
                }
                break;
            }
            case BindKind::Char:
            case BindKind::Binary:
            case BindKind::DecimalText:
            case BindKind::WChar: {
                // Text and Bytes storage is bound from its own bytes. Other kinds are first
                // converted to text in `texts`.
                const bool raw = v.Kind() == Storage::Text || v.Kind() == Storage::Bytes;
                std::vector<std::string> texts;
                std::vector<std::u16string> wides;
                if (!raw) texts.resize(rows);
                if (a.Plan.Kind == BindKind::WChar) wides.resize(rows);
                // Width starts at 1, so a column whose rows are all null still has slots of
                // positive width.
                std::size_t width = 1;
                std::size_t decimals = 0;
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    std::string_view s;
                    if (raw) {
                        s = v.Bytes(first + r);
                    } else {
                        try {
                            // The ftDate hint is passed only when the parameter's type is a date;
                            // otherwise no format type is given.
                            texts[r] = ValueAsText(v, first + r, a.Plan.Type == ftDate ? ftDate : ftUnknown);
                        } catch (const DbError& e) {
                            throw fail(e, r);
                        }
                        s = texts[r];
                    }
                    // A value that is not a decimal text fails with SQLSTATE 22018 and its row
                    // before anything is bound.
                    if (a.Plan.Kind == BindKind::DecimalText && !IsDecimalText(s))
                        throw DbError("Parameter " + params[i]->Name() + ", row " + std::to_string(first + r) +
                                          ": \"" + std::string(s) + "\" is not a decimal number",
                                      0, "22018", static_cast<std::int64_t>(first + r));
                    // Counts the digits after the point: "12.345" gives 3, and the largest count
                    // over all rows is kept.
                    if (a.Plan.Kind == BindKind::DecimalText && s.find('.') != std::string_view::npos)
                        decimals = std::max(decimals, s.size() - s.find('.') - 1);
                    if (a.Plan.Kind == BindKind::WChar) {
                        wides[r] = ToUtf16(s);
                        // The WChar indicator is in bytes, two per UTF-16 code unit.
                        a.Ind[r] = static_cast<SQLLEN>(wides[r].size() * 2);
                    } else {
                        a.Ind[r] = static_cast<SQLLEN>(s.size());
                    }
                    // The slot width is the longest value plus a terminator of 2 bytes (wide) or 1
                    // byte (narrow), so every slot ends in zeros. Narrow values "ab" and "abcd"
                    // give a width of 5.
                    width = std::max(width, static_cast<std::size_t>(a.Ind[r]) + (a.Plan.Kind == BindKind::WChar ? 2 : 1));
                }
                a.Width = static_cast<SQLLEN>(width);
                // The second pass copies each value into its zero-filled slot of the final width.
                a.Data.assign(rows * width, 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    if (a.Ind[r] == SQL_NULL_DATA) continue;
                    char* slot = a.Data.data() + r * width;
                    if (a.Plan.Kind == BindKind::WChar)
                        std::memcpy(slot, wides[r].data(), wides[r].size() * 2);
                    else if (raw)
                        std::memcpy(slot, v.Bytes(first + r).data(), static_cast<std::size_t>(a.Ind[r]));
                    else
                        std::memcpy(slot, texts[r].data(), texts[r].size());
                }
                // A decimal declared without its scale takes the most decimals
                // of the call's values: FreeTDS cuts every value to the scale
                // it declares to the server.
                if (a.Plan.Kind == BindKind::DecimalText && decimals > static_cast<std::size_t>(a.Plan.Digits))
                    a.Plan.Digits = static_cast<SQLSMALLINT>(std::min<std::size_t>(decimals, a.Plan.ColumnSize));
                // Columns declared without a size take the largest value of
                // the call (character count for text).
                if (a.Plan.ColumnSize == 0 || a.Plan.Kind == BindKind::Binary) {
                    const std::size_t chars = a.Plan.Kind == BindKind::WChar ? (width - 2) / 2 : width - 1;
                    if (a.Plan.ColumnSize < chars || a.Plan.ColumnSize == 0)
                        a.Plan.ColumnSize = static_cast<SQLULEN>(std::max<std::size_t>(chars, 1));
                } else if (a.Plan.Kind != BindKind::DecimalText) {
                    const std::size_t chars = a.Plan.Kind == BindKind::WChar ? (width - 2) / 2 : width - 1;
                    a.Plan.ColumnSize = std::max<SQLULEN>(a.Plan.ColumnSize, static_cast<SQLULEN>(chars));
                }
                break;
            }
        }
    }
}

void ParamArrays::BindOne(SQLHSTMT stmt, std::size_t number, std::size_t i, std::size_t row) const {
    const Array& a = arrays_[i];
    // In-place arrays are read from the caller's data with the same per-slot stride as the copied
    // ones.
    const char* base = a.Direct ? a.Direct : a.Data.data();
    // Points at the slot of the requested row, `row` times the width into the array.
    SQLPOINTER data = const_cast<char*>(base + row * static_cast<std::size_t>(a.Width));
    SQLLEN* ind = const_cast<SQLLEN*>(a.Ind.data() + row);
    const SQLRETURN rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, a.Plan.CType,
                                          a.Plan.SqlType, a.Plan.ColumnSize, a.Plan.Digits, data, a.Width, ind);
    // The error is built from the statement's diagnostics and names the parameter's number.
    if (!SQL_SUCCEEDED(rc)) throw MakeError(SQL_HANDLE_STMT, stmt, "Binding parameter " + std::to_string(number));
}

void ParamArrays::Bind(SQLHSTMT stmt, std::size_t from) const {
    // Parameter numbers are 1-based, and each parameter is bound starting at the slot of local row
    // `from`.
    for (std::size_t i = 0; i < arrays_.size(); ++i) BindOne(stmt, i + 1, i, from);
}

void ParamArrays::BindRows(SQLHSTMT stmt, std::size_t from, std::size_t rows) const {
    // From the last parameter down: a driver that grows its binding table
    // to the highest number bound so far then grows it once, not once per
    // parameter.
    const std::size_t k = arrays_.size();
    // With 2 parameters and 3 rows, numbers 6 and 5 bind row 2, then 4 and 3 row 1, then 2 and 1
    // row 0.
    for (std::size_t g = rows; g-- > 0;)
        for (std::size_t i = k; i-- > 0;) BindOne(stmt, g * k + i + 1, i, from + g);
}

}  // namespace trovix::db::odbc
