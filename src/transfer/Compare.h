#pragma once
// The comparison of source and target: which target tables can take the rows
// of the source table of the same name. The main window runs it when the
// target opens, the command line before a transfer; the run copies only into
// tables marked Compatible.
//
// A target table is compatible when every source column has a target column
// (found by ResolveTargetColumn: the source's own name when the target has
// it, else the renamed column of the column rules) whose type code is the
// same, lies in the same type family (large objects; 16/32-bit integers;
// date-time and timestamp), or belongs to one of the hex-coded byte columns
// between Firebird/InterBase and Oracle; and whose values the target keeps
// without rounding them, unless the operator allows rounding (ColumnFit.h).
//
// Thread rules: runs on the thread that owns the lists (the UI thread, or
// the command line's); the lists carry no lock.

#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/FieldType.h"

namespace trovix {

class TTblList;
struct TTbl;

// Both codes in one family: {ftBlob, ftMemo, ftOraBlob, ftOraClob},
// {ftSmallint, ftInteger}, {ftDateTime, ftTimeStamp}.
bool SameTypeFamily(TFieldType a, TFieldType b);

// The five byte columns (CARTAB.PASSW, CARTAB.RIGHTMASK, CLIDOORACCESS.DOORS,
// PASSOFFICE.PASSW, PASSOFFICE.RIGHTS; names in upper case by Unicode rules)
// whose type codes do not matter when both kinds are 2 or 3.
bool IsHexCodedColumn(DbKind sourceKind, DbKind targetKind, std::string_view table,
                      std::string_view column);

// The comparison of one source table with its target table by their
// columns (ColumnFit.h says what "round" means).
struct TColumnsCheck {
    // Why the target table cannot take the source's rows: the first source
    // column without a compatible target column, as the rest of a refusal
    // line after the table name; empty when every column has one.
    std::string Refusal;
    // The refusal is for values the target would round, which the operator
    // may allow; its line names the column and both types.
    bool Rounding = false;
    // Whole lines about what the target does to the values of a table it can
    // take: rounding that was allowed, time stamps kept to a coarser step.
    std::vector<std::string> Notes;
};

// A column that the target would round makes the table incompatible unless
// `allowRounding`; allowed, it is one of the notes.
TColumnsCheck CheckColumns(const TTbl& source, const TTbl& target, DbKind sourceKind, DbKind targetKind,
                           bool allowRounding);
inline std::string ColumnsRefusal(const TTbl& source, const TTbl& target, DbKind sourceKind, DbKind targetKind,
                                  bool allowRounding = false) {
    return CheckColumns(source, target, sourceKind, targetKind, allowRounding).Refusal;
}

// Sets Compatible of every target table named by an entry (the source's
// table names in the order of the table list). Entries missing on either
// side, and source tables without columns, leave the target's flag as it is.
// A table one of whose names cannot be written into the SQL of its copy
// (NameRefusal) is not compatible, nor is one whose target would round the
// values of a column unless `allowRounding`.
void GetEqualFields(const std::vector<std::string>& entries, const TTblList& sourceTables,
                    TTblList& targetTables, DbKind sourceKind, DbKind targetKind, int sourceDialect = 3,
                    int targetDialect = 3, bool allowRounding = false);

// The lines the table report adds for a table: why the target would round
// its values (when that keeps it from being copied), or the notes of
// CheckColumns. None when either side lacks the table.
std::vector<std::string> ColumnReportLines(const TTblList& sourceTables, const TTblList& targetTables,
                                           DbKind sourceKind, DbKind targetKind, std::string_view name,
                                           bool allowRounding);

// How names are written into one database's SQL: its DB kind and the SQL
// dialect of its connection (db::Connection::SqlDialect).
struct SqlSide {
    DbKind Kind = kDbKindUnknown;
    int Dialect = 3;
};

// Why the copy of a table cannot be built: a name it would send cannot be
// written into the SQL of the side it goes to (CanExpressName). Checked: the
// table's name on both sides, the target columns the source's columns map
// to, the target's triggers and switchable indexes, and the generators of
// its triggers on both sides. The text continues the refusal line after the
// table name (": имя ... нельзя записать ..."); empty when every name can be
// written. `source` may be null (only the target's names are checked).
std::string NameRefusal(const TTbl* source, const TTbl& target, SqlSide sourceSide, SqlSide targetSide);

// The names of the source's tables in the order the table list shows them:
// sorted without regard to letter case (Unicode rules), equal names in
// binary order.
std::vector<std::string> TableListEntries(const TTblList& sourceTables);

// True when the target has a table of exactly that name and it is compatible.
bool IsTableCompatible(const TTblList& targetTables, std::string_view name);

}  // namespace trovix
