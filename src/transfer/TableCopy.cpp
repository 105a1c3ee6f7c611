// One table of a run: whether the target is emptied first (ClearTarget), and
// the copy itself (CopyTable): switch the target's triggers and indexes off,
// read the generators, count, write the script part, copy the rows block by
// block under the chosen transaction scheme, switch everything on again and
// set the generators.
//
// The rows of a block are read ahead on a second thread while the previous
// rows are inserted (TBlockReader); a block is the unit of the transaction
// (per-block scheme), of the stop request and of the progress.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "db/Connection.h"
#include "db/DbError.h"
#include "schema/DataModule.h"
#include "transfer/BlockInsert.h"
#include "transfer/BlockReader.h"
#include "transfer/Compare.h"
#include "transfer/CopyTransaction.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

constexpr std::size_t kReadDepth = 3;
// Pieces whose rows are held at once: the reader's ring and the one the
// query fills before handing it over (TUniversalQuery::TakeBlock). Each gets
// this share of the read-ahead's bytes.
constexpr std::size_t kPiecesHeld = kReadDepth + 1;
// The rows fetched when the source opens: few, so that the target's inserts
// begin while the reader fetches the next pieces.
constexpr std::size_t kFirstPieceRows = 500;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True when the source has no row after the ones inserted: the piece under
// way is used up and the reader has none left. A piece it still hands over
// becomes the one under way.
bool SourceAtEnd(TBlockReader& reader, const db::Block*& piece, std::size_t& pieceDone) {
    if (piece) return false;
    piece = reader.Next();
    pieceDone = 0;
    return piece == nullptr;
}

// How the columns of a table now differ from those read when the databases
// were opened: the first column gone, of another type or added; empty when
// they are the same.
std::string ColumnsChange(const TFieldList& opened, const std::vector<std::unique_ptr<TField>>& now) {
    const auto find = [&](const std::string& name) -> const TField* {
        for (const auto& f : now)
            if (f->Name == name) return f.get();
        return nullptr;
    };
    for (const TField& f : opened) {
        const TField* current = find(f.Name);
        if (!current) return strings::kColumnGone + f.Name;
        if (current->DataType != f.DataType) return strings::kColumnRetyped + f.Name;
    }
    for (const auto& f : now)
        if (!opened.Find(f->Name)) return strings::kColumnAdded + f->Name;
    return {};
}

}  // namespace

bool TQueryThread::SourceAsOpened(const std::string& t) {
    const TTbl* source = SourceTables().Find(t);
    // A table refused for a name its copy cannot write is not read: the
    // refusal says why.
    if (!source || !NameRefusalOf(t).empty()) return true;
    std::string change;
    try {
        const std::vector<std::unique_ptr<TField>> now = TDM::ReadFields(Source(), t, ctx_.SourceDbKind);
        // Every table has a column: a driver that describes none cannot
        // show a change.
        if (now.empty()) return true;
        change = ColumnsChange(source->Fields, now);
    } catch (const std::exception& e) {
        ReportError(strings::kLabelSourceColumns + t, &e);
        change = strings::kSourceUnreadable;
    }
    if (change.empty()) return true;
    AddInfoLine(FormatText(strings::kSourceChanged, {t, change}));
    return false;
}

void TQueryThread::SayIncompatible(const std::string& t) {
    const TTbl* source = SourceTables().Find(t);
    const TTbl* target = TargetTables().Find(t);
    const TColumnsCheck check = source && target ? CheckColumns(*source, *target, ctx_.SourceDbKind,
                                                                ctx_.TargetDbKind, opt_.AllowRounding)
                                                 : TColumnsCheck{};
    AddInfoLine(strings::kCannotCopyTable + t + (check.Rounding ? check.Refusal : strings::kSourceDiffers));
}

bool TQueryThread::ClearTarget(const std::string& t) {
    TTbl* target = TargetTables().Find(t);
    if (!target) return false;
    if (const std::string refusal = NameRefusalOf(t); !refusal.empty()) {
        AddInfoLine(strings::kCannotCopyTable + t + refusal);
        FinishTable(TTableOutcome::Result::Incompatible);
        return false;
    }
    if (!target->Compatible) {
        SayIncompatible(t);
        FinishTable(TTableOutcome::Result::Incompatible);
        return false;
    }
    bool asked = false;
    ClearReply reply = ClearReply::Yes;
    // Side by side the questions come one at a time, and an answer "to
    // all" (or a cancel) of any table stands for every worker's.
    std::unique_lock<std::mutex> asking;
    if (parent_) {
        asking = std::unique_lock(parent_->askLock_);
        TakeSharedAnswer();
    }
    if (AsksBeforeClear(opt_, target->Empty) && clearAnswer_ == TClearAnswer::None) {
        asked = true;
        // The operator decides better knowing how many rows would go; a
        // count that fails leaves the question without it.
        std::int64_t rows = -1;
        try {
            rows = RowCount(Target(), t);
        } catch (const std::exception&) {
        }
        try {
            reply = host_.AskClearCounted(strings::kClearQuestion, t, rows);
        } catch (const std::exception& e) {
            ReportError(strings::kLabelAskForm, &e);
            reply = ClearReply::Cancel;
        } catch (...) {
            ReportError(strings::kLabelAskForm, nullptr);
            reply = ClearReply::Cancel;
        }
        switch (reply) {
            case ClearReply::Cancel:
                clearAnswer_ = TClearAnswer::Stop;
                if (parent_) TellSharedAnswer();
                return false;
            case ClearReply::NoToAll: clearAnswer_ = TClearAnswer::NoToAll; break;
            case ClearReply::YesToAll: clearAnswer_ = TClearAnswer::YesToAll; break;
            case ClearReply::Yes:
            case ClearReply::No: break;
        }
        if (parent_) TellSharedAnswer();
    }
    if (asking.owns_lock()) asking.unlock();
    if (clearAnswer_ == TClearAnswer::Stop) return false;
    const bool keep = !target->Empty && (clearAnswer_ == TClearAnswer::NoToAll || (asked && reply == ClearReply::No));
    if (keep) {
        AddInfoLine(strings::kTableNotEmpty);
        FinishTable(TTableOutcome::Result::KeptNotEmpty);
        return false;
    }
    // The rows go inside the copy's transaction (CopyTable), once the
    // triggers are off and the generators read: a table that is not copied
    // after all keeps them.
    clearPending_ = true;
    return true;
}

std::int64_t CountRows(db::Connection& connection, const std::string& quotedTable) {
    TUniversalQuery q;
    q.BindConnection(connection.Name());
    TQueryThread::OpenSql(q, "SELECT count(*) FROM " + quotedTable);
    const std::int64_t count = q.QueryEof() ? -1 : q.Fields(0).AsLargeInt();
    q.CloseQuery();
    return count;
}

bool AsksBeforeClear(const TTransferOptions& options, bool targetEmpty) {
    return !targetEmpty && options.AskBeforeClear;
}

std::int64_t TQueryThread::RowCount(db::Connection& connection, const std::string& t) {
    return CountRows(connection, &connection == &Source() ? QuoteSource(t) : QuoteTarget(t));
}

bool TQueryThread::CountTable(db::Connection& connection, const std::string& t, std::int64_t& count) {
    count = -1;
    try {
        count = RowCount(connection, t);
        return count >= 0;
    } catch (const std::exception& e) {
        // A count the stop cancelled is no failure of the table.
        if (!IsStopRequested()) ReportError(strings::kLabelCountFailed + t, &e);
        return false;
    }
}

void TQueryThread::CountAtStart(const std::string& t) {
    // The flags of the open are stale by now: rows may have come or gone
    // since. A count that fails counts as "not empty": the source is then
    // copied, the target asked about.
    clearPending_ = false;
    sourceCount_ = -1;
    targetCount_ = -1;
    // A table refused for a name its copy cannot write is not counted
    // either: the refusal (ClearTarget) says why.
    if (!NameRefusalOf(t).empty()) return;
    if (TTbl* source = SourceTables().Find(t)) {
        CountTable(Source(), t, sourceCount_);
        source->Empty = sourceCount_ == 0;
    }
    if (TTbl* target = TargetTables().Find(t); target && target->Compatible) {
        CountTable(Target(), t, targetCount_);
        target->Empty = targetCount_ == 0;
    }
}

bool TQueryThread::DeleteTargetRows(TUniversalQuery& query, const std::string& t) {
    AddInfoLine(strings::kDeletingFrom + t);
    try {
        // A target that checks each deleted row would refuse to delete a
        // parent row before the rows of the same table that refer to it:
        // the references go first (the rows go right after, in the same
        // transaction).
        for (const std::string& sql : SelfReferencesFirstSql(t, TargetKeys(), KeySides())) ExecSql(query, sql);
        ExecSql(query, "delete from " + QuoteTarget(t));
        return true;
    } catch (const db::DbError& e) {
        // A delete the stop cancelled is the stop, not a failed clear.
        if (IsStopRequested()) throw;
        if (e.Category() == db::DbErrorCategory::LockWait) {
            // Another connection holds rows of the table: say whose rows
            // were waited for and what to do, then the server's words.
            AddInfoLine(std::string(strings::kClearFailed) + " " + FormatText(strings::kDeleteLockWait, {t}) + " " +
                        e.what());
            return false;
        }
        AddInfoLine(std::string(strings::kClearFailed) + " " + e.what());
        return false;
    } catch (const std::exception& e) {
        if (IsStopRequested()) throw;
        AddInfoLine(std::string(strings::kClearFailed) + " " + e.what());
        return false;
    }
}

bool TQueryThread::VerifyTargetCount(const std::string& t, std::int64_t expected, bool beforeCommit) {
    std::int64_t count = -1;
    try {
        count = RowCount(Target(), t);
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelVerify + t, &e);
        outcome_.Check = strings::kCheckRowsDiffer;
        return false;
    }
    if (count == expected) {
        AddInfoLine(FormatText(strings::kCountMatches, {Num(count)}));
        outcome_.Check = strings::kCheckRowsOk;
        return true;
    }
    tableHadErrors_ = true;
    outcome_.Check = strings::kCheckRowsDiffer;
    const db::DbError error(FormatText(beforeCommit ? strings::kCountDiffers : strings::kCountDiffersCommitted,
                                       {Num(count), Num(expected)}));
    ReportError(strings::kLabelVerify + t, &error);
    return false;
}

void TQueryThread::ShowPercent(std::int64_t sourceCount, int& lastPercent) {
    const int p = CopyPercent(rowsDone_, sourceCount);
    if (p == lastPercent) return;
    lastPercent = p;
    progress_.OfferStatusText(FormatText(
        strings::kPercentFormat, {strings::kCopyingData, Num(tablesStarted_), Num(tablesTotal_), Num(p)}));
}

void TQueryThread::CopyTable(const std::string& t) {
    TTbl* target = TargetTables().Find(t);
    if (!target) {
        AddInfoLine(strings::kCannotCopyTable + t + strings::kTableMissing);
        FinishTable(TTableOutcome::Result::NotInTarget);
        return;
    }
    if (const std::string refusal = NameRefusalOf(t); !refusal.empty()) {
        AddInfoLine(strings::kCannotCopyTable + t + refusal);
        FinishTable(TTableOutcome::Result::Incompatible);
        return;
    }
    if (!target->Compatible) {
        SayIncompatible(t);
        FinishTable(TTableOutcome::Result::Incompatible);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    tableHadErrors_ = false;
    const bool clear = clearPending_;
    clearPending_ = false;
    // A table of a group (CopyGroup): its triggers and indexes are off and
    // its old rows deleted already, inside the group's transaction, which
    // per table stays open for the group's later tables.
    TGroupMember* member = group_ ? group_->Current : nullptr;
    const bool holdCommit = member && transactionPerTable_;
    // Rows the target keeps besides this run's: none once it is emptied;
    // -1 when unknown (the check after the copy is then left out).
    std::int64_t keptRows = 0;
    if (!clear) {
        keptRows = targetCount_;
        if (keptRows < 0) CountTable(Target(), t, keptRows);
    }
    targetCount_ = -1;

    // A script that cannot be written ends the run (StartUpload) while the
    // target is still untouched.
    bool script = opt_.WriteScripts;
    if (script) {
        try {
            script = PrepareScriptFile(t);
        } catch (...) {
            outcome_.Seconds = SecondsSince(started);
            FinishTable(TTableOutcome::Result::Failed);
            throw;
        }
    }

    // Off: triggers, indexes, then the source's generator values.
    std::vector<const TTrigger*> triggersOff;
    std::vector<const TIndex*> indexesOff;
    if (!member) {
        SwitchTriggers(target->Triggers, false, &triggersOff);
        SwitchIndexes(target->Indexes, false, &indexesOff);
    }
    RefreshIncrem(target->Triggers, false);
    if (tableHadErrors_) {
        ReportError(strings::kLabelSwitchOffFailed, nullptr);
        // The table is not copied (and keeps its rows); the target must not
        // stay half switched.
        SwitchBackOn(triggersOff, indexesOff);
        outcome_.Seconds = SecondsSince(started);
        FinishTable(TTableOutcome::Result::SwitchOffFailed);
        return;
    }

    // Counted when the table's turn came (StartUpload); counted here when
    // the copy is called on its own.
    std::int64_t sourceCount = sourceCount_;
    if (sourceCount < 0) CountTable(Source(), t, sourceCount);
    sourceCount_ = -1;
    if (sourceCount < 0) sourceCount = 0;
    outcome_.SourceRows = sourceCount;

    if (script) {
        try {
            WriteScript({}, nullptr, 0, 0, t);
        } catch (...) {
            SwitchBackOn(triggersOff, indexesOff);
            outcome_.Seconds = SecondsSince(started);
            FinishTable(TTableOutcome::Result::Failed);
            throw;
        }
    }

    rowsDone_ = 0;
    int lastPercent = 0;
    dataScriptBroken_ = false;

    std::unique_ptr<TUniversalQuery> src, dst;
    std::unique_ptr<TBlockReader> reader;
    std::optional<TCopyTransaction> ownTx;
    TCopyTransaction& tx =
        member ? *group_->Tx : ownTx.emplace(Target(), transactionPerTable_, [this] { CommitDataScript(); });
    const auto reportRollback = [&](const std::exception& e) { ReportError(strings::kLabelRollback + t, &e); };
    std::int64_t landed = 0;  // rows of this run that stay in the target
    bool stopped = false;
    bool committed = false;  // the final commit (per table, or a lone delete) went through
    bool clearFailed = false;
    bool copyComplete = false;  // every row of the source is in the target
    bool rowsLineDue = false;   // the copy began and its rows line is not said yet
    std::exception_ptr endRun;
    try {
        host_.SuspendPreview();
        src = NewQuery(Source());
        dst = NewQuery(Target());
        if (!member) tx.BeginTable(clear);
        SetCancellable(true);
        // A stop requested before the span opened cancelled nothing: the
        // table is stopped before its first statement.
        if (IsStopRequested()) throw db::DbError(strings::kLabelStopped);
        if (clear && !member && !DeleteTargetRows(*dst, t)) {
            clearFailed = true;
            throw db::DbError(strings::kClearFailed);
        }
        AddInfoLine(strings::kCopyStarts);
        rowsLineDue = true;

        src->SetFetchAll(false);
        src->SetRowsPerFetch(std::min(kFirstPieceRows, ReadAheadRows()));
        src->SetInlineBlobLimit(opt_.InlineBlobLimit);
        src->SetFitInlineBlobs(true);
        src->SetMaxBlockBytes(std::max<std::size_t>(ReadAheadBytes() / kPiecesHeld, 1));
        // A table that refers to itself is read parents first.
        OpenSql(*src, SourceSelectSql(t, TargetKeys(), KeySides()));
        reader = std::make_unique<TBlockReader>(*src, kReadDepth);
        reader->Start(ReadAheadRows());

        TBlockInserter inserter(*this, *dst, t, *target, tx);
        bool failed = false;
        const std::size_t blockRows = BlockRows();
        // The piece being inserted and how many of its rows are done: a
        // block may end inside a piece, whose rest starts the next block.
        const db::Block* piece = nullptr;
        std::size_t pieceDone = 0;
        // The stop ends the table: its open transaction is rolled back.
        const auto stopTable = [&] {
            SetCancellable(false);
            ReportError(strings::kLabelStopped, nullptr);
            tableHadErrors_ = true;
            clearAnswer_ = TClearAnswer::Stop;
            stopped = true;
            tx.Rollback();
        };
        for (;;) {
            // A stop requested between two blocks ends the table before the
            // next one. Per block the blocks so far are committed: when they
            // held the source's last rows, the table is copied whole and the
            // stop takes effect before the next table.
            if (IsStopRequested()) {
                if (!transactionPerTable_ && SourceAtEnd(*reader, piece, pieceDone))
                    clearAnswer_ = TClearAnswer::Stop;
                else
                    stopTable();
                break;
            }
            std::size_t inBlock = 0;
            bool ok = true;
            while (inBlock < blockRows) {
                if (!piece) {
                    piece = reader->Next();
                    pieceDone = 0;
                    if (!piece) break;
                }
                if (!inserter.Prepared()) inserter.Prepare(piece->Columns);
                const std::size_t n = std::min(piece->Rows() - pieceDone, blockRows - inBlock);
                ok = inserter.Insert(*piece, pieceDone, n, inBlock);
                inBlock += n;
                pieceDone += n;
                if (ok) host_.RowsProgress(t, rowsDone_ + static_cast<std::int64_t>(inBlock), sourceCount);
                if (pieceDone == piece->Rows()) {
                    reader->Release(piece);
                    piece = nullptr;
                }
                if (!ok) break;
            }
            if (inBlock == 0) break;
            if (ok) ok = inserter.FinishBlock();
            if (!ok && IsStopRequested()) {
                // The stop cancelled the block's statement.
                stopTable();
                break;
            }
            if (!ok) {
                SetCancellable(false);
                // Per table the table's rows go, per block the block's.
                tableHadErrors_ = true;
                failed = true;
                tx.Rollback(reportRollback);
                break;
            }
            if (!transactionPerTable_) landed += static_cast<std::int64_t>(inBlock);
            rowsDone_ += static_cast<std::int64_t>(inBlock);
            ShowPercent(sourceCount, lastPercent);
            host_.ProcessEvents();
        }
        reader->Stop();
        SetCancellable(false);

        // The end of the loop, however it ended.
        try {
            if (failed || stopped) {
                // Whatever stays of a failed table's transaction goes: it
                // is never committed.
                tx.Rollback();
            } else if (tx.Open()) {
                // Per table the new rows are counted inside the
                // transaction, so that a mismatch leaves the old rows; per
                // block only a delete without any block can be open here.
                if (!transactionPerTable_ || keptRows < 0 || VerifyTargetCount(t, keptRows + rowsDone_, true)) {
                    // A group's rows are committed by the group, or rolled
                    // back with it (EndGroup).
                    if (!holdCommit) {
                        tx.Commit();
                        committed = true;
                    }
                    if (transactionPerTable_) landed = rowsDone_;
                } else {
                    failed = true;
                    tx.Rollback();
                }
            }
            if (!transactionPerTable_ && !failed && !stopped && keptRows >= 0)
                VerifyTargetCount(t, keptRows + landed, false);
            const bool oldRowsGone = clear && (committed || holdCommit || landed > 0);
            target->Empty = landed == 0 && (oldRowsGone || target->Empty);
            AddInfoLine(strings::kRowsCopiedStart + Num(landed) + strings::kRowsCopiedEnd);
            rowsLineDue = false;
            copyComplete = !failed && !stopped;
        } catch (const std::exception& e) {
            tableHadErrors_ = true;
            ReportError(strings::kLabelCommit + t, &e);
            // A commit that failed may leave the transaction open; its rows
            // must not stay, nor may it take in the switching that follows.
            tx.Rollback(reportRollback);
        }
        src->CloseQuery();
        dst->CloseQuery();
    } catch (const std::exception& e) {
        SetCancellable(false);
        tableHadErrors_ = true;
        if (IsStopRequested() && !clearFailed) {
            // A statement the stop cancelled (or one that failed while the
            // stop was under way): the table ends as a stop ends it.
            ReportError(strings::kLabelStopped, nullptr);
            clearAnswer_ = TClearAnswer::Stop;
            stopped = true;
            // Said as when the stop falls between two blocks: the rows that
            // stay (per block, the committed blocks).
            if (rowsLineDue) AddInfoLine(strings::kRowsCopiedStart + Num(landed) + strings::kRowsCopiedEnd);
        } else if (!clearFailed) {
            ReportError(strings::kLabelCopy + t, &e);
        }
        if (reader) reader->Stop();
        // Per table the table's rows go; per block the block under way
        // (its earlier blocks are committed). A rollback that fails ends the
        // run after this table, but only once the target is switched on.
        tx.Rollback([&](const std::exception& re) {
            ReportError(strings::kLabelRollback + t, &re);
            endRun = std::current_exception();
        });
    }
    // Nothing of the copy stays open to take in the switching on; a
    // group's transaction holding this table's rows stays open to its end,
    // and so do the rows of its data script.
    if (holdCommit && copyComplete) {
        // The next table of the group may write to the same script file,
        // whose pending rows start afresh: this table's wait apart.
        std::string pending = std::exchange(pendingScriptPath_, {});
        std::error_code ec;
        if (!pending.empty() && std::filesystem::exists(pending, ec)) {
            const std::string own = pending + "." + Num(static_cast<std::int64_t>(member->Position));
            std::filesystem::rename(pending, own, ec);
            if (!ec) pending = own;
        }
        member->PendingScript = pending;
        member->DataScript = dataScriptPath_;
    } else {
        tx.Rollback(reportRollback);
        DiscardDataScript();
    }

    // Always: free the queries, switch on what this table switched off, set
    // the generators, report.
    try {
        reader.reset();
        src.reset();
        dst.reset();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelFreeQueries, &e);
    }
    if (member) {
        // The group switches on and sets the generators once its rows are
        // committed.
        member->CopyComplete = copyComplete;
        member->RefreshDue = !clearFailed && (copyComplete || landed > 0);
        member->VerifyDue = copyComplete && opt_.Verify;
    } else {
        try {
            SwitchBackOn(triggersOff, indexesOff);
            // The generators continue after the copied rows' keys: a table
            // none of whose rows stayed (a failed or stopped copy rolled
            // back) keeps its own.
            if (!clearFailed && (copyComplete || landed > 0)) RefreshIncrem(target->Triggers, true);
        } catch (const std::exception& e) {
            tableHadErrors_ = true;
            ReportError(strings::kLabelSwitchOn + t, &e);
        }
        if (copyComplete && opt_.Verify) VerifyChecksums(t);
    }
    try {
        host_.ResumePreview();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelPreview, &e);
    }
    if (member)
        member->HadErrors = tableHadErrors_;
    else
        AddInfoLine(FormatText(tableHadErrors_ ? strings::kTableHadErrors : strings::kTableSucceeded, {t}));

    outcome_.RowsCopied = landed;
    outcome_.Seconds = SecondsSince(started);
    FinishTable(clearFailed        ? TTableOutcome::Result::ClearFailed
                : stopped          ? TTableOutcome::Result::Stopped
                : !copyComplete    ? TTableOutcome::Result::Failed
                : tableHadErrors_  ? TTableOutcome::Result::CopiedWithErrors
                                   : TTableOutcome::Result::Copied);
    if (endRun) std::rethrow_exception(endRun);
}

}  // namespace trovix
