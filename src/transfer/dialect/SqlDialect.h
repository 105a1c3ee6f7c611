#pragma once
// What the run, the switching journal, the scripts and the report send to
// one database system: every statement and literal whose form depends on
// the system is answered here, by one object per system (FirebirdDialect,
// OracleDialect, MsSqlDialect, one file each). MakeDialect picks the object
// for a DB kind; every kind that is neither Oracle nor MS SQL Server is
// served as Firebird/InterBase. A further system is one more dialect file
// and one more line in MakeDialect.
//
// Names are written through QuoteName (common/SqlNames.h) for the system and
// the connection's SQL dialect; a statement builder throws
// std::invalid_argument for a name the system cannot write.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/Cursor.h"
#include "db/Params.h"

namespace trovix {

struct TIndex;

// One statement of setting a generator (sequence, counter) on the target.
struct TGeneratorStep {
    // Built when the step is run, so that a name that cannot be written is
    // reported under this step's label.
    std::function<std::string()> Sql;
    std::string InfoLine;    // told once the statement has gone through
    std::string ErrorLabel;  // the label of a failure
    // A failure is quiet, and the steps after this one run only when it
    // failed or touched no row (an UPDATE followed by its INSERT). A driver
    // that cannot tell the count (negative) is taken to have touched a row.
    bool Probe = false;
    // A failure is neither reported nor marks the table: the step only
    // clears what an interrupted earlier write may have left.
    bool Quiet = false;
    // A failure ends the write: the later steps would give up what the
    // target has without putting anything in its place.
    bool EndsOnFailure = false;
};

class TSqlDialect {
public:
    TSqlDialect(DbKind kind, int sqlDialect) : kind_(kind), sqlDialect_(sqlDialect) {}
    virtual ~TSqlDialect() = default;
    TSqlDialect(const TSqlDialect&) = delete;
    TSqlDialect& operator=(const TSqlDialect&) = delete;

    DbKind Kind() const noexcept { return kind_; }
    int SqlDialect() const noexcept { return sqlDialect_; }
    // Firebird/InterBase (any kind but Oracle and MS SQL Server).
    virtual bool IsFirebird() const noexcept { return false; }

    // --- Names -------------------------------------------------------------
    std::string Quote(std::string_view name) const;
    bool CanExpress(std::string_view name, std::string* why = nullptr) const;
    // A column name in an insert's column list.
    virtual std::string ColumnName(std::string_view name) const { return Quote(name); }

    // The first rows of a table, for the window's preview: at most 1000,
    // on Oracle at most 999 (ROWNUM<1000).
    virtual std::string PreviewSql(std::string_view table) const = 0;

    // --- Switching triggers and indexes -------------------------------------
    // The run (Switching.cpp) and the restore of an interrupted run's journal
    // (SwitchJournal.cpp) both take them from here, so that the two always
    // send the same text for the same object.
    virtual std::string TriggerSwitchSql(const std::string& name, const std::string& table, bool on) const = 0;
    // createSql: the index's stored CREATE text (used where an index is
    // switched off by dropping it).
    virtual std::string IndexSwitchSql(const std::string& name, const std::string& table,
                                       const std::string& createSql, bool on) const = 0;
    // An index is switched off by dropping it and on by its CREATE text,
    // which the journal must therefore keep (and without which it is not
    // switched off at all).
    virtual bool DropsIndexes() const noexcept { return false; }
    // Whether the index of a UNIQUE or FOREIGN KEY constraint can be
    // switched off (Firebird/InterBase refuses: "Cannot deactivate index
    // used by an integrity constraint").
    virtual bool SwitchesConstraintIndexes() const noexcept { return true; }
    // Whether an index of this kind (unique or not, the catalogue's type
    // text) can be switched off and on again without leaving anything else
    // off (see MS SQL Server's clustered and unique indexes).
    virtual bool SwitchesIndex(bool /*unique*/, std::string_view /*indexType*/) const noexcept { return true; }

    // --- Generators, sequences, counters ------------------------------------
    // The statement that reads a generator's current value (one row, one
    // column), and the one tried when it fails (empty: none).
    virtual std::string GeneratorReadSql(std::string_view name) const = 0;
    virtual std::string GeneratorReadFallbackSql(std::string_view) const { return {}; }
    // The text of the failure when the read returned no row or a null
    // (`missing` says which).
    virtual std::string GeneratorNotRead(const std::string& name, const std::string& missing) const;
    // The statements that make the generator continue after `value`, the
    // last value the source handed out.
    virtual std::vector<TGeneratorStep> GeneratorWrite(const std::string& name, std::int64_t value) const = 0;
    // The table that holds the counters: the query that finds it (empty:
    // the system keeps no such table) and the statement that creates it.
    virtual std::string CounterTableExistsSql() const { return {}; }
    virtual std::string CounterTableCreateSql() const { return {}; }
    // The heading of the generators in a table's report.
    virtual const char* GeneratorsHeading() const = 0;

    // --- Foreign keys -------------------------------------------------------
    // The query of the foreign keys the database enforces, one row each:
    // child table, parent table, constraint name (the run orders its tables
    // by them, see TableOrder.h).
    virtual std::string ForeignKeysSql() const = 0;
    // The system checks a foreign key at each row a DELETE removes, not at
    // the statement's end: rows of a table that refer to each other can make
    // its delete fail, whatever they hold.
    virtual bool ChecksEachDeletedRow() const noexcept { return false; }

    // --- Rows of a table that refers to itself ------------------------------
    // The rows of `table` (all its columns, as SELECT * gives them), each
    // after the row it refers to by the key childColumns -> parentColumns
    // (names as the catalogue gives them): first the rows without a
    // reference (a key column null, or referring to themselves), then the
    // rows referring to those, and so on. With `count`, one row with how
    // many rows that gives: fewer than the table holds when some rows lead
    // to no row without a reference (a loop, or a missing row).
    virtual std::string ParentsFirstSql(const std::string& table, const std::vector<std::string>& childColumns,
                                        const std::vector<std::string>& parentColumns, bool count) const = 0;

    // --- Inserting rows -----------------------------------------------------
    // Names joined by "," without blanks, each as ColumnName writes it.
    std::string ColumnList(const std::vector<std::string>& names) const;
    // "INSERT INTO t(" CR LF  names ") values (" CR LF  ":p1,:p2,...)", with
    // the table quoted and the parameters of InsertParamNames.
    std::string InsertStatement(std::string_view table, const std::vector<std::string>& targetNames) const;
    // The parameter name of each target column, in order: "Val_" + the name
    // when the name is a parameter name itself ([A-Za-z0-9_$]+, not taken
    // yet), else "Val_C" + the column's number from 1, made unique in the
    // statement.
    static std::vector<std::string> InsertParamNames(const std::vector<std::string>& targetNames);
    // Declares the parameter of a source column for an insert into this
    // system (see the .cpp).
    void DeclareParam(db::Param& param, const db::ColumnDesc& column, const TSqlDialect& source) const;
    // Rows with a blob are sent one at a time (array DML size 1).
    virtual bool InsertsBlobsRowByRow() const noexcept { return false; }
    // Rows per block of a copy when the options name none.
    virtual std::size_t BlockRows() const noexcept { return 100000; }

    // --- Scripts ------------------------------------------------------------
    // The literal of row `row` of a parameter in a data script.
    std::string ValueLiteral(const db::Param& param, std::size_t row) const;
    // The lines that create a generator and set it to `value`.
    virtual std::vector<std::string> GeneratorScriptLines(const std::string& name, std::int64_t value) const = 0;
    // The lines a script file begins with: the session settings its
    // statements are written for, where the system's script tool starts
    // with others.
    virtual std::vector<std::string> ScriptStartLines() const { return {}; }
    // The line that ends a batch of a script, where the system's script
    // tools need one (a trigger must begin a batch of its own); empty where
    // they do not.
    virtual std::string ScriptBatchEnd() const { return {}; }
    // The line that ends a trigger's definition in a script, where the
    // system's script tools need one after a procedural block (Oracle's
    // "/"); empty when the definition stands alone.
    virtual std::string BlockEndLine() const { return {}; }
    // The lines of a trigger's definition in a script, as the system's
    // script tool takes a procedural block: its source line by line, then
    // BlockEndLine when there is one.
    virtual std::vector<std::string> TriggerScriptLines(std::string_view source) const;
    // True for an index that the table's own key or unique constraint
    // makes: a script run against the tables would make it a second time.
    virtual bool IndexComesWithTable(const TIndex& index) const;

protected:
    // Pieces of ParentsFirstSql over the rows aliased `row`: the row has no
    // reference (a key column null, or it refers to itself); the row refers
    // to another row (every key column set, and not all to its own values);
    // the row's key columns equal those of `parent` (whose columns are named
    // by parentNames, or by the parent columns when empty).
    std::string RootCondition(const std::string& row, const std::vector<std::string>& childColumns,
                              const std::vector<std::string>& parentColumns) const;
    std::string NotSelfCondition(const std::string& row, const std::vector<std::string>& childColumns,
                                 const std::vector<std::string>& parentColumns) const;
    std::string JoinCondition(const std::string& row, const std::vector<std::string>& childColumns,
                              const std::string& parent, const std::vector<std::string>& parentNames) const;

    // A text as an SQL string literal ('...', quotes doubled).
    static std::string StringLiteral(std::string_view text);
    // A name always in double quotes, so that it keeps its exact case.
    std::string QuotedAlways(std::string_view name) const;
    // A boolean parameter's value (held as an integer).
    virtual std::string BooleanLiteral(std::int64_t value) const { return std::to_string(value); }
    // `text` is "YYYY-MM-DD HH:MM:SS.fffffff".
    virtual std::string TimestampLiteral(std::string text) const = 0;
    virtual std::string BytesLiteral(const std::string& hexDigits) const = 0;

private:
    DbKind kind_;
    int sqlDialect_;
};

// The dialect of a DB kind and a connection's SQL dialect.
std::unique_ptr<TSqlDialect> MakeDialect(DbKind kind, int sqlDialect);

// The systems' dialects (one file each), for MakeDialect.
std::unique_ptr<TSqlDialect> MakeFirebirdDialect(DbKind kind, int sqlDialect);
std::unique_ptr<TSqlDialect> MakeOracleDialect(int sqlDialect);
std::unique_ptr<TSqlDialect> MakeMsSqlDialect(int sqlDialect);

}  // namespace trovix
