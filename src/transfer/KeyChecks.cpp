/*
 * Works out, before the target changes, what the target's foreign keys forbid a run, and returns
 * either refusal texts or SQL that the run must execute first. RefuseReferencedTables repeatedly
 * removes tables from the emptied list until a pass removes nothing. CheckCycle uses BackKeys to
 * pick the cycle's keys that point backwards. It then counts referring rows on the source and the
 * target through CountReferringRows, and either collects NULL-clearing statements from
 * NullReferencesSql or refuses the cycle. Self-referencing tables go through SelfKeyOf,
 * SelfKeyRefusal, SourceSelectSql and SelfReferencesFirstSql. Target key columns are mapped back
 * to source columns through SourceColumnsOf, using the connections, dialects and table lists
 * carried in TKeySides.
 */
#include "transfer/KeyChecks.h"

#include <algorithm>

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "schema/Lists.h"
#include "transfer/ColumnRules.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

namespace {

// Linear scan with exact, case-sensitive std::string equality.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Comma-joined list for refusal texts: {"A", "B"} gives "A, B", and an empty list gives "".
std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// What deleting the parent's rows would do to the child's.
std::string DeleteEffect(const TForeignKey& key) {
    // Refuse leaves the switch without returning, so it shares the final refused text with any
    // value not listed.
    switch (key.OnDelete) {
        case TDeleteRule::Cascade: return FormatText(strings::kDeleteCascades, {key.Child});
        case TDeleteRule::SetNull: return FormatText(strings::kDeleteSetsNull, {key.Child});
        case TDeleteRule::SetDefault: return FormatText(strings::kDeleteSetsDefault, {key.Child});
        case TDeleteRule::Refuse: break;
    }
    return FormatText(strings::kDeleteRefused, {key.Child});
}

// The key's columns on the source side, when the source has them all.
std::optional<std::vector<std::string>> SourceKeyColumns(const std::string& table,
                                                         const std::vector<std::string>& targetColumns,
                                                         const TKeySides& sides) {
    // Both table lists must exist and both must hold the table; otherwise there is no mapping, and
    // callers skip the source-side check.
    const TTbl* source = sides.SourceTables ? sides.SourceTables->Find(table) : nullptr;
    const TTbl* target = sides.TargetTables ? sides.TargetTables->Find(table) : nullptr;
    if (!source || !target) return std::nullopt;
    return SourceColumnsOf(*source, *target, sides.TargetKind, targetColumns);
}

// False for a missing table, an unknown column or a NOT NULL column. An empty column list also
// gives false, so a key with unknown columns is never cleared with NULL.
bool AllNullable(const TTbl* table, const std::vector<std::string>& columns) {
    if (!table) return false;
    for (const std::string& c : columns) {
        const TField* f = table->Fields.Find(c);
        if (!f || !f->Nullable) return false;
    }
    return !columns.empty();
}

}  // namespace

// Runs passes until one removes nothing. Example: emptied {Q, P}, unticked R refers to P, and P
// refers to Q. In pass 1, Q is skipped because its child P is still emptied, and P is refused and
// erased. In pass 2, P now keeps its rows, so Q is refused too.
std::vector<TKeyRefusal> RefuseReferencedTables(std::vector<std::string>& emptied,
                                                const std::vector<std::string>& ticked,
                                                const std::vector<TForeignKey>& keys,
                                                const std::function<bool(const std::string&)>& holdsRows) {
    std::vector<TKeyRefusal> refusals;
    for (bool changed = true; changed;) {
        changed = false;
        for (auto t = emptied.begin(); t != emptied.end();) {
            std::vector<TKeyRefusal> found;
            // A table whose target holds no rows deletes nothing, so it is never refused here.
            if (holdsRows(*t))
                for (const TForeignKey& key : keys) {
                    // Only keys with *t as parent count; self-keys and children that are still
                    // emptied lose their rows anyway.
                    if (key.Parent != *t || key.Child == *t || Contains(emptied, key.Child)) continue;
                    const bool tickedChild = Contains(ticked, key.Child);
                    found.push_back({*t, FormatText(tickedChild ? strings::kReferencedByKept : strings::kReferencedByUnticked,
                                                    {key.Child, key.Constraint, DeleteEffect(key), key.Child})});
                }
            if (found.empty()) {
                ++t;
                continue;
            }
            // Every key found for the table is reported, one refusal each, before the table is
            // removed.
            refusals.insert(refusals.end(), found.begin(), found.end());
            // erase returns the next element, so t is not advanced on this path.
            t = emptied.erase(t);
            changed = true;
        }
    }
    return refusals;
}

// Only keys with child and parent both equal to table count. The smallest constraint name wins, so
// the choice does not depend on key order, and count includes every self-key.
const TForeignKey* SelfKeyOf(const std::vector<TForeignKey>& keys, const std::string& table, int* count) {
    const TForeignKey* first = nullptr;
    int n = 0;
    for (const TForeignKey& key : keys) {
        if (key.Child != table || key.Parent != table) continue;
        ++n;
        if (!first || key.Constraint < first->Constraint) first = &key;
    }
    if (count) *count = n;
    return first;
}

// Each target column takes the first source field that ResolveTargetColumn maps to it. The result
// keeps the target's order and length, so child and parent lists stay paired. One unmatched column
// makes the whole result nullopt.
std::optional<std::vector<std::string>> SourceColumnsOf(const TTbl& source, const TTbl& target, DbKind targetKind,
                                                        const std::vector<std::string>& targetColumns) {
    std::vector<std::string> out;
    for (const std::string& wanted : targetColumns) {
        const TField* found = nullptr;
        for (const TField& f : source.Fields)
            if (ResolveTargetColumn(targetKind, source.Name, f.Name, &target.Fields) == wanted) {
                found = &f;
                break;
            }
        if (!found) return std::nullopt;
        out.push_back(found->Name);
    }
    return out;
}

// For columns {A, B} the SQL is "SELECT count(*) FROM T WHERE A IS NOT NULL AND B IS NOT NULL",
// with names quoted by the dialect. With no columns there is no WHERE clause. An empty result
// reads as 0.
std::int64_t CountReferringRows(db::Connection& connection, const TSqlDialect& sql, const std::string& table,
                                const std::vector<std::string>& columns) {
    std::string where;
    for (const std::string& c : columns) where += (where.empty() ? " WHERE " : " AND ") + sql.Quote(c) + " IS NOT NULL";
    TUniversalQuery q;
    q.BindConnection(connection.Name());
    TQueryThread::OpenSql(q, "SELECT count(*) FROM " + sql.Quote(table) + where);
    const std::int64_t count = q.QueryEof() ? 0 : q.Fields(0).AsLargeInt();
    q.CloseQuery();
    return count;
}

// For columns {A, B} the SQL is "UPDATE T SET A = NULL, B = NULL WHERE A IS NOT NULL AND B IS NOT
// NULL", which touches only rows that the key checks.
std::string NullReferencesSql(const TSqlDialect& sql, const std::string& table,
                              const std::vector<std::string>& columns) {
    std::string set, where;
    for (const std::string& c : columns) {
        set += (set.empty() ? "" : ", ") + sql.Quote(c) + " = NULL";
        where += (where.empty() ? "" : " AND ") + sql.Quote(c) + " IS NOT NULL";
    }
    return "UPDATE " + sql.Quote(table) + " SET " + set + " WHERE " + where;
}

// place yields size for a table outside the cycle, so keys with either end outside are dropped.
// Example: Tables {A, B} with a key from child A to parent B gives 0 < 1, a back key. Self-keys
// never pass the strict comparison.
std::vector<const TForeignKey*> BackKeys(const TOrderCycle& cycle, const std::vector<TForeignKey>& keys) {
    std::vector<const TForeignKey*> back;
    const auto place = [&](const std::string& t) {
        return std::find(cycle.Tables.begin(), cycle.Tables.end(), t) - cycle.Tables.begin();
    };
    const auto size = static_cast<std::ptrdiff_t>(cycle.Tables.size());
    for (const TForeignKey& key : keys) {
        const std::ptrdiff_t child = place(key.Child), parent = place(key.Parent);
        if (child < size && parent < size && child < parent) back.push_back(&key);
    }
    return back;
}

// Back keys are checked in keys order, and the first refusal ends the check. NullFirst entries
// gathered before that refusal stay in the result.
TCycleCheck CheckCycle(const TOrderCycle& cycle, const std::vector<TForeignKey>& keys,
                       const std::vector<std::string>& copied, const TKeySides& sides) {
    TCycleCheck check;
    const std::string constraints = Joined(cycle.Constraints), tables = Joined(cycle.Tables);
    for (const TForeignKey* key : BackKeys(cycle, keys)) {
        // A key whose columns the catalogue did not give cannot be checked.
        if (key->ChildColumns.empty() || !Contains(copied, key->Child) || !Contains(copied, key->Parent)) continue;
        try {
            // The child's new rows go in before the parent's.
            if (const auto columns = SourceKeyColumns(key->Child, key->ChildColumns, sides); columns && sides.Source) {
                // Any source row with all mapped key columns set would be inserted before its
                // parent's rows exist, so a single such row refuses the whole cycle.
                const std::int64_t rows = CountReferringRows(*sides.Source, *sides.SourceSql, key->Child, *columns);
                if (rows > 0) {
                    check.Refusal = FormatText(strings::kCycleSourceRows,
                                               {tables, constraints, Num(rows), key->Child, key->Constraint, key->Parent});
                    return check;
                }
            }
            // The parent's old rows go before the child's.
            if (key->OnDelete != TDeleteRule::Refuse || !sides.Target) continue;
            // Under Refuse the parent's delete runs before the child's, so any target row still
            // referring makes it fail; other delete rules were skipped just above.
            const std::int64_t rows = CountReferringRows(*sides.Target, *sides.TargetSql, key->Child, key->ChildColumns);
            if (rows == 0) continue;
            const TTbl* child = sides.TargetTables ? sides.TargetTables->Find(key->Child) : nullptr;
            // When every key column accepts NULL, the references are cleared beforehand instead of
            // refusing, and the loop moves on to the next key.
            if (AllNullable(child, key->ChildColumns)) {
                check.NullFirst.push_back(
                    {key->Child, key->Constraint, NullReferencesSql(*sides.TargetSql, key->Child, key->ChildColumns)});
                continue;
            }
            check.Refusal = FormatText(strings::kCycleTargetRows,
                                       {tables, constraints, Num(rows), key->Child, key->Constraint, key->Parent});
            return check;
        } catch (const std::exception& e) {
            check.Refusal = FormatText(strings::kCycleUnchecked, {tables, constraints, e.what()});
            return check;
        }
    }
    return check;
}

// Runs the dialect's parents-first query (last argument true) and reads a count from its first
// field. Fewer rows reached than sourceRows means some rows cannot follow their parents. Example:
// 10 rows with 7 reached gives the loop text with 3 and 10. Only the key SelfKeyOf picks is
// checked.
std::string SelfKeyRefusal(const std::string& table, const std::vector<TForeignKey>& keys, std::int64_t sourceRows,
                           const TKeySides& sides) {
    const TForeignKey* key = SelfKeyOf(keys, table);
    // No refusal when there is no self-key, its columns are unknown, the rows were not counted
    // (-1) or are zero, or there is no source connection.
    if (!key || key->ChildColumns.empty() || sourceRows <= 0 || !sides.Source) return {};
    const auto child = SourceKeyColumns(table, key->ChildColumns, sides);
    const auto parent = SourceKeyColumns(table, key->ParentColumns, sides);
    // Child and parent columns are paired by position, so both mappings must exist and have equal
    // length.
    if (!child || !parent || child->size() != parent->size()) return {};
    try {
        TUniversalQuery q;
        q.BindConnection(sides.Source->Name());
        TQueryThread::OpenSql(q, sides.SourceSql->ParentsFirstSql(table, *child, *parent, true));
        const std::int64_t reached = q.QueryEof() ? 0 : q.Fields(0).AsLargeInt();
        q.CloseQuery();
        if (reached >= sourceRows) return {};
        return FormatText(strings::kSelfKeyLoop, {Num(sourceRows - reached), Num(sourceRows), key->Constraint});
    } catch (const std::exception& e) {
        return FormatText(strings::kSelfKeyUnchecked, {key->Constraint, e.what()});
    }
}

// Uses the same self-key as SelfKeyRefusal, so the copy reads rows in the order that was checked.
// Any unmappable key falls back to a plain SELECT *.
std::string SourceSelectSql(const std::string& table, const std::vector<TForeignKey>& keys, const TKeySides& sides) {
    const std::string plain = "SELECT * FROM " + sides.SourceSql->Quote(table);
    const TForeignKey* key = SelfKeyOf(keys, table);
    if (!key) return plain;
    const auto child = SourceKeyColumns(table, key->ChildColumns, sides);
    const auto parent = SourceKeyColumns(table, key->ParentColumns, sides);
    if (!child || !parent || child->empty() || child->size() != parent->size()) return plain;
    return sides.SourceSql->ParentsFirstSql(table, *child, *parent, false);
}

// Only for dialects that report ChecksEachDeletedRow. Unlike the checks above, this covers every
// self-key, not only the first, and emits one UPDATE per Refuse key whose target columns all
// accept NULL.
std::vector<std::string> SelfReferencesFirstSql(const std::string& table, const std::vector<TForeignKey>& keys,
                                                const TKeySides& sides) {
    if (!sides.TargetSql || !sides.TargetSql->ChecksEachDeletedRow()) return {};
    const TTbl* target = sides.TargetTables ? sides.TargetTables->Find(table) : nullptr;
    std::vector<std::string> statements;
    for (const TForeignKey& key : keys)
        if (key.Child == table && key.Parent == table && key.OnDelete == TDeleteRule::Refuse &&
            AllNullable(target, key.ChildColumns))
            statements.push_back(NullReferencesSql(*sides.TargetSql, table, key.ChildColumns));
    return statements;
}

}  // namespace trovix
