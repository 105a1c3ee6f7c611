/*
 * Builds parameter-name lists and the starting rows of a configuration by indexing the fixed
 * kParamNames table. Pick takes listed indices and AddRange takes a closed index range.
 * OfferedParams always adds the common group and then one group, where ODBC mode wins over the
 * kind. NewAliasRows seeds the DefaultRows names with empty values and then sets the kind's
 * defaults. SavedConfigText copies the rows and puts DB_TYPE and DriverID at the top before
 * storage.
 */
#include "dbmanager/AliasParams.h"

#include "dbmanager/ConfigStore.h"
#include "dbmanager/Strings.h"
#include "platform/Settings.h"

namespace trovix::store {

namespace {
// Indices must lie within 0..44; names come out in the order given, and a repeated index is added
// twice.
std::vector<std::string_view> Pick(std::initializer_list<int> indices) {
    std::vector<std::string_view> names;
    for (int i : indices) names.push_back(kParamNames[static_cast<std::size_t>(i)]);
    return names;
}
// Both ends are inclusive, so AddRange(names, 40, 44) adds all five ODBC names.
void AddRange(std::vector<std::string_view>& names, int first, int last) {
    for (int i = first; i <= last; ++i) names.push_back(kParamNames[static_cast<std::size_t>(i)]);
}
}  // namespace

std::vector<std::string_view> OfferedParams(DbKind kind, bool odbc) {
    std::vector<std::string_view> names;
    AddRange(names, 0, 16);
    if (odbc) {
        AddRange(names, 40, 44);
    } else if (kind == kDbKindFirebird) {
        // The Firebird group skips index 20 (SQLDialect); SavedConfigText appends SQLDialect=1
        // itself when no row carries it.
        for (std::string_view n : Pick({17, 18, 19, 21, 22, 23})) names.push_back(n);
    } else if (kind == kDbKindOracle) {
        AddRange(names, 24, 31);
    } else if (kind == kDbKindMsSql) {
        // Any other kind, unknown included, is offered the common group only.
        AddRange(names, 32, 39);
    }
    return names;
}

std::vector<std::string_view> DefaultRows(DbKind kind, bool odbc) {
    if (odbc) return Pick({40, 41});
    // Oracle shows CharacterSet (index 14) where other kinds show Server (index 1): User_Name,
    // Password, Database, CharacterSet.
    if (kind == kDbKindOracle) return Pick({3, 4, 0, 14});
    return Pick({3, 4, 0, 1});
}

ParamText NewAliasRows(DbKind kind) {
    ParamText rows;
    // The empty DefaultRows rows come first and fix the order; the switch below then sets the
    // kind's values by name.
    for (std::string_view name : DefaultRows(kind, false)) rows.Append(name, "");
    switch (kind) {
        case kDbKindFirebird:
            rows.SetKeepEmpty("CharacterSet", strings::kFirebirdCharacterSet);
            rows.SetKeepEmpty("Server", "localhost");
            rows.SetKeepEmpty("User_Name", "sysdba");
            rows.SetKeepEmpty("Password", DefaultPassword());
            break;
        case kDbKindOracle:
            rows.SetKeepEmpty("CharacterSet", strings::kOracleCharacterSet);
            rows.SetKeepEmpty("AuthMode", "Normal");
            break;
        case kDbKindMsSql:
            // MS SQL gets only MARS=Yes here, through the same rule GetAliasParams applies to
            // stored texts.
            ApplyMarsRule(rows, kDbKindMsSql, false);
            break;
        default:
            break;
    }
    return rows;
}

ParamText SavedConfigText(DbKind kind, const ParamText& rows, bool odbc) {
    ParamText text = rows;
    // Both rows are removed before inserting so neither appears twice; DB_TYPE is inserted at 0
    // last, so it becomes line one and DriverID line two.
    text.Remove("DriverID");
    text.Remove("DB_TYPE");
    // In ODBC mode every kind goes through the ODBC driver.
    text.Insert(0, "DriverID", odbc ? std::string_view("ODBC") : DriverIdOf(kind, false));
    text.Insert(0, "DB_TYPE", std::to_string(static_cast<int>(kind)));
    if (kind == kDbKindFirebird && !text.Has("SQLDialect")) text.Append("SQLDialect", "1");
    return text;
}

}  // namespace trovix::store
