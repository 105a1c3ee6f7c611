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
                return block.Data[column].IsNull(r)
                           ? std::string()
                           : TrimmedName(db::ValueAsText(block.Data[column], r, block.Columns[column].Type));
            };
            keys.push_back({text(0), text(1), text(2)});
        }
    }
    cursor->Close();
    return keys;
}

std::vector<TForeignKey> ReadOrderingKeys(db::Connection& target, const TSqlDialect& sql,
                                          const TTransferOptions& options, const TTblList& targetTables) {
    // The keys are the target's: it is there that they refuse a child row
    // without its parent or a parent's delete under its children. The
    // source's keys bind nothing the run does. One table has nothing to
    // be ordered against.
    int inTarget = 0;
    for (const TTableEntry& e : options.Tables)
        if (e.Checked && targetTables.Find(e.Name)) ++inTarget;
    if (!options.OrderByForeignKeys || inTarget < 2) return {};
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
    std::vector<TForeignKey> keys;
    try {
        keys = ReadOrderingKeys(Target(), *targetSql_, opt_, TargetTables());
    } catch (const std::exception& e) {
        ReportError(strings::kLabelForeignKeys, &e);
        AddInfoLine(strings::kForeignKeysUnread);
    }
    TTableOrder order = OrderTables(ticked, keys);
    for (const TOrderCycle& cycle : order.Cycles)
        AddInfoLine(FormatText(strings::kForeignKeyCycle, {Joined(cycle.Constraints), Joined(cycle.Tables)}));
    std::vector<std::string> listed;
    for (const std::string& t : ticked)
        if (std::find(listed.begin(), listed.end(), t) == listed.end()) listed.push_back(t);
    if (order.CopyOrder != listed) AddInfoLine(FormatText(strings::kForeignKeyOrder, {Joined(order.CopyOrder)}));
    return order;
}

bool TQueryThread::CopyGroup(const std::vector<std::string>& tables, const std::vector<std::string>& clearOrder) {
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
        const TTurn turn = BeginTurn(name);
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
            for (const std::string& name : clearOrder) {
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
