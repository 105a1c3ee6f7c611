#pragma once
// The connection parameter names the store and the manager window know, the
// lists built on them, and the values a new configuration starts with.
//
// Thread rules: plain functions over constant tables; any thread.

#include <array>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "platform/ParamText.h"

namespace trovix::store {

// The driver parameters of the data-access layer plus the store's own
// "DB_TYPE", "DriverID" and "Temporary" live apart; these are the 45 names in
// their fixed order (the index is the name's number).
inline constexpr std::array<std::string_view, 45> kParamNames = {
    // 0-16: every database system
    "Database", "Server", "Port", "User_Name", "Password", "OSAuthent", "Pooled", "MetaDefSchema",
    "MetaDefCatalog", "MetaCurSchema", "MetaCurCatalog", "MetaCaseIns", "RDBMS", "LoginTimeout",
    "CharacterSet", "ExtendedMetadata", "ApplicationName",
    // 17-23: Firebird/InterBase
    "Protocol", "InstanceName", "RoleName", "SQLDialect", "PageSize", "IBAdvanced", "Events",
    // 24-31: Oracle
    "AuthMode", "BooleanFormat", "OracleAdvanced", "NLSLang", "TNSAdmin", "Threaded", "DBMS_ALERT",
    "DBMS_PIPE",
    // 32-39: MS SQL Server, native driver
    "Network", "Address", "MARS", "Workstation", "Language", "Encrypt", "VariantFormat",
    "QueryNotifies",
    // 40-44: ODBC
    "ODBCAdvanced", "ODBCDriver", "DataSource", "DSN", "NumericFormat"};

// The character sets a Firebird configuration or template offers, in
// their order.
inline constexpr std::array<std::string_view, 50> kFirebirdCharacterSets = {
    "NONE",     "ASCII",     "UNICODE_FSS", "UTF8",     "UNICODE",   "ISO8859_1", "ISO8859_2", "ISO8859_3",
    "ISO8859_4", "ISO8859_5", "ISO8859_6",  "ISO8859_7", "ISO8859_8", "ISO8859_9", "ISO8859_13", "WIN1250",
    "WIN1251",  "WIN1252",   "WIN1253",     "WIN1254",  "WIN1255",   "WIN1256",   "WIN1257",   "WIN1258",
    "DOS437",   "DOS737",    "DOS775",      "DOS850",   "DOS852",    "DOS857",    "DOS858",    "DOS860",
    "DOS861",   "DOS862",    "DOS863",      "DOS864",   "DOS865",    "DOS866",    "DOS869",    "BIG_5",
    "KOI8R",    "KOI8U",     "CYRL",        "KSC_5601", "NEXT",      "SJIS_0208", "EUCJ_0208", "GB_2312",
    "CP943C",   "TIS620"};

// DriverIdOf (the DriverID of a kind) lives in common/DbKind.h.

// Extra parameters offered for a configuration of that kind (and mode): the
// common group first, then the group of the kind or of ODBC.
std::vector<std::string_view> OfferedParams(DbKind kind, bool odbc);
// The rows every configuration of that kind (and mode) shows first.
std::vector<std::string_view> DefaultRows(DbKind kind, bool odbc);

// The rows and values a new configuration of that kind starts with, in their
// order; rows without a value are kept as "Name=" lines. The Firebird
// password comes from DefaultPassword(). MS SQL Server rows carry "MARS=Yes".
ParamText NewAliasRows(DbKind kind);

// The full text stored for a configuration from the rows the manager shows:
// "DB_TYPE" and "DriverID" ("ODBC" in ODBC mode, else the kind's) as the
// first two lines (replacing any such rows) and, for Firebird, "SQLDialect=1"
// appended when there is no "SQLDialect" row.
ParamText SavedConfigText(DbKind kind, const ParamText& rows, bool odbc);

}  // namespace trovix::store
