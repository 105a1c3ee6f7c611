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
#include "platform/ParamText.h"

namespace trovix::store {

// The character sets a Firebird configuration's "CharacterSet" row offers.
inline constexpr std::array<std::string_view, 50> kFirebirdCharsets = {
    "NONE",     "ASCII",    "UNICODE_FSS", "UTF8",     "UNICODE",   "ISO8859_1", "ISO8859_2", "ISO8859_3",
    "ISO8859_4", "ISO8859_5", "ISO8859_6", "ISO8859_7", "ISO8859_8", "ISO8859_9", "ISO8859_13", "WIN1250",
    "WIN1251",  "WIN1252",  "WIN1253",     "WIN1254",  "WIN1255",   "WIN1256",   "WIN1257",   "WIN1258",
    "DOS437",   "DOS737",   "DOS775",      "DOS850",   "DOS852",    "DOS857",    "DOS858",    "DOS860",
    "DOS861",   "DOS862",   "DOS863",      "DOS864",   "DOS865",    "DOS866",    "DOS869",    "BIG_5",
    "KOI8R",    "KOI8U",    "CYRL",        "KSC_5601", "NEXT",      "SJIS_0208", "EUCJ_0208", "GB_2312",
    "CP943C",   "TIS620"};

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
