/*
 * Builds a dry-run plan of a transfer and renders it as text without copying anything. BuildPlan
 * reads the target's foreign keys to get the copy order. For each table in that order, it applies
 * the run's refusal checks, row counts, clear decision, trigger and index switching and generator
 * reads, and collects them in a TRunPlan. CheckPlanKeys then adds foreign-key refusals and strips
 * what a refused table would have done. PlanText prints run-wide notes, cycles and groups, then
 * one block per table and the totals. Most read failures are kept as text in the plan instead of
 * being thrown.
 */
#include "transfer/Plan.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "schema/Lists.h"
#include "transfer/Compare.h"
#include "transfer/KeyChecks.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TransferRun.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

namespace {

std::string ErrorText(const std::exception& e) { return e.what(); }

// Counts a table on one side; -1 and the error when the count fails.
std::int64_t Count(db::Connection& connection, const TSqlDialect& sql, const std::string& table,
                   std::string& error) {
    // -1 keeps a failed count apart from a real zero, which matters because SourceRows == 0 marks
    // SourceEmpty and TargetRows == 0 means nothing to clear.
    try {
        return CountRows(connection, sql.Quote(table));
    } catch (const std::exception& e) {
        error = ErrorText(e);
        return -1;
    }
}

// A generator's current value on one side, read without moving it on.
std::int64_t ValueOf(db::Connection& connection, const TSqlDialect& sql, const std::string& name,
                     std::string& error) {
    // Bound by the connection's name, so the read runs on that side's connection.
    TUniversalQuery q;
    q.BindConnection(connection.Name());
    try {
        return ReadGeneratorValue(q, sql, name, false);
    } catch (const std::exception& e) {
        // A sequence with no current value in this session: the run takes
        // the next one, which a plan must not do.
        error = sql.GeneratorReadFallbackSql(name).empty() ? ErrorText(e) : strings::kPlanNoCurrentValue;
        // Returns 0 with the error set; PlanText prints the error instead of the value whenever
        // the error is non-empty.
        return 0;
    }
}

// An empty existence query means the dialect keeps no counter table, so nothing is missing.
// Otherwise an empty result set means the table is absent.
bool CounterTableMissing(db::Connection& target, const TSqlDialect& sql) {
    const std::string existsSql = sql.CounterTableExistsSql();
    if (existsSql.empty()) return false;
    TUniversalQuery q;
    q.BindConnection(target.Name());
    TQueryThread::OpenSql(q, existsSql);
    const bool missing = q.QueryEof();
    q.CloseQuery();
    return missing;
}

// Oracle targets get the sequence word, MS SQL the counter word, every other kind the generator
// word.
const char* GeneratorWord(DbKind targetKind) {
    return targetKind == kDbKindOracle  ? strings::kPlanSequence
           : targetKind == kDbKindMsSql ? strings::kPlanCounter
                                        : strings::kPlanGenerator;
}

// A negative count shows the count's error instead of a number.
std::string Rows(std::int64_t rows, const std::string& error) {
    return rows >= 0 ? Num(rows) : FormatText(strings::kPlanNotCounted, {error});
}

// {"A", "B"} gives "A, B"; an empty list gives the none text.
std::string NameList(const std::vector<std::string>& names) {
    if (names.empty()) return strings::kPlanNone;
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Replaced and Asked take per-block wording when PerBlockTransaction is set, and show the target's
// row count, or the unknown text when that count failed.
std::string ClearText(const TRunPlan& plan, const TPlanTable& t) {
    const std::string rows = t.TargetRows >= 0 ? Num(t.TargetRows) : strings::kPlanRowsUnknown;
    switch (t.Clear) {
        case TPlanClear::NotCopied: return strings::kPlanClearNotCopied;
        case TPlanClear::SourceEmpty: return strings::kPlanClearSourceEmpty;
        case TPlanClear::NothingToClear: return strings::kPlanClearNothing;
        case TPlanClear::Replaced:
            return FormatText(plan.PerBlockTransaction ? strings::kPlanClearReplacedPerBlock
                                                       : strings::kPlanClearReplaced,
                              {rows});
        case TPlanClear::Asked:
            return FormatText(plan.PerBlockTransaction ? strings::kPlanClearAskedPerBlock : strings::kPlanClearAsked,
                              {rows});
    }
    // Reached only when Clear holds a value outside the listed enumerators.
    return {};
}

// Linear search by exact name; nullptr when the table is not in the plan.
TPlanTable* Find(TRunPlan& plan, const std::string& name) {
    for (TPlanTable& t : plan.Tables)
        if (t.Name == name) return &t;
    return nullptr;
}

// What the target's foreign keys forbid, as the run decides it (KeyChecks.h):
// tables whose source rows cannot be ordered, cycles whose rows refer around
// them, then every table that a table keeping its rows refers to.
void CheckPlanKeys(TRunPlan& plan, const TTableOrder& order, const std::vector<TForeignKey>& keys,
                   const TTransferOptions& options, const TKeySides& sides) {
    // copied holds the tables still to be copied and shrinks as refusals come in; ticked holds
    // every checked entry of the options.
    std::vector<std::string> copied, ticked;
    for (const TTableEntry& e : options.Tables)
        if (e.Checked) ticked.push_back(e.Name);
    // Records the refusal and drops the name from copied, so the later cycle and referenced-table
    // checks treat the table as not copied. Names not in the plan are ignored.
    const auto refuse = [&](const std::string& name, const std::string& text) {
        TPlanTable* t = Find(plan, name);
        if (!t) return;
        t->KeyRefusals.push_back(text);
        copied.erase(std::remove(copied.begin(), copied.end(), name), copied.end());
    };
    for (TPlanTable& t : plan.Tables) {
        if (!t.Copied()) continue;
        copied.push_back(t.Name);
        // Without the keys the run cannot tell who refers to a table.
        if (!plan.ForeignKeysError.empty() && t.TargetRows != 0) {
            // A failed target count (-1) is also refused here; only a target known to be empty
            // passes.
            refuse(t.Name, strings::kKeysUnreadRefusal);
            continue;
        }
        // A non-empty self-key refusal refuses the table. Otherwise a table that refers to itself
        // gets a note naming its constraint.
        if (const std::string loop = SelfKeyRefusal(t.Name, keys, t.SourceRows, sides); !loop.empty())
            refuse(t.Name, loop);
        else if (const TForeignKey* self = SelfKeyOf(keys, t.Name))
            t.Notes.push_back(FormatText(strings::kSelfKeyOrdered, {t.Name, self->Constraint}));
    }
    // When a cycle passes, tables whose references are nulled first get a note only if their
    // target holds rows or its count failed. When it fails, every still-copied table of the cycle
    // is refused.
    for (const TOrderCycle& cycle : order.Cycles) {
        const TCycleCheck check = CheckCycle(cycle, keys, copied, sides);
        if (check.Refusal.empty()) {
            for (const TNullFirst& n : check.NullFirst)
                if (TPlanTable* t = Find(plan, n.Table); t && t->TargetRows != 0)
                    t->Notes.push_back(FormatText(strings::kNullingReferences, {n.Table, n.Constraint}));
            continue;
        }
        for (const std::string& name : cycle.Tables)
            if (std::find(copied.begin(), copied.end(), name) != copied.end()) refuse(name, check.Refusal);
    }
    // Tables not in the plan, and failed counts, count as holding rows.
    const auto holdsRows = [&](const std::string& name) {
        const TPlanTable* t = Find(plan, name);
        return !t || t->TargetRows != 0;
    };
    // Runs after the self-key and cycle refusals, so copied already excludes the tables they
    // refused.
    for (const TKeyRefusal& r : RefuseReferencedTables(copied, ticked, keys, holdsRows)) refuse(r.Table, r.Text);
    // A refused table keeps its KeyRefusals and its Compatible flag but loses everything the run
    // would do to it, so PlanText prints only the not-copied clear line for it.
    for (TPlanTable& t : plan.Tables) {
        if (t.KeyRefusals.empty()) continue;
        t.Clear = TPlanClear::NotCopied;
        t.TriggersOff.clear();
        t.IndexesOff.clear();
        t.Generators.clear();
        t.Notes.clear();
    }
}

}  // namespace

// Checks KeyRefusals separately because a refused table can still be Compatible. An empty plan
// gives true.
bool TRunPlan::AllCompatible() const {
    for (const TPlanTable& t : Tables)
        if (!t.Compatible || !t.KeyRefusals.empty()) return false;
    return true;
}

// Only the checked entries, in list order, are passed to OrderTables.
TTableOrder PlanOrder(const TTransferOptions& options, const std::vector<TForeignKey>& keys) {
    std::vector<std::string> ticked;
    for (const TTableEntry& e : options.Tables)
        if (e.Checked) ticked.push_back(e.Name);
    return OrderTables(ticked, keys);
}

TRunPlan BuildPlan(const TTransferContext& ctx, const TTransferOptions& options) {
    // Throws before any query is made.
    if (!ctx.DBSource || !ctx.DBTarget || !ctx.SourceTables || !ctx.TargetTables)
        throw std::invalid_argument("a transfer plan needs both connections and both table lists");
    const std::unique_ptr<TSqlDialect> sourceSql = MakeDialect(ctx.SourceDbKind, ctx.DBSource->SqlDialect());
    const std::unique_ptr<TSqlDialect> targetSql = MakeDialect(ctx.TargetDbKind, ctx.DBTarget->SqlDialect());
    const TTblList& sources = *ctx.SourceTables;
    const TTblList& targets = *ctx.TargetTables;

    TRunPlan plan;
    plan.TargetKind = ctx.TargetDbKind;
    plan.PerBlockTransaction = options.PerBlockTransaction;
    TQueryThread::RequireConnection();
    try {
        // True when the existence query found no counter table.
        plan.CreatesCounterTable = CounterTableMissing(*ctx.DBTarget, *targetSql);
    } catch (const std::exception&) {
        // The run then tries to create the table and says why it could not.
        plan.CreatesCounterTable = true;
    }

    // The journal is checked only when a target configuration is named. A journal file with
    // entries is reported with its entry count and path; a read error's text takes that place.
    if (!ctx.TargetConfigName.empty()) {
        const std::string journal = JournalFile(ctx.TargetConfigName);
        try {
            const std::optional<TJournalData> left = ReadJournalFile(journal);
            if (left && !left->Entries.empty())
                plan.LeftOff = FormatText(strings::kPlanLeftOff,
                                          {Num(static_cast<std::int64_t>(left->Entries.size())), journal});
        } catch (const std::exception& e) {
            plan.LeftOff = e.what();
        }
    }

    // The target's foreign keys among the ticked tables, read as the run
    // reads them; a failed read leaves the list order, as in the run.
    std::vector<TForeignKey> keys;
    try {
        keys = ReadOrderingKeys(*ctx.DBTarget, *targetSql, options, targets);
    } catch (const std::exception& e) {
        plan.ForeignKeysError = e.what();
    }
    const TTableOrder tableOrder = PlanOrder(options, keys);
    const TKeySides sides{ctx.DBSource, sourceSql.get(), &sources, ctx.DBTarget, targetSql.get(), &targets,
                          ctx.TargetDbKind};
    // Kept in the plan so that PlanText can print groups, cycles and clear order without the table
    // order.
    plan.Groups = tableOrder.Groups;
    plan.Cycles = tableOrder.Cycles;
    plan.ClearOrder = tableOrder.ClearOrder;

    // Tables are numbered from 1 in copy order.
    int order = 0;
    for (const std::string& name : tableOrder.CopyOrder) {
        TQueryThread::RequireConnection();
        TPlanTable t;
        t.Order = ++order;
        t.Name = name;
        const TTbl* source = sources.Find(name);
        const TTbl* target = targets.Find(name);
        // The run's checks, in the run's order (ClearTarget, CopyTable).
        const std::string nameRefusal = TableNameRefusal(sources, targets, *sourceSql, *targetSql, name);
        // The first failing check wins: missing in source, then missing in target, then an
        // unwritable name, then incompatible columns.
        if (!source) {
            t.Refusal = strings::kPlanNotInSource;
        } else if (!target) {
            t.Refusal = strings::kTableMissing;
        } else if (!nameRefusal.empty()) {
            t.Refusal = nameRefusal;
        } else if (!IsTableCompatible(targets, name)) {
            // ColumnsRefusal can come back empty; the generic differs text then fills in.
            t.Refusal = ColumnsRefusal(*source, *target, ctx.SourceDbKind, ctx.TargetDbKind, options.AllowRounding);
            if (t.Refusal.empty()) t.Refusal = strings::kSourceDiffers;
        } else {
            t.Compatible = true;
        }
        // Names the SQL cannot write are not counted by the run either.
        if (nameRefusal.empty()) {
            // Incompatible tables are still counted, so the plan shows their rows too.
            if (source) t.SourceRows = Count(*ctx.DBSource, *sourceSql, name, t.SourceCountError);
            if (target) t.TargetRows = Count(*ctx.DBTarget, *targetSql, name, t.TargetCountError);
        }

        // Only a compatible table with source rows gets a clear decision and the trigger, index
        // and generator details.
        if (!t.Compatible) {
            t.Clear = TPlanClear::NotCopied;
        } else if (t.SourceRows == 0) {
            // The run passes over a table whose source holds no rows.
            t.Clear = TPlanClear::SourceEmpty;
        } else {
            // A count that fails counts as "not empty", as in the run.
            const bool targetEmpty = t.TargetRows == 0;
            // An empty target always gives NothingToClear, so AsksBeforeClear is only reached with
            // targetEmpty false. A failed count (-1) lands there as well.
            t.Clear = targetEmpty                                 ? TPlanClear::NothingToClear
                      : AsksBeforeClear(options, targetEmpty)     ? TPlanClear::Asked
                                                                  : TPlanClear::Replaced;
            // target is non-null here, since a table is Compatible only when both sides were
            // found.
            for (const TTrigger* trigger : TriggersToSwitch(target->Triggers)) t.TriggersOff.push_back(trigger->Name);
            for (const TIndex* index : IndexesToSwitch(*targetSql, target->Indexes)) t.IndexesOff.push_back(index->Name);
            // Each carried generator is read on both sides without advancing it, with errors kept
            // per side.
            for (const TGenerator* g : GeneratorsCarried(target->Triggers)) {
                TPlanGenerator p;
                p.Name = g->Name;
                p.SourceValue = ValueOf(*ctx.DBSource, *sourceSql, g->Name, p.SourceError);
                p.TargetValue = ValueOf(*ctx.DBTarget, *targetSql, g->Name, p.TargetError);
                t.Generators.push_back(std::move(p));
            }
            t.Notes = CheckColumns(*source, *target, ctx.SourceDbKind, ctx.TargetDbKind, options.AllowRounding).Notes;
        }
        plan.Tables.push_back(std::move(t));
    }
    // Runs last because the key checks need every table's counts and clear decision.
    CheckPlanKeys(plan, tableOrder, keys, options, sides);
    return plan;
}

std::string PlanText(const TRunPlan& plan, const std::string& sourceConfig, const std::string& targetConfig) {
    std::string out = FormatText(strings::kPlanHeading, {sourceConfig, targetConfig}) + "\n";
    if (!plan.LeftOff.empty()) out += plan.LeftOff + "\n";
    if (plan.CreatesCounterTable) out += std::string(strings::kPlanCreatesCounterTable) + "\n";
    if (!plan.ForeignKeysError.empty())
        out += FormatText(strings::kPlanForeignKeysUnread, {plan.ForeignKeysError}) + "\n";
    for (const TOrderCycle& cycle : plan.Cycles)
        out += FormatText(strings::kForeignKeyCycle, {NameList(cycle.Constraints), NameList(cycle.Tables)}) + "\n";
    for (const std::vector<std::string>& group : plan.Groups) {
        // The group's tables in the order their old rows go.
        std::vector<std::string> cleared;
        // The clear order filtered to the group: for group {A, B} and clear order B, C, A this
        // gives "B, A".
        for (const std::string& t : plan.ClearOrder)
            if (std::find(group.begin(), group.end(), t) != group.end()) cleared.push_back(t);
        out += FormatText(plan.PerBlockTransaction ? strings::kPlanGroupPerBlock : strings::kPlanGroup,
                          {NameList(group), NameList(cleared)}) +
               "\n";
    }
    // A table can be counted as both compatible and refused, since the two checks are independent.
    int compatible = 0, refused = 0;
    for (const TPlanTable& t : plan.Tables) {
        compatible += t.Compatible ? 1 : 0;
        refused += t.KeyRefusals.empty() ? 0 : 1;
        out += "\n" + Num(t.Order) + ". " + t.Name + "\n";
        out += FormatText(strings::kPlanRows,
                          {Rows(t.SourceRows, t.SourceCountError), Rows(t.TargetRows, t.TargetCountError)}) +
               "\n";
        // An incompatible table's line joins the label, the cannot-copy prefix, the table's name
        // and the refusal.
        out += (t.Compatible ? std::string(strings::kPlanCompatible)
                             : strings::kPlanIncompatible + (strings::kCannotCopyTable + t.Name) + t.Refusal) +
               "\n";
        for (const std::string& refusal : t.KeyRefusals)
            out += strings::kPlanRefusedByKeys + (strings::kCannotCopyTable + t.Name) + refusal + "\n";
        for (const std::string& note : t.Notes) out += "   " + note + "\n";
        // Triggers, indexes and generators are listed only for tables the run would write.
        if (t.Clear != TPlanClear::NotCopied && t.Clear != TPlanClear::SourceEmpty) {
            out += FormatText(strings::kPlanTriggersOff, {NameList(t.TriggersOff)}) + "\n";
            out += FormatText(strings::kPlanIndexesOff, {NameList(t.IndexesOff)}) + "\n";
            if (t.Generators.empty())
                out += FormatText(strings::kPlanNoGenerators, {GeneratorWord(plan.TargetKind)}) + "\n";
            for (const TPlanGenerator& g : t.Generators)
                out += FormatText(strings::kPlanGeneratorLine,
                                  {GeneratorWord(plan.TargetKind), g.Name,
                                   g.SourceError.empty() ? Num(g.SourceValue) : g.SourceError,
                                   g.TargetError.empty() ? Num(g.TargetValue) : g.TargetError}) +
                       "\n";
        }
        out += FormatText(strings::kPlanClear, {ClearText(plan, t)}) + "\n";
    }
    // Totals are all tables, compatible ones, and the rest as incompatible.
    out += "\n" +
           FormatText(strings::kPlanTotals,
                      {Num(static_cast<std::int64_t>(plan.Tables.size())), Num(compatible),
                       Num(static_cast<std::int64_t>(plan.Tables.size()) - compatible)}) +
           "\n";
    // The key-refusal total appears only when at least one table was refused.
    if (refused > 0) out += FormatText(strings::kPlanTotalRefusedByKeys, {Num(refused)}) + "\n";
    return out;
}

}  // namespace trovix
