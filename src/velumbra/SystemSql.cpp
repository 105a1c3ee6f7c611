/*
 * Gives SystemSql's optional steps their empty defaults and builds the two statements all systems
 * share from Quote and the model's column mapping. It also picks the implementation that matches a
 * System.
 */
#include "velumbra/SystemSql.h"

namespace trovix::velumbra {

std::string SystemSql::Refusal(const Catalogue&) const { return {}; }

std::string SystemSql::TableRefusal(const TableDef&, const Catalogue&) const { return {}; }

std::vector<SetupStep> SystemSql::Setup(const Catalogue&) const { return {}; }

std::string SystemSql::ReplaceTrigger(const TableDef&, const std::vector<std::string>&) const {
    return {};
}

// PrimaryKey must not be empty, since front() is read. The key's Firebird name is mapped to this
// system's name and then quoted, and the table name is quoted the same way.
std::string SystemSql::MaxKey(const TableDef& table) const {
    return "SELECT MAX(" + Quote(ColumnNameOn(table, table.PrimaryKey.front(), Sys())) + ") FROM " +
           Quote(table.Name);
}

std::string SystemSql::ColumnList(const TableDef& table,
                                  const std::vector<std::string>& firebirdNames) const {
    std::string out;
    for (const std::string& n : firebirdNames) {
        if (!out.empty()) out += ", ";
        out += Quote(ColumnNameOn(table, n, Sys()));
    }
    return out;
}

// Any System that is not Oracle or MS SQL Server falls through to the Firebird implementation.
std::unique_ptr<SystemSql> MakeSystemSql(System system) {
    switch (system) {
        case System::Oracle: return MakeOracleSql();
        case System::MsSql: return MakeMsSqlSql();
        case System::Firebird: break;
    }
    return MakeFirebirdSql();
}

}  // namespace trovix::velumbra
