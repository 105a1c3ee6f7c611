#pragma once
// Parameters of ODBC statements: how each one is declared to the driver
// (from the Param's own type, size, precision and scale; where the caller
// declared nothing, from the target column's description; never through
// SQLDescribeParam) and the column-wise arrays it is bound from. Values are
// converted on our side, so a value the column cannot take fails with its
// row before anything reaches the server.

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/Cursor.h"
#include "db/Params.h"

namespace trovix::db::odbc {

enum class BindKind { Int, Bit, Double, Timestamp, Date, TimeText, Char, WChar, Binary, DecimalText };

struct ParamPlan {
    TFieldType Type = ftUnknown;
    BindKind Kind = BindKind::Char;
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLSMALLINT SqlType = SQL_VARCHAR;
    SQLULEN ColumnSize = 0;    // 0: from the values of each call
    SQLSMALLINT Digits = 0;
    // Dates and timestamps of a call with a value before kEarliestExactDate
    // go as ISO text the server converts itself (see PlanRules).
    bool EarlyDatesAsText = false;
    bool VariableLength() const noexcept {
        return Kind == BindKind::Char || Kind == BindKind::WChar || Kind == BindKind::Binary ||
               Kind == BindKind::DecimalText;
    }
};

struct PlanRules {
    int FractionDigits = 6;
    // Text of undeclared national columns (and, where the driver reads
    // narrow text in the process's locale, of every text) goes as UTF-16.
    bool WideText = false;
    // Times go declared as text: MariaDB Connector/ODBC refuses a time text
    // with a fraction of a second for SQL_TYPE_TIME, as ODBC's conversion
    // rules allow it to; the server reads the text itself.
    bool TimeAsVarchar = false;
    // Largest exact decimal precision of the system.
    int MaxPrecision = 38;
    // FreeTDS computes the day number of a date structure from 1600 on and
    // sends earlier dates up to two days off (0001-01-01 as a value the
    // server refuses); as text 'YYYY-MM-DDTHH:MM:SS.fffffff' declared
    // varchar the server converts them exactly into date and datetime2.
    bool EarlyDatesAsText = false;
};

// First date FreeTDS carries exactly in a date structure.
inline constexpr int kEarliestExactDate[3] = {1600, 3, 1};

// target: the description of the column the parameter goes into, or null.
ParamPlan PlanParam(const Param& p, const ColumnDesc* target, const PlanRules& rules);

// Bytes one row of the parameter takes in its bound array.
std::size_t BoundBytes(const ParamPlan& plan, const ColumnBuffer& values, std::size_t row);

// The bound arrays of one server call.
class ParamArrays {
public:
    // Fills rows [first, first + rows) of every parameter; throws DbError
    // with the failing row's index when a value cannot be converted.
    void Fill(const std::vector<const Param*>& params, const std::vector<ParamPlan>& plans, std::size_t first,
              std::size_t rows, int fractionDigits);
    // Binds the arrays from local row `from` on (0 for the whole call).
    void Bind(SQLHSTMT stmt, std::size_t from) const;
    // Binds local rows [from, from + rows) as the parameters of one
    // statement that repeats its row's placeholders `rows` times: row g's
    // parameter i is parameter g * (parameter count) + i + 1, bound to that
    // row's slot of the array (a parameter set size of 1).
    void BindRows(SQLHSTMT stmt, std::size_t from, std::size_t rows) const;

private:
    // Binds parameter `number` to row `row` of array i.
    void BindOne(SQLHSTMT stmt, std::size_t number, std::size_t i, std::size_t row) const;

    struct Array {
        ParamPlan Plan;
        SQLLEN Width = 0;             // bytes of one slot
        std::vector<char> Data;
        std::vector<SQLLEN> Ind;
        const char* Direct = nullptr;  // the caller's own column data, bound in place
    };
    std::vector<Array> arrays_;
};

// Checks a decimal text: optional sign, digits, at most one point.
bool IsDecimalText(std::string_view text);

}  // namespace trovix::db::odbc
