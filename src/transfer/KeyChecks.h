#pragma once
// What the target's foreign keys forbid a run, found before anything of the
// target changes: the run refuses it with a line, the plan (Plan.h) says the
// same beforehand. Nothing in a table that the run does not copy may change.
//
// - A table whose old rows the run deletes while a table that keeps its rows
//   (not ticked, or ticked and not copied) refers to it: the delete would
//   delete those rows too (CASCADE), change their references (SET NULL,
//   SET DEFAULT) or fail (NO ACTION, RESTRICT). Such a table is neither
//   emptied nor copied; so, in turn, are the tables it refers to.
// - A cycle of keys (TableOrder.h) whose rows refer around it: a table of it
//   copied before a table it refers to cannot take rows that refer to that
//   table, nor can a table be emptied before the tables whose rows refer to
//   it (unless their references can be set to NULL first, which the run then
//   does inside the copy's transaction). The cycle's tables are not copied.
// - A table that refers to itself is read parents first
//   (TSqlDialect::ParentsFirstSql); rows that no chain of references leads to
//   from a row without a reference (rows that refer to each other in a
//   loop, or to rows that are not there) cannot be inserted in any order,
//   and the table is not copied.
//
// Thread rules: the pure functions on any thread; those that read use the
// given connections, on the thread that owns them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/DbKind.h"
#include "transfer/TableOrder.h"

namespace trovix {

namespace db {
class Connection;
}
class TSqlDialect;
class TTblList;
struct TTbl;

// A table the run does not copy for its keys, and why: the rest of the
// refusal line after "Не могу перенести таблицу " + Table.
struct TKeyRefusal {
    std::string Table;
    std::string Text;
};

// Takes out of `emptied` (the tables whose old rows the run deletes before
// copying) every table that a table outside it refers to, again and again,
// since a table taken out keeps its rows and refers on. `holdsRows` tells
// whether a table's target holds rows (a table without rows deletes
// nothing); `ticked`: the ticked tables, for the text. Keys of a table to
// itself and keys from tables in `emptied` bind nothing here. One refusal
// per key found, in the order found.
std::vector<TKeyRefusal> RefuseReferencedTables(std::vector<std::string>& emptied,
                                                const std::vector<std::string>& ticked,
                                                const std::vector<TForeignKey>& keys,
                                                const std::function<bool(const std::string&)>& holdsRows);

// The key by which `table` refers to itself (the first, by constraint name),
// or null; `count` (optional) receives how many it has.
const TForeignKey* SelfKeyOf(const std::vector<TForeignKey>& keys, const std::string& table, int* count = nullptr);

// The source columns that the target columns take their values from
// (through the column rules); nullopt when a target column has none, which
// the copy then leaves null.
std::optional<std::vector<std::string>> SourceColumnsOf(const TTbl& source, const TTbl& target, DbKind targetKind,
                                                        const std::vector<std::string>& targetColumns);

// Rows of `table` whose `columns` are all set (the rows a foreign key over
// them checks); the names as the catalogue gives them. Errors pass on.
std::int64_t CountReferringRows(db::Connection& connection, const TSqlDialect& sql, const std::string& table,
                                const std::vector<std::string>& columns);

// The statement that sets the key's columns of `table` to NULL where they
// are all set: the run's way to empty tables whose rows refer to each other.
std::string NullReferencesSql(const TSqlDialect& sql, const std::string& table, const std::vector<std::string>& columns);

// The two databases of a run as the checks read them.
struct TKeySides {
    db::Connection* Source = nullptr;
    const TSqlDialect* SourceSql = nullptr;
    const TTblList* SourceTables = nullptr;
    db::Connection* Target = nullptr;
    const TSqlDialect* TargetSql = nullptr;
    const TTblList* TargetTables = nullptr;
    DbKind TargetKind = kDbKindUnknown;
};

// The keys of a cycle whose child is copied before its parent (the cycle's
// tables go in list order and are emptied in the reverse of it): the source
// rows that set them fail their insert; the target rows that set them stand
// in the way of their parent's delete.
std::vector<const TForeignKey*> BackKeys(const TOrderCycle& cycle, const std::vector<TForeignKey>& keys);

// What the run must do before emptying the tables of a cycle, or why it
// cannot copy them. `copied`: the tables of the run that are emptied and
// copied (keys to or from others are not the cycle's concern).
// References the run sets to NULL before it deletes old rows: the table,
// the key and the statement.
struct TNullFirst {
    std::string Table;
    std::string Constraint;
    std::string Sql;
};
struct TCycleCheck {
    std::string Refusal;  // the rest of the refusal line of each of its tables; empty: it can be copied
    // Keys whose target rows are set to NULL before the deletes, in the
    // cycle's order.
    std::vector<TNullFirst> NullFirst;
};
TCycleCheck CheckCycle(const TOrderCycle& cycle, const std::vector<TForeignKey>& keys,
                       const std::vector<std::string>& copied, const TKeySides& sides);

// Why a table that refers to itself cannot be copied: some of its source
// rows cannot be put after the rows they refer to. `sourceRows`: the table's
// count (-1: not counted, then nothing is checked). Empty when they can, or
// when the table does not refer to itself.
std::string SelfKeyRefusal(const std::string& table, const std::vector<TForeignKey>& keys, std::int64_t sourceRows,
                           const TKeySides& sides);

// The source's SELECT of a table's rows for its copy: parents first when the
// target's key of the table to itself binds source columns, else SELECT *.
std::string SourceSelectSql(const std::string& table, const std::vector<TForeignKey>& keys, const TKeySides& sides);

// The statements that clear the self-references of a table before its old
// rows are deleted, on a target that checks each deleted row at once
// (Firebird): none when none is needed or the columns do not take NULL.
std::vector<std::string> SelfReferencesFirstSql(const std::string& table, const std::vector<TForeignKey>& keys,
                                   const TKeySides& sides);

}  // namespace trovix
