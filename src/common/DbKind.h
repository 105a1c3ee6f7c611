#pragma once
// The DB kind of a connection configuration: the integer value of its
// "DB_TYPE" parameter. Wherever an SQL form is chosen by kind, Oracle and
// MS SQL Server have their own and every other value means Firebird/InterBase.

#include "platform/ParamText.h"

namespace trovix {

using DbKind = int;

inline constexpr DbKind kDbKindUnknown = 0;   // no usable DB_TYPE
inline constexpr DbKind kDbKindFirebird = 2;  // DriverID "IB"
inline constexpr DbKind kDbKindOracle = 3;    // DriverID "ORA"
inline constexpr DbKind kDbKindMsSql = 4;     // DriverID "MSSQL" or "ODBC"

// "DB_TYPE" of a parameter list read as a decimal integer; kDbKindUnknown when
// the line is absent or its value is not an integer.
DbKind DbKindOf(const ParamText& params);

}  // namespace trovix
