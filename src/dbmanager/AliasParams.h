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

}  // namespace trovix::store
