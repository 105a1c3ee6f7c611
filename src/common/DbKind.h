#pragma once
// The DB kind of a connection configuration: the integer value of its
// "DB_TYPE" parameter (stored in configurations as such, so the values
// stay). Wherever an SQL form is chosen by kind, Oracle and MS SQL Server
// have their own and every other value means Firebird/InterBase (the
// transfer layer asks its per-system dialect, transfer/dialect/SqlDialect.h).
//
// This is the one place where the kind is read from "DB_TYPE" and from a
// DriverID, and where a kind is turned back into its DriverID.
//
// DbKind is an enumeration over int rather than an enum class: a journal, a
// configuration text and the trace carry it as the stored number, and kinds
// outside the known ones (any other DB_TYPE) must pass through unchanged; a
// number becomes a kind only through the functions below.

#include <optional>
#include <string_view>

#include "platform/ParamText.h"
#include "platform/Text.h"

namespace trovix {

enum DbKind : int {
    kDbKindUnknown = 0,   // no usable DB_TYPE
    kDbKindFirebird = 2,  // DriverID "IB"
    kDbKindOracle = 3,    // DriverID "ORA"
    kDbKindMsSql = 4,     // DriverID "MSSQL" or "ODBC"
};

// A stored number as a kind, unchanged (also one that names no known kind).
constexpr DbKind DbKindOfNumber(int number) { return static_cast<DbKind>(number); }

// A "DB_TYPE" value read as a decimal integer (not trimmed); nothing when it
// is not one.
inline std::optional<DbKind> ParseDbKind(std::string_view text) {
    int kind = 0;
    if (!ParseInt(text, kind)) return std::nullopt;
    return DbKindOfNumber(kind);
}
// The same with `otherwise` in place of nothing.
inline DbKind DbKindOfText(std::string_view text, DbKind otherwise = kDbKindUnknown) {
    return ParseDbKind(text).value_or(otherwise);
}

// "DB_TYPE" of a parameter list read as a decimal integer; kDbKindUnknown when
// the line is absent or its value is not an integer.
DbKind DbKindOf(const ParamText& params);

// The kind a DriverID stands for, compared without regard to ASCII letter
// case and not trimmed: "IB" Firebird, "ORA" Oracle, "MSSQL" and "ODBC" MS
// SQL Server; kDbKindUnknown for any other.
inline DbKind DbKindOfDriverId(std::string_view driverId) {
    if (IEquals(driverId, "IB")) return kDbKindFirebird;
    if (IEquals(driverId, "ORA")) return kDbKindOracle;
    if (IEquals(driverId, "MSSQL") || IEquals(driverId, "ODBC")) return kDbKindMsSql;
    return kDbKindUnknown;
}

// The DriverID of a kind ("IB", "ORA", "MSSQL"; "ODBC" when odbc is set for
// MS SQL Server); empty for another kind.
inline std::string_view DriverIdOf(DbKind kind, bool odbc) {
    switch (kind) {
        case kDbKindFirebird: return "IB";
        case kDbKindOracle: return "ORA";
        case kDbKindMsSql: return odbc ? "ODBC" : "MSSQL";
        default: return {};
    }
}

// Firebird/InterBase: every kind that is neither Oracle nor MS SQL Server.
inline bool IsFirebirdKind(DbKind kind) { return kind != kDbKindOracle && kind != kDbKindMsSql; }

}  // namespace trovix
