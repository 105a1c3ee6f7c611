#pragma once
// The rules of the configuration manager window that need no display: which
// stored configurations it shows and as which rows, the name of a new
// configuration, the rows shown for a kind and mode, and the full text a
// configuration is saved as.
//
// Thread rules: plain functions; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "dbmanager/AliasParams.h"
#include "platform/ParamText.h"

namespace trovix::store {

// The character sets a Firebird configuration's "CharacterSet" row offers.
inline constexpr const auto& kFirebirdCharsets = kFirebirdCharacterSets;

// A stored configuration as the manager holds it: its kind, whether it
// connects through ODBC, and its rows (the text without "DB_TYPE" and
// "DriverID", with the MARS rule applied).
struct ManagedAlias {
    DbKind Kind = kDbKindUnknown;
    bool Odbc = false;
    ParamText Rows;
};
// nullopt for a text the manager does not show: no lines, or a "DB_TYPE"
// that is not 2, 3 or 4.
std::optional<ManagedAlias> ManagedAliasOf(std::string_view storedText);

// The name of a new configuration under the root of `kind`: "db_" and
// "FB_", "MSSQL_" or "ORACLE_", then one more than the largest number that
// follows that prefix (letter case counts) among `siblings`, or 1. A name
// that some configuration in `allNames` already bears in another letter case
// is passed over by counting on.
std::string NextAliasName(DbKind kind, const std::vector<std::string>& siblings,
                          const std::vector<std::string>& allNames);

// The rows a stored configuration shows: its cached rows, an empty row for
// each default row of the mode that is missing, no "SQLDialect" row, the
// default rows on top in their order.
ParamText RowsToShow(const ParamText& cached, DbKind kind, bool odbc);
// The rows of a configuration shown as new in a mode: ODBC gives the empty
// ODBC default rows (with the MARS rule for MS SQL Server); native mode the
// kind's default rows with its initial values.
ParamText NewRowsToShow(DbKind kind, bool odbc);
// Moves the default rows of the mode to the top, in their order.
void DefaultRowsFirst(ParamText& rows, DbKind kind, bool odbc);

// The full text a configuration is saved as: "DB_TYPE", "DriverID" ("ODBC"
// in ODBC mode), the rows, and for Firebird "SQLDialect=1" when the rows
// have no "SQLDialect".
std::string FullAliasText(DbKind kind, bool odbc, const ParamText& rows);

}  // namespace trovix::store
