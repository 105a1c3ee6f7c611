/*
 * Shapes stored configuration texts into the rows the configuration manager shows, and back again.
 * ManagedAliasOf splits a stored text into its kind, its ODBC flag and the remaining rows.
 * RowsToShow and NewRowsToShow add a kind's default rows and move them to the top through
 * DefaultRowsFirst. FullAliasText turns shown rows back into a saved text, and NextAliasName picks
 * a free name for a new configuration.
 */
#include "dbmanager/ManagerRules.h"

#include <algorithm>

#include "dbmanager/AliasParams.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Text.h"

namespace trovix::store {

std::optional<ManagedAlias> ManagedAliasOf(std::string_view storedText) {
    ParamText text(storedText);
    if (text.Empty()) return std::nullopt;
    ManagedAlias alias;
    alias.Kind = DbKindOf(text);
    if (alias.Kind != kDbKindFirebird && alias.Kind != kDbKindOracle && alias.Kind != kDbKindMsSql)
        return std::nullopt;
    alias.Odbc = text.Value("DriverID") == "ODBC";
    // DB_TYPE and DriverID are carried by Kind and Odbc, so Rows keeps only the other parameters.
    text.Remove("DriverID");
    text.Remove("DB_TYPE");
    ApplyMarsRule(text, alias.Kind, alias.Odbc);
    alias.Rows = std::move(text);
    return alias;
}

std::string NextAliasName(DbKind kind, const std::vector<std::string>& siblings,
                          const std::vector<std::string>& allNames) {
    // Every kind other than MSSQL and Oracle gets the FB prefix.
    const std::string prefix = std::string("db_") +
                               (kind == kDbKindMsSql ? "MSSQL_" : kind == kDbKindOracle ? "ORACLE_" : "FB_");
    long long largest = 0;
    for (const std::string& name : siblings) {
        // The prefix test is case-sensitive, so a sibling "DB_FB_7" is ignored here, while the
        // free-name test below ignores case.
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        long long n = 0;
        // Suffixes must be 1 to 15 digits, which keeps n within long long.
        if (rest.empty() || rest.size() > 15 ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        for (char c : rest) n = n * 10 + (c - '0');
        largest = std::max(largest, n);
    }
    // For example, siblings db_FB_3 and db_FB_10 give db_FB_11; if allNames holds DB_FB_11 in any
    // letter case, the result is db_FB_12.
    for (long long n = largest + 1;; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (std::none_of(allNames.begin(), allNames.end(),
                         [&](const std::string& other) { return IEqualsUtf8(other, name); }))
            return name;
    }
}

void DefaultRowsFirst(ParamText& rows, DbKind kind, bool odbc) {
    const std::vector<std::string_view> defaults = DefaultRows(kind, odbc);
    ParamText ordered;
    // First pass: for each default, in DefaultRows order, the first line with that name.
    for (std::string_view name : defaults) {
        const int at = rows.IndexOfName(name);
        if (at >= 0) ordered.AppendLine(rows.Line(static_cast<std::size_t>(at)));
    }
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        const std::string_view name = rows.NameAt(i);
        const bool isDefault = std::any_of(defaults.begin(), defaults.end(),
                                           [&](std::string_view d) { return IEquals(d, name); });
        // A repeated default name keeps its later lines below the defaults.
        if (!isDefault || rows.IndexOfName(name) != static_cast<int>(i)) ordered.AppendLine(rows.Line(i));
    }
    rows = std::move(ordered);
}

ParamText RowsToShow(const ParamText& cached, DbKind kind, bool odbc) {
    ParamText rows = cached;
    // Defaults missing from the cached text are added with empty values.
    for (std::string_view name : DefaultRows(kind, odbc))
        if (!rows.Has(name)) rows.Append(name, "");
    while (rows.Has("SQLDialect")) rows.Remove("SQLDialect");
    DefaultRowsFirst(rows, kind, odbc);
    return rows;
}

ParamText NewRowsToShow(DbKind kind, bool odbc) {
    ParamText rows;
    if (odbc) {
        // ODBC rows start as the kind's empty default rows; other drivers start from NewAliasRows.
        for (std::string_view name : DefaultRows(kind, true)) rows.Append(name, "");
        ApplyMarsRule(rows, kind, true);
    } else {
        rows = NewAliasRows(kind);
    }
    DefaultRowsFirst(rows, kind, odbc);
    return rows;
}

std::string FullAliasText(DbKind kind, bool odbc, const ParamText& rows) {
    return SavedConfigText(kind, rows, odbc).Text();
}

}  // namespace trovix::store
