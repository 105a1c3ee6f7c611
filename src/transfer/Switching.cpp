// Switching a target table's triggers and indexes off before its rows are
// copied and on again after, so that the target neither fires triggers nor
// maintains indexes row by row. Each system has its own statements; an
// Oracle index is switched off by dropping it and on by creating it again
// from its stored definition. Key indexes are never touched, nor is an
// object that was inactive before the run. Everything switched off is first
// recorded in the target's journal (SwitchJournal.h) and leaves it once it
// is on again, so that a killed run can be repaired.

#include "db/Connection.h"
#include "db/DbError.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

std::string TableOf(const TTbl* table) { return table ? table->Name : std::string(); }

bool IsStorageFailure(const std::exception& e) {
    const auto* error = dynamic_cast<const db::DbError*>(&e);
    return error && error->Category() == db::DbErrorCategory::StorageFailed;
}

TJournalEntry EntryOf(const TTrigger& trigger) {
    return {TJournalEntry::Kind::Trigger, TableOf(trigger.Table), trigger.Name, {}};
}

// A dropped index (Oracle): the journal keeps its CREATE text.
TJournalEntry EntryOf(const TSqlDialect& target, const TIndex& index) {
    return {TJournalEntry::Kind::Index, TableOf(index.Table), index.Name,
            target.DropsIndexes() ? index.Source : std::string()};
}

// Key indexes are never switched. Firebird/InterBase also refuses to
// deactivate the index of a UNIQUE or FOREIGN KEY constraint ("Cannot
// deactivate index used by an integrity constraint"): trying would fail the
// switch-off and with it the copy of every table that has such a constraint,
// so those stay as they are. An index that was inactive before the run is
// left as it is (and so stays inactive after it).
bool IsSwitchable(const TSqlDialect& target, const TIndex& index) {
    if (index.Primary || !index.Active) return false;
    if (!target.SwitchesIndex(index.Unique, index.IndexType)) return false;
    return target.SwitchesConstraintIndexes() || index.IndexType.empty();
}

}  // namespace

bool TQueryThread::SwitchTrigger(TUniversalQuery& query, const TTrigger& trigger, bool on) {
    try {
        const std::string sql =
            targetSql_->TriggerSwitchSql(trigger.Name, TableOf(trigger.Table), on);
        AddInfoLine((on ? strings::kTriggerOn : strings::kTriggerOff) + trigger.Name);
        ExecJournaled(query, sql, EntryOf(trigger), on);
        return true;
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        targetStorageFailed_ = targetStorageFailed_ || IsStorageFailure(e);
        ReportError(strings::kLabelTrigger + trigger.Name + strings::kLabelObjectEnd, &e);
        return false;
    }
}

bool TQueryThread::SwitchIndex(TUniversalQuery& query, const TIndex& index, bool on) {
    try {
        const TSqlDialect& target = *targetSql_;
        const std::string sql = target.IndexSwitchSql(index.Name, TableOf(index.Table), index.Source, on);
        AddInfoLine((on ? strings::kIndexOn : strings::kIndexOff) + index.Name);
        // Dropped without its CREATE text, an index could never be made
        // again.
        if (!on && target.DropsIndexes() && index.Source.empty()) throw std::runtime_error(strings::kNoCreateIndexText);
        ExecJournaled(query, sql, EntryOf(target, index), on);
        return true;
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        targetStorageFailed_ = targetStorageFailed_ || IsStorageFailure(e);
        ReportError(strings::kLabelIndex + index.Name + strings::kLabelObjectEnd, &e);
        return false;
    }
}

std::vector<const TTrigger*> TriggersToSwitch(const TTriggerList& triggers) {
    // A trigger that was inactive before the run is left as it is.
    std::vector<const TTrigger*> out;
    for (const TTrigger& trigger : triggers)
        if (trigger.Active) out.push_back(&trigger);
    return out;
}

std::vector<const TIndex*> IndexesToSwitch(const TSqlDialect& target, const TIdxList& indexes) {
    std::vector<const TIndex*> out;
    for (const TIndex& index : indexes)
        if (IsSwitchable(target, index)) out.push_back(&index);
    return out;
}

void TQueryThread::SwitchTriggers(const TTriggerList& triggers, bool on,
                                  std::vector<const TTrigger*>* switched) {
    if (triggers.Count() == 0) return;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    for (const TTrigger* trigger : TriggersToSwitch(triggers))
        if (SwitchTrigger(*q, *trigger, on) && switched) switched->push_back(trigger);
}

void TQueryThread::SwitchIndexes(const TIdxList& indexes, bool on, std::vector<const TIndex*>* switched) {
    if (indexes.Count() == 0) return;
    std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
    for (const TIndex* index : IndexesToSwitch(*targetSql_, indexes))
        if (SwitchIndex(*q, *index, on) && switched) switched->push_back(index);
}

void TQueryThread::SwitchBackOn(const std::vector<const TTrigger*>& triggers,
                                const std::vector<const TIndex*>& indexes) {
    // Only what this table's switch-off actually switched off; triggers that
    // stayed on need nothing, and an Oracle index that was never dropped
    // must not be created twice.
    targetStorageFailed_ = false;
    std::vector<const TTrigger*> triggersLeft;
    std::vector<const TIndex*> indexesLeft;
    if (!triggers.empty()) {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        for (const TTrigger* t : triggers)
            if (!SwitchTrigger(*q, *t, true)) triggersLeft.push_back(t);
    }
    if (!indexes.empty()) {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        for (const TIndex* i : indexes)
            if (!SwitchIndex(*q, *i, true)) indexesLeft.push_back(i);
    }
    if ((triggersLeft.empty() && indexesLeft.empty()) || !targetStorageFailed_ ||
        TUniversalQuery::GetQueryLostConnection())
        return;
    // The target could not write its file (a full disk). An embedded
    // Firebird keeps the pages it could not write and fails every later
    // write of the attachment with them, while a fresh attachment starts from
    // what is on disk, where the rolled-back rows have left pages free enough
    // to switch the objects on. What still fails stays in the journal.
    AddInfoLine(strings::kReopeningTarget);
    try {
        Target().Reopen();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelReopenTarget, &e);
    }
    bool left = !Target().Connected();
    if (!left) {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        for (const TTrigger* t : triggersLeft) left = !SwitchTrigger(*q, *t, true) || left;
        for (const TIndex* i : indexesLeft) left = !SwitchIndex(*q, *i, true) || left;
    }
    if (left) AddInfoLine(FormatText(strings::kTargetStorageLeft, {ctx_.TargetConfigName}));
}

TSwitchJournal& TQueryThread::Journal() {
    // The workers of a parallel run write into their run's journal: one
    // file, one lock, every object of every worker listed.
    if (parent_) return parent_->Journal();
    std::lock_guard lock(journalLock_);
    if (!journal_)
        journal_ = std::make_unique<TSwitchJournal>(ctx_.TargetConfigName, DatabaseText(Target().Params()),
                                                    ctx_.TargetDbKind);
    return *journal_;
}

TSwitchJournal* TQueryThread::OpenedJournal() {
    if (parent_) return parent_->OpenedJournal();
    std::lock_guard lock(journalLock_);
    return journal_.get();
}

void TQueryThread::ExecJournaled(TUniversalQuery& query, const std::string& sql, const TJournalEntry& entry,
                                 bool on) {
    TSwitchJournal* const opened = OpenedJournal();
    if (on) {
        ExecSql(query, sql);
        if (opened) opened->Remove(entry);
        return;
    }
    // On record before it is off: a process killed from here on leaves the
    // object named in the journal. (Nothing is recorded for a statement that
    // a lost connection would stop before it is sent.)
    RequireConnection();
    TSwitchJournal& journal = Journal();
    journal.Add(entry);
    try {
        ExecSql(query, sql);
    } catch (...) {
        // Refused by the database: the object is as it was. With the
        // connection lost nobody knows, and the entry stays to be restored.
        if (!TUniversalQuery::GetQueryLostConnection()) {
            try {
                journal.Remove(entry);
            } catch (const std::exception&) {
                // The entry stays; restoring an object that is on is harmless.
            }
        }
        throw;
    }
}

void TQueryThread::CloseJournal() {
    if (!journal_) return;
    if (!journal_->Entries().empty())
        AddInfoLine(FormatText(strings::kJournalKeptAfterRun, {journal_->File(), ctx_.TargetConfigName}));
    journal_.reset();
}

}  // namespace trovix
