// Switching a target table's triggers and indexes off before its rows are
// copied and on again after, so that the target neither fires triggers nor
// maintains indexes row by row. Each system has its own statements; an
// Oracle index is switched off by dropping it and on by creating it again
// from its stored definition. Key indexes are never touched.

#include "common/SqlNames.h"
#include "db/Connection.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

std::string TriggerSql(DbKind kind, int dialect, const TTrigger& trigger, bool on) {
    const std::string x = QuoteName(kind, dialect, trigger.Name);
    if (kind == kDbKindOracle) return "ALTER TRIGGER " + x + (on ? " ENABLE" : " DISABLE");
    if (kind == kDbKindMsSql) {
        const std::string t = trigger.Table ? QuoteName(kind, dialect, trigger.Table->Name) : std::string();
        return (on ? "ENABLE TRIGGER " : "DISABLE TRIGGER ") + x + " ON " + t;
    }
    return "ALTER TRIGGER " + x + (on ? " ACTIVE" : " INACTIVE");
}

std::string IndexSql(DbKind kind, int dialect, const TIndex& index, bool on) {
    const std::string x = QuoteName(kind, dialect, index.Name);
    if (kind == kDbKindOracle) return on ? index.Source : "DROP INDEX " + x;
    if (kind == kDbKindMsSql) {
        const std::string t = index.Table ? QuoteName(kind, dialect, index.Table->Name) : std::string();
        return "ALTER INDEX " + x + " ON " + t + (on ? " REBUILD" : " DISABLE");
    }
    return "ALTER INDEX " + x + (on ? " ACTIVE" : " INACTIVE");
}

// Key indexes are never switched. Firebird/InterBase also refuses to
// deactivate the index of a UNIQUE or FOREIGN KEY constraint ("Cannot
// deactivate index used by an integrity constraint"): trying would fail the
// switch-off and with it the copy of every table that has such a constraint,
// so those stay as they are.
bool IsSwitchable(DbKind kind, const TIndex& index) {
    if (index.Primary) return false;
    const bool firebird = kind != kDbKindOracle && kind != kDbKindMsSql;
    return !(firebird && !index.IndexType.empty());
}

}  // namespace

bool TQueryThread::SwitchTrigger(TUniversalQuery& query, const TTrigger& trigger, bool on) {
    try {
        const std::string sql = TriggerSql(ctx_.TargetDbKind, Target().SqlDialect(), trigger, on);
        AddInfoLine((on ? strings::kTriggerOn : strings::kTriggerOff) + trigger.Name);
        ExecSql(query, sql);
        return true;
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelTrigger + trigger.Name + strings::kLabelObjectEnd, &e);
        return false;
    }
}

bool TQueryThread::SwitchIndex(TUniversalQuery& query, const TIndex& index, bool on) {
    try {
        const std::string sql = IndexSql(ctx_.TargetDbKind, Target().SqlDialect(), index, on);
        AddInfoLine((on ? strings::kIndexOn : strings::kIndexOff) + index.Name);
        ExecSql(query, sql);
        return true;
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelIndex + index.Name + strings::kLabelObjectEnd, &e);
        return false;
    }
}

void TQueryThread::SwitchTriggers(const TTriggerList& triggers, bool on,
                                  std::vector<const TTrigger*>* switched) {
    if (triggers.Count() == 0) return;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    for (const TTrigger& trigger : triggers)
        if (SwitchTrigger(*q, trigger, on) && switched) switched->push_back(&trigger);
}

void TQueryThread::SwitchIndexes(const TIdxList& indexes, bool on, std::vector<const TIndex*>* switched) {
    if (indexes.Count() == 0) return;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    for (const TIndex& index : indexes) {
        if (!IsSwitchable(ctx_.TargetDbKind, index)) continue;
        if (SwitchIndex(*q, index, on) && switched) switched->push_back(&index);
    }
}

void TQueryThread::SwitchBackOn(const std::vector<const TTrigger*>& triggers,
                                const std::vector<const TIndex*>& indexes) {
    // Only what this table's switch-off actually switched off; triggers that
    // stayed on need nothing, and an Oracle index that was never dropped
    // must not be created twice.
    if (!triggers.empty()) {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        for (const TTrigger* t : triggers) SwitchTrigger(*q, *t, true);
    }
    if (!indexes.empty()) {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        for (const TIndex* i : indexes) SwitchIndex(*q, *i, true);
    }
}

}  // namespace trovix
