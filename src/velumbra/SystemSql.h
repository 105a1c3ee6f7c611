#pragma once
// The SQL of one database system for the product schema: how it reads its
// catalogue, names its types, and words each DDL statement. One
// implementation per system, each in its own file, holds all of that
// system's schema SQL in one place; the schema builder decides what to run.
//
// Thread rules: stateless objects; any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velumbra/Catalogue.h"
#include "velumbra/SchemaModel.h"

namespace trovix::db {
class Connection;
}

namespace trovix::velumbra {

// A statement the builder runs before the tables (MS SQL Server's counter
// table and its procedure), with what it creates for the log.
struct SetupStep {
    std::string What;  // "table GENIDTAB", "procedure GETIDOBJECT", ...
    std::string Sql;
};

class SystemSql {
public:
    virtual ~SystemSql() = default;
    virtual System Sys() const = 0;

    // Reads what the connected database holds. Throws what the connection
    // throws.
    virtual Catalogue ReadCatalogue(db::Connection& connection) const = 0;
    // Why the schema cannot be built in this database at all; empty when it can.
    virtual std::string Refusal(const Catalogue& catalogue) const;
    // Why one table cannot be created here; empty when it can.
    virtual std::string TableRefusal(const TableDef& table, const Catalogue& catalogue) const;
    // Objects the tables rely on that are still missing.
    virtual std::vector<SetupStep> Setup(const Catalogue& catalogue) const;

    // A table or column name as it must be written in a statement.
    virtual std::string Quote(std::string_view name) const = 0;
    virtual std::string ColumnType(const ColumnDef& column) const = 0;

    virtual std::string CreateTable(const TableDef& table) const = 0;
    virtual std::string AddColumn(const TableDef& table, const ColumnDef& column) const = 0;
    virtual std::string AddPrimaryKey(const TableDef& table) const = 0;
    virtual std::string CreateIndex(const TableDef& table, const IndexDef& index) const = 0;
    // Statements that create the table's generator (sequence, counter) so
    // that its next value is lastUsed + 1.
    virtual std::vector<std::string> CreateGenerator(const TableDef& table,
                                                     std::int64_t lastUsed) const = 0;
    // The trigger that draws the table's key; insertColumns are the table's
    // insertable columns as the catalogue lists them (the trigger of MS SQL
    // Server inserts the rows itself and must name every one of them).
    virtual std::string CreateTrigger(const TableDef& table,
                                      const std::vector<std::string>& insertColumns) const = 0;
    // The same trigger rewritten in place, when the table gained columns;
    // empty when the system's trigger does not depend on the column list.
    virtual std::string ReplaceTrigger(const TableDef& table,
                                       const std::vector<std::string>& insertColumns) const;

    // Moves a generator (sequence, counter) so that its next value is
    // lastUsed + 1.
    virtual std::vector<std::string> SetGenerator(const TableDef& table,
                                                  std::int64_t lastUsed) const = 0;

    // Largest key of a table (null when it is empty).
    std::string MaxKey(const TableDef& table) const;
    // Index names are unique per table (MS SQL Server) or per database.
    virtual bool IndexNamesPerTable() const { return false; }

    // Column names of a list on this system, quoted and joined by ", ".
    std::string ColumnList(const TableDef& table, const std::vector<std::string>& firebirdNames) const;
};

std::unique_ptr<SystemSql> MakeSystemSql(System system);
std::unique_ptr<SystemSql> MakeFirebirdSql();
std::unique_ptr<SystemSql> MakeOracleSql();
std::unique_ptr<SystemSql> MakeMsSqlSql();

}  // namespace trovix::velumbra
