#pragma once
// What a database already holds of the product schema: its tables with
// their columns, primary keys, indexes, generators (sequences, counters),
// triggers and procedures, read from the system's catalogue in a handful of
// queries. The schema builder looks every object up here before creating it,
// which makes a second run a run that creates nothing.
//
// Names are compared exactly on Firebird/InterBase and Oracle (unquoted
// names are stored in upper case there, quoted ones as written) and without
// regard to letter case on MS SQL Server, whose product databases use a
// case-insensitive collation.
//
// Thread rules: plain data; one thread at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix::db {
class Connection;

}

namespace trovix::velumbra {

class Catalogue {
public:
    explicit Catalogue(bool caseInsensitive = false) : ci_(caseInsensitive) {}

    void AddTable(std::string_view table);
    // A column the product may insert into (insertable = false for identity,
    // computed and row-version columns).
    void AddColumn(std::string_view table, std::string_view column, bool insertable = true);
    void AddPrimaryKey(std::string_view table);
    void AddIndex(std::string_view table, std::string_view index);
    void AddGenerator(std::string_view name);
    void AddTrigger(std::string_view name);
    void AddProcedure(std::string_view name);

    bool HasTable(std::string_view table) const;
    bool HasColumn(std::string_view table, std::string_view column) const;
    bool HasPrimaryKey(std::string_view table) const;
    // Index names are unique per database on Firebird and per schema on
    // Oracle, per table on MS SQL Server; with perTable false any table's
    // index of that name counts.
    bool HasIndex(std::string_view table, std::string_view index, bool perTable) const;
    bool HasGenerator(std::string_view name) const;
    bool HasTrigger(std::string_view name) const;
    bool HasProcedure(std::string_view name) const;

    // The insertable columns of a table in catalogue order.
    std::vector<std::string> InsertableColumns(std::string_view table) const;
    std::size_t TableCount() const noexcept { return tables_.size(); }

    // Facts of the database that decide what can be created in it.
    int SqlDialect = 3;          // Firebird/InterBase: database dialect
    int ClientDialect = 3;       // Firebird/InterBase: dialect of this connection
    bool HasTablespace = true;   // Oracle: the product's tablespace exists

    // Quoted identifiers work in DDL (Firebird/InterBase: dialect 3 on both
    // sides; always elsewhere).
    bool QuotedNamesWork() const noexcept { return SqlDialect >= 3 && ClientDialect >= 3; }

private:
    std::string Key(std::string_view name) const;

    bool ci_;
    std::set<std::string> tables_;
    std::map<std::string, std::vector<std::pair<std::string, bool>>> columns_;
    std::set<std::string> primaryKeys_;
    std::set<std::pair<std::string, std::string>> indexes_;
    std::set<std::string> indexNames_;
    std::set<std::string> generators_;
    std::set<std::string> triggers_;
    std::set<std::string> procedures_;
};

// Runs a catalogue query and hands every row's cells, as text (null as an
// empty text, trailing blanks of fixed-length names removed), to `row`.
void ForEachRow(db::Connection& connection, std::string_view sql,
                const std::function<void(const std::vector<std::string>&)>& row);

}  // namespace trovix::velumbra
