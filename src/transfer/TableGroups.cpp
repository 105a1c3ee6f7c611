// Tables tied together by the target's foreign keys. The target checks its
// keys row by row (Firebird keeps the indexes of its key constraints active
// throughout a copy), so a child's rows can go in only after their parent's,
// and a parent's old rows can go only after the child rows that refer to
// them. Such tables are copied as one group: parents before children, the
// old rows deleted children first, all of it in one transaction committed
// at the group's end (per table), so that a failure anywhere leaves every
// table of the group with its old rows. Per block the deletes go with the
// first block, as that scheme commits as it goes.

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "transfer/CopyTransaction.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Catalogue names of CHAR columns come padded with blanks.
std::string TrimmedName(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

}  // namespace

std::vector<TForeignKey> ReadForeignKeys(db::Connection& connection, const TSqlDialect& dialect) {
    std::vector<TForeignKey> keys;
    std::unique_ptr<db::Cursor> cursor = connection.OpenCursor(dialect.ForeignKeysSql());
    db::Block block;
    while (cursor->Fetch(block, 1000) > 0) {
        if (block.Data.size() < 3) break;
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            if (block.Data[0].IsNull(r) || block.Data[1].IsNull(r)) continue;
            const auto text = [&](std::size_t column) {
                return column >= block.Data.size() || block.Data[column].IsNull(r)
                           ? std::string()
                           : TrimmedName(db::ValueAsText(block.Data[column], r, block.Columns[column].Type));
            };
            TForeignKey key{text(0), text(1), text(2)};
            key.OnDelete = DeleteRuleOf(text(3));
            // One row per key column: the rows of one key follow each other.
            if (!keys.empty() && keys.back().Child == key.Child && keys.back().Constraint == key.Constraint &&
                keys.back().Parent == key.Parent) {
                if (!text(4).empty()) keys.back().ChildColumns.push_back(text(4));
                if (!text(5).empty()) keys.back().ParentColumns.push_back(text(5));
                continue;
            }
            if (!text(4).empty()) key.ChildColumns.push_back(text(4));
            if (!text(5).empty()) key.ParentColumns.push_back(text(5));
            keys.push_back(std::move(key));
        }
    }
    cursor->Close();
    return keys;
}

std::vector<TForeignKey> ReadOrderingKeys(db::Connection& target, const TSqlDialect& sql,
                                          const TTransferOptions& options, const TTblList& targetTables) {
    // The keys are the target's: it is there that they refuse a child row
    // without its parent or a parent's delete under its children. The
    // source's keys bind nothing the run does. One table is ordered against
    // nothing, but it may not be emptied under a table that keeps its rows.
    int inTarget = 0;
    for (const TTableEntry& e : options.Tables)
        if (e.Checked && targetTables.Find(e.Name)) ++inTarget;
    if (!options.OrderByForeignKeys || inTarget < 1) return {};
    TQueryThread::RequireConnection();
    try {
        std::vector<TForeignKey> keys = ReadForeignKeys(target, sql);
        // The catalogue's own reading leaves no transaction open for the
        // copy to take over.
        if (target.InTransaction()) target.Commit();
        return keys;
    } catch (const std::exception&) {
        if (target.InTransaction()) {
            try {
                target.Rollback();
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

TTableOrder TQueryThread::PlanTableOrder() {
    std::vector<std::string> ticked;
    for (const TTableEntry& e : opt_.Tables)
        if (e.Checked) ticked.push_back(e.Name);
    keys_.clear();
    keysState_ = TKeysState::NotRead;
    try {
        keys_ = ReadOrderingKeys(Target(), *targetSql_, opt_, TargetTables());
        if (opt_.OrderByForeignKeys) keysState_ = TKeysState::Read;
    } catch (const std::exception& e) {
        keysState_ = TKeysState::Failed;
        ReportError(strings::kLabelForeignKeys, &e);
        AddInfoLine(strings::kForeignKeysUnread);
    }
    TTableOrder order = OrderTables(ticked, keys_);
    for (const TOrderCycle& cycle : order.Cycles)
        AddInfoLine(FormatText(strings::kForeignKeyCycle, {Joined(cycle.Constraints), Joined(cycle.Tables)}));
    std::vector<std::string> listed;
    for (const std::string& t : ticked)
        if (std::find(listed.begin(), listed.end(), t) == listed.end()) listed.push_back(t);
    if (order.CopyOrder != listed) AddInfoLine(FormatText(strings::kForeignKeyOrder, {Joined(order.CopyOrder)}));
    return order;
}

const std::vector<TForeignKey>& TQueryThread::TargetKeys() const { return parent_ ? parent_->keys_ : keys_; }

TQueryThread::TKeysState TQueryThread::KeysState() const { return parent_ ? parent_->keysState_ : keysState_; }

TKeySides TQueryThread::KeySides() const {
    return {&Source(), sourceSql_.get(), &SourceTables(), &Target(), targetSql_.get(), &TargetTables(),
            ctx_.TargetDbKind};
}

std::vector<std::string> TQueryThread::TickedTables() const {
    std::vector<std::string> ticked;
    for (const TTableEntry& e : opt_.Tables)
        if (e.Checked) ticked.push_back(e.Name);
    return ticked;
}

bool TQueryThread::KeysAllowCopy(const std::string& t, bool inGroup) {
    const TTbl* target = TargetTables().Find(t);
    const bool holdsRows = target && !target->Empty;
    std::vector<TKeyRefusal> refusals;
    if (KeysState() == TKeysState::Failed) {
        if (holdsRows) refusals.push_back({t, strings::kKeysUnreadRefusal});
    } else if (!inGroup) {
        // Alone in its turn: every other table that refers to it keeps its rows.
        std::vector<std::string> emptied{t};
        refusals = RefuseReferencedTables(emptied, TickedTables(), TargetKeys(),
                                          [holdsRows](const std::string&) { return holdsRows; });
    }
    if (refusals.empty()) {
        if (const std::string loop = SelfKeyRefusal(t, TargetKeys(), sourceCount_, KeySides()); !loop.empty())
            refusals.push_back({t, loop});
    }
    if (refusals.empty()) {
        if (const TForeignKey* self = SelfKeyOf(TargetKeys(), t))
            AddInfoLine(FormatText(strings::kSelfKeyOrdered, {t, self->Constraint}));
        return true;
    }
    for (const TKeyRefusal& r : refusals) AddInfoLine(strings::kCannotCopyTable + r.Table + r.Text);
    clearPending_ = false;
    outcome_.SourceRows = sourceCount_;
    FinishTable(TTableOutcome::Result::RefusedByKeys);
    return false;
}

void TQueryThread::CheckGroupKeys(const TTableOrder& order, int group, std::vector<TGroupMember>& members,
                                  std::vector<TNullFirst>& nullFirst) {
    const std::vector<std::string>& tables = order.Groups[static_cast<std::size_t>(group)];
    std::vector<std::string> copied;
    for (const TGroupMember& m : members) copied.push_back(m.Name);
    std::vector<TKeyRefusal> refusals;
    const auto refuse = [&](const std::string& table, const std::string& text) {
        refusals.push_back({table, text});
        copied.erase(std::remove(copied.begin(), copied.end(), table), copied.end());
    };
    // A cycle whose rows refer around it is refused whole.
    for (const TOrderCycle& cycle : order.Cycles) {
        if (std::find(tables.begin(), tables.end(), cycle.Tables.front()) == tables.end()) continue;
        const TCycleCheck check = CheckCycle(cycle, TargetKeys(), copied, KeySides());
        if (check.Refusal.empty()) {
            nullFirst.insert(nullFirst.end(), check.NullFirst.begin(), check.NullFirst.end());
            continue;
        }
        for (const std::string& t : cycle.Tables)
            if (std::find(copied.begin(), copied.end(), t) != copied.end()) refuse(t, check.Refusal);
    }
    // Then every table that a table keeping its rows refers to, in turn.
    const auto holdsRows = [&](const std::string& name) {
        for (const TGroupMember& m : members)
            if (m.Name == name) return !m.WasEmpty;
        return true;
    };
    for (TKeyRefusal& r : RefuseReferencedTables(copied, TickedTables(), TargetKeys(), holdsRows))
        refusals.push_back(std::move(r));
    for (auto m = members.begin(); m != members.end();) {
        bool refused = false;
        for (const TKeyRefusal& r : refusals) {
            if (r.Table != m->Name) continue;
            AddInfoLine(strings::kCannotCopyTable + r.Table + r.Text);
            refused = true;
        }
        if (!refused) {
            ++m;
            continue;
        }
        outcome_ = m->Outcome;
        outcome_.SourceRows = m->SourceCount;
        outcomeOpen_ = true;
        FinishTable(TTableOutcome::Result::RefusedByKeys);
        AddInfoLine({});
        m = members.erase(m);
    }
    for (std::size_t i = 0; i < members.size(); ++i) members[i].Position = i;
    // Statements for tables no longer copied are not run.
    nullFirst.erase(std::remove_if(nullFirst.begin(), nullFirst.end(),
                                   [&](const TNullFirst& n) {
                                       return std::none_of(members.begin(), members.end(), [&](const TGroupMember& m) {
                                           return m.Name == n.Table && m.Clear;
                                       });
                                   }),
                    nullFirst.end());
}

bool TQueryThread::CopyGroup(const TTableOrder& order, int group) {
    const std::vector<std::string>& tables = order.Groups[static_cast<std::size_t>(group)];
    const std::vector<std::string>& clearOrder = order.ClearOrder;
    AddInfoLine(FormatText(strings::kGroupStarts, {Joined(tables)}));
    // Each table's turn first: counts, checks and the operator's answers,
    // before anything of the group is touched.
    std::vector<TGroupMember> members;
    bool endRun = false;
    for (const std::string& name : tables) {
        if (IsStopRequested()) clearAnswer_ = TClearAnswer::Stop;
        if (clearAnswer_ == TClearAnswer::Stop) {
            SayRunStopped();
            endRun = true;
            break;
        }
        const TTurn turn = BeginTurn(name, true);
        if (turn == TTurn::Stop) {
            endRun = true;
            break;
        }
        if (turn == TTurn::Done) {
            AddInfoLine({});
            continue;
        }
        TGroupMember m;
        m.Name = name;
        m.Outcome = outcome_;
        outcomeOpen_ = false;
        m.Clear = clearPending_;
        m.SourceCount = sourceCount_;
        m.TargetCount = targetCount_;
        m.WasEmpty = TargetTables().Find(name)->Empty;
        m.Position = members.size();
        members.push_back(std::move(m));
    }
    if (endRun) {
        // The run ends before the group is touched: its tables keep their rows.
        for (TGroupMember& m : members) {
            outcome_ = m.Outcome;
            outcomeOpen_ = true;
            FinishTable(TTableOutcome::Result::Stopped);
            AddInfoLine({});
        }
        return false;
    }
    // What the keys among the group's tables forbid, before anything of it
    // changes.
    std::vector<TNullFirst> nullFirst;
    CheckGroupKeys(order, group, members, nullFirst);
    if (members.empty()) return true;

    // Off for the whole group before its transaction opens: the switching
    // statements must not run inside it.
    bool offFailed = false;
    for (TGroupMember& m : members) {
        TTbl* target = TargetTables().Find(m.Name);
        tableHadErrors_ = false;
        SwitchTriggers(target->Triggers, false, &m.TriggersOff);
        SwitchIndexes(target->Indexes, false, &m.IndexesOff);
        offFailed = offFailed || tableHadErrors_;
        if (offFailed) break;
    }
    TGroupRun run;
    TCopyTransaction tx(Target(), transactionPerTable_, [this, &run, &members] {
        run.DeletesCommitted = true;
        if (transactionPerTable_) {
            // The group's commit: the data scripts of all its tables.
            for (TGroupMember& m : members) {
                if (m.PendingScript.empty()) continue;
                pendingScriptPath_ = m.PendingScript;
                dataScriptPath_ = m.DataScript;
                CommitDataScript();
            }
            pendingScriptPath_.clear();
        } else {
            CommitDataScript();
        }
    });
    if (offFailed) {
        ReportError(strings::kLabelSwitchOffFailed, nullptr);
        AddInfoLine(strings::kGroupSwitchOffFailed);
        for (TGroupMember& m : members) {
            m.Ended = true;
            m.Result = TTableOutcome::Result::SwitchOffFailed;
        }
        EndGroup(members, tx, true, {});
        return true;
    }

    run.Tx = &tx;
    group_ = &run;
    std::exception_ptr error;
    try {
        // The old rows, children first, in the transaction of the new ones.
        tx.BeginTable(std::any_of(members.begin(), members.end(), [](const TGroupMember& m) { return m.Clear; }));
        {
            std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
            SetCancellable(true);
            if (IsStopRequested()) throw db::DbError(strings::kLabelStopped);
            // References around a cycle go first, or a parent's delete
            // would meet the rows of a child deleted after it.
            for (const TNullFirst& n : nullFirst) {
                if (run.Failed) break;
                const std::string& child = n.Table;
                AddInfoLine(FormatText(strings::kNullingReferences, {child, n.Constraint}));
                try {
                    ExecSql(*q, n.Sql);
                } catch (const std::exception& e) {
                    if (IsStopRequested()) throw;
                    AddInfoLine(std::string(strings::kClearFailed) + " " + e.what());
                    const auto m = std::find_if(members.begin(), members.end(),
                                                [&](const TGroupMember& x) { return x.Name == child; });
                    if (m != members.end()) {
                        m->Ended = true;
                        m->Result = TTableOutcome::Result::ClearFailed;
                        m->HadErrors = true;
                    }
                    run.Failed = true;
                    run.FailedTable = child;
                }
            }
            for (const std::string& name : clearOrder) {
                if (run.Failed) break;
                const auto m = std::find_if(members.begin(), members.end(),
                                            [&](const TGroupMember& x) { return x.Name == name; });
                if (m == members.end() || !m->Clear) continue;
                if (!DeleteTargetRows(*q, name)) {
                    m->Ended = true;
                    m->Result = TTableOutcome::Result::ClearFailed;
                    m->HadErrors = true;
                    run.Failed = true;
                    run.FailedTable = name;
                    break;
                }
            }
            SetCancellable(false);
        }
        // Then the rows, parents first.
        for (TGroupMember& m : members) {
            if (run.Failed || clearAnswer_ == TClearAnswer::Stop) break;
            run.Current = &m;
            outcome_ = m.Outcome;
            outcomeOpen_ = true;
            clearPending_ = m.Clear;
            sourceCount_ = m.SourceCount;
            targetCount_ = m.TargetCount;
            if (opt_.ScriptFilePerTable) scriptFileRewrite_ = true;
            CopyTable(m.Name);
            run.Current = nullptr;
            // Per table any failure takes the whole group back; per block
            // only while the group's deletes are not committed yet (the
            // tables after it would get their rows beside the old ones).
            if (!m.CopyComplete && (transactionPerTable_ || !run.DeletesCommitted)) {
                run.Failed = true;
                run.FailedTable = m.Name;
            }
        }
    } catch (...) {
        SetCancellable(false);
        error = std::current_exception();
        if (run.Current) {
            run.Failed = true;
            run.FailedTable = run.Current->Name;
        }
        run.Current = nullptr;
        if (!run.Failed) {
            // A stop during the deletes: nothing of the group stays.
            run.Failed = true;
            if (IsStopRequested()) {
                ReportError(strings::kLabelStopped, nullptr);
                clearAnswer_ = TClearAnswer::Stop;
                error = nullptr;
            }
        }
    }
    group_ = nullptr;
    EndGroup(members, tx, run.Failed, run.FailedTable);
    if (error) std::rethrow_exception(error);
    // A stop within the group ends the run at the next table, as after any
    // other table.
    return true;
}

void TQueryThread::EndGroup(std::vector<TGroupMember>& members, TCopyTransaction& tx, bool failed,
                            std::string failedTable) {
    // The group's transaction: committed when every table went in whole.
    failed = failed || std::any_of(members.begin(), members.end(), [](const TGroupMember& m) {
                 return m.Ended && !m.CopyComplete;
             });
    for (const TGroupMember& m : members)
        if (failedTable.empty() && m.Ended && !m.CopyComplete) failedTable = m.Name;
    std::vector<std::string> names;
    for (const TGroupMember& m : members) names.push_back(m.Name);
    bool rolledBack = false;
    if (tx.Open()) {
        if (!failed && transactionPerTable_) {
            try {
                tx.Commit();
                AddInfoLine(FormatText(strings::kGroupCommitted, {Joined(names)}));
            } catch (const std::exception& e) {
                ReportError(strings::kLabelGroupCommit + Joined(names), &e);
                failed = true;
                failedTable = Joined(names);
            }
        }
        if (tx.Open()) {
            rolledBack = transactionPerTable_ || !tx.PerTable();
            tx.Rollback([&](const std::exception& e) { ReportError(strings::kLabelRollback + Joined(names), &e); });
        }
    }
    // Per table nothing of a failed group stays; per block what was
    // committed block by block stays.
    rolledBack = transactionPerTable_ && (failed || rolledBack);

    // On again, all that the group switched off, once nothing of it is open.
    std::vector<const TTrigger*> triggers;
    std::vector<const TIndex*> indexes;
    for (const TGroupMember& m : members) {
        triggers.insert(triggers.end(), m.TriggersOff.begin(), m.TriggersOff.end());
        indexes.insert(indexes.end(), m.IndexesOff.begin(), m.IndexesOff.end());
    }
    tableHadErrors_ = false;
    SwitchBackOn(triggers, indexes);
    const bool switchOnFailed = tableHadErrors_;
    for (TGroupMember& m : members) {
        m.HadErrors = m.HadErrors || switchOnFailed;
        TellMember(m, rolledBack, failedTable);
    }
}

void TQueryThread::TellMember(TGroupMember& m, bool rolledBack, const std::string& failedTable) {
    TTbl* target = TargetTables().Find(m.Name);
    tableHadErrors_ = m.HadErrors;
    outcome_ = m.Outcome;
    outcomeOpen_ = true;
    if (!m.Ended) {
        // Not copied: an earlier table of the group failed.
        AddInfoLine(FormatText(strings::kGroupNotCopied, {m.Name, failedTable}));
        FinishTable(TTableOutcome::Result::Failed);
        AddInfoLine({});
        return;
    }
    const bool copied = m.Result == TTableOutcome::Result::Copied || m.Result == TTableOutcome::Result::CopiedWithErrors;
    if (rolledBack && copied) {
        // Its rows went back with the group's: the old ones stay.
        if (target) target->Empty = m.WasEmpty;
        AddInfoLine(FormatText(strings::kGroupRolledBack, {m.Name, failedTable}));
        outcome_.RowsCopied = 0;
        FinishTable(TTableOutcome::Result::Failed);
        AddInfoLine({});
        return;
    }
    if (rolledBack && target) target->Empty = m.WasEmpty;
    if (target && m.RefreshDue && !rolledBack) {
        try {
            RefreshIncrem(target->Triggers, true);
        } catch (const std::exception& e) {
            tableHadErrors_ = true;
            ReportError(strings::kLabelSwitchOn + m.Name, &e);
        }
    }
    if (m.VerifyDue && !rolledBack) VerifyChecksums(m.Name);
    TTableOutcome::Result result = m.Result;
    if (copied) {
        AddInfoLine(FormatText(tableHadErrors_ ? strings::kTableHadErrors : strings::kTableSucceeded, {m.Name}));
        if (tableHadErrors_) result = TTableOutcome::Result::CopiedWithErrors;
    } else {
        AddInfoLine(FormatText(strings::kTableHadErrors, {m.Name}));
    }
    FinishTable(result);
    AddInfoLine({});
}

}  // namespace trovix
