#pragma once
// The product schema as one table of tables: columns with a neutral kind,
// keys, indexes and the generator that draws a table's keys. Each database
// system renders it in its own SQL (FirebirdSchema, MsSqlSchema,
// OracleSchema); the demo data generator and the tests read it too, so the
// three variants and everything that writes rows agree on one layout.
//
// Names: Firebird/InterBase keeps the product's historic column names (TYPE,
// NUMBER, PRIOR, NAME); Oracle and MS SQL Server, where some of those words
// are reserved, carry the renamed columns (eventtype, number_, rulesprior,
// ...) that the transfer's column-name mapping expects. Generators, Oracle
// sequences and MS SQL counter codes share one name per table so that a
// transfer between systems finds the source's value under the target's name;
// counter codes live in a varchar(16) column, so no name is longer than 16.
//
// Thread rules: constant data built once; any thread.

#include "schema/CatalogueSql.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::velumbra {

// DB kinds as a stored configuration gives them ("DB_TYPE"): 3 Oracle,
// 4 MS SQL Server, every other value Firebird/InterBase.
enum class System { Firebird, Oracle, MsSql };
System SystemOfKind(int dbKind);
int KindOfSystem(System system);
std::string_view SystemName(System system);  // "Firebird/InterBase", "Oracle", "MS SQL Server"

enum class ColumnKind {
    Key,       // 32-bit integer key, NOT NULL
    Integer,   // 32-bit integer
    Smallint,  // 16-bit integer
    Text,      // character text of at most Size characters
    Stamp,     // date and time of day
    Double,    // double precision
    Bytes,     // binary large object
    HexBytes,  // bytes of at most Size bytes; kept as hexadecimal text on Oracle
    Memo,      // long text
};

struct ColumnDef {
    std::string Name;        // Firebird/InterBase name
    ColumnKind Kind = ColumnKind::Integer;
    int Size = 0;            // Text: characters; HexBytes: bytes
    bool NotNull = false;
    std::string MappedName;  // name on Oracle and MS SQL Server when it differs
};

struct IndexDef {
    std::string Name;
    std::vector<std::string> Columns;  // Firebird/InterBase names, key order
    bool Unique = false;
};

struct TableDef {
    std::string Name;
    std::vector<ColumnDef> Columns;
    std::vector<std::string> PrimaryKey;  // Firebird/InterBase names
    std::vector<IndexDef> Indexes;        // besides the primary key
    std::string Generator;                // draws the first key column; empty: keys come with the rows
    std::string Trigger;                  // the BEFORE INSERT trigger that draws it
    // The name starts with an underscore: a quoted identifier everywhere but
    // on MS SQL Server, and so impossible in a dialect 1 Firebird database.
    bool NeedsQuotedName = false;

    std::string PrimaryKeyName() const { return "PK_" + Name; }
    const ColumnDef* FindColumn(std::string_view firebirdName) const;
};

// Every table of the product schema, in creation order.
const std::vector<TableDef>& ProductTables();
const TableDef* FindTable(std::string_view name);

// The column's name on a system.
const std::string& ColumnName(const ColumnDef& column, System system);
// A Firebird/InterBase column name of a table as the system names it.
std::string ColumnNameOn(const TableDef& table, std::string_view firebirdName, System system);

// Longest generator, sequence and counter name (GENIDTAB.Code is varchar(16)).
inline constexpr std::size_t kMaxGeneratorName = 16;

// The counter table of MS SQL Server and the procedure that draws numbers
// from it.
inline constexpr std::string_view kCounterTable = catalogue::kCounterTable;
inline constexpr std::string_view kCounterProcedure = catalogue::kCounterProcedure;
// Oracle keeps the product's tables and indexes in this tablespace.
inline constexpr std::string_view kOracleTablespace = catalogue::kOracleTablespace;

}  // namespace trovix::velumbra
