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

#include "db/Connection.h"
#include "transfer/BlockInsert.h"
#include "transfer/BlockReader.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

constexpr std::size_t kReadDepth = 3;
// The rows fetched when the source opens: few, so that the target's inserts
// begin while the reader fetches the next pieces.
constexpr std::size_t kFirstPieceRows = 500;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool TQueryThread::ClearTarget(const std::string& t) {
    TTbl* target = TargetTables().Find(t);
    if (!target) return false;
    if (const std::string refusal = NameRefusalOf(t); !refusal.empty()) {
        AddInfoLine(strings::kCannotCopyTable + t + refusal);
        FinishTable(TTableOutcome::Result::Incompatible);
        return false;
    }
    if (!target->Compatible) {
        AddInfoLine(strings::kCannotCopyTable + t + strings::kSourceDiffers);
        FinishTable(TTableOutcome::Result::Incompatible);
        return false;
    }
    bool asked = false;
    ClearReply reply = ClearReply::Yes;
    if (!target->Empty && opt_.ClearCBox && clearAnswer_ == TClearAnswer::None) {
        asked = true;
        try {
            reply = host_.AskClear(strings::kClearQuestion, t);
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
                return false;
            case ClearReply::NoToAll: clearAnswer_ = TClearAnswer::NoToAll; break;
            case ClearReply::YesToAll: clearAnswer_ = TClearAnswer::YesToAll; break;
            case ClearReply::Yes:
            case ClearReply::No: break;
        }
    }
    const bool keep = !target->Empty && (clearAnswer_ == TClearAnswer::NoToAll || (asked && reply == ClearReply::No));
    if (keep) {
        AddInfoLine(strings::kTableNotEmpty);
        FinishTable(TTableOutcome::Result::KeptNotEmpty);
        return false;
    }
    AddInfoLine(strings::kDeletingFrom + t);
    try {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Target());
        ExecSql(*q, "delete from " + QuoteTarget(t));
        target->Empty = true;
        return true;
    } catch (const std::exception& e) {
        AddInfoLine(std::string(strings::kClearFailed) + " " + e.what());
        FinishTable(TTableOutcome::Result::ClearFailed);
        return false;
    }
}

void TQueryThread::ShowPercent(std::int64_t sourceCount, int& lastPercent) {
    const int p = CopyPercent(rowsDone_, sourceCount);
    if (p == lastPercent) return;
    lastPercent = p;
    host_.Progress().OfferStatusText(FormatText(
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
        AddInfoLine(strings::kCannotCopyTable + t + strings::kSourceDiffers);
        FinishTable(TTableOutcome::Result::Incompatible);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    tableHadErrors_ = false;

    // Off: triggers, indexes, then the source's generator values.
    std::vector<const TTrigger*> triggersOff;
    std::vector<const TIndex*> indexesOff;
    SwitchTriggers(target->Triggers, false, &triggersOff);
    SwitchIndexes(target->Indexes, false, &indexesOff);
    RefreshIncrem(target->Triggers, false);
    if (tableHadErrors_) {
        ReportError(strings::kLabelSwitchOffFailed, nullptr);
        // The table is not copied; the target must not stay half switched.
        SwitchBackOn(triggersOff, indexesOff);
        outcome_.Seconds = SecondsSince(started);
        FinishTable(TTableOutcome::Result::SwitchOffFailed);
        return;
    }

    std::int64_t sourceCount = 0;
    try {
        std::unique_ptr<TUniversalQuery> q = NewQuery(Source());
        OpenSql(*q, "SELECT count(*) FROM " + QuoteSource(t));
        if (!q->QueryEof()) sourceCount = q->Fields(0).AsLargeInt();
        q->CloseQuery();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelCountFailed + t, &e);
    }
    outcome_.SourceRows = sourceCount;

    if (opt_.ScriptCBox) {
        try {
            WriteScript({}, nullptr, 0, 0, t);
        } catch (...) {
            // The run ends here (StartUpload); what was switched off is
            // switched on again first.
            SwitchBackOn(triggersOff, indexesOff);
            outcome_.Seconds = SecondsSince(started);
            FinishTable(TTableOutcome::Result::Failed);
            throw;
        }
    }

    rowsDone_ = 0;
    int lastPercent = 0;
    AddInfoLine(strings::kCopyStarts);

    std::unique_ptr<TUniversalQuery> src, dst;
    std::unique_ptr<TBlockReader> reader;
    std::int64_t landed = 0;  // rows of this run that stay in the target
    bool stopped = false;
    bool copyComplete = false;  // every row of the source is in the target
    std::exception_ptr endRun;
    try {
        host_.SuspendPreview();
        src = NewQuery(Source());
        dst = NewQuery(Target());
        if (transactionPerTable_) Target().StartTransaction();

        src->SetFetchAll(false);
        src->SetRowsPerFetch(std::min(kFirstPieceRows, ReadAheadRows()));
        src->SetInlineBlobLimit(opt_.InlineBlobLimit);
        OpenSql(*src, "SELECT * FROM " + QuoteSource(t));
        reader = std::make_unique<TBlockReader>(*src, kReadDepth);
        reader->Start(ReadAheadRows());

        TBlockInserter inserter(*this, *dst, t, *target);
        bool failed = false;
        const std::size_t blockRows = BlockRows();
        // The piece being inserted and how many of its rows are done: a
        // block may end inside a piece, whose rest starts the next block.
        const db::Block* piece = nullptr;
        std::size_t pieceDone = 0;
        for (;;) {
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
                if (pieceDone == piece->Rows()) {
                    reader->Release(piece);
                    piece = nullptr;
                }
                if (!ok) break;
            }
            if (inBlock == 0) break;
            if (ok) ok = inserter.FinishBlock();
            if (!ok) {
                tableHadErrors_ = true;
                failed = true;
                if (transactionPerTable_) {
                    try {
                        Target().Rollback();
                    } catch (const std::exception& e) {
                        ReportError(strings::kLabelRollback + t, &e);
                    }
                }
                break;
            }
            if (!transactionPerTable_) landed += static_cast<std::int64_t>(inBlock);
            if (IsStopRequested()) {
                ReportError(strings::kLabelStopped, nullptr);
                tableHadErrors_ = true;
                clearAnswer_ = TClearAnswer::Stop;
                stopped = true;
                if (transactionPerTable_) Target().Rollback();
                break;
            }
            rowsDone_ += static_cast<std::int64_t>(inBlock);
            ShowPercent(sourceCount, lastPercent);
            host_.ProcessEvents();
        }
        reader->Stop();

        // The end of the loop, however it ended.
        try {
            if (transactionPerTable_ && Target().InTransaction()) {
                if (failed || stopped) {
                    // Whatever stays of a failed table's transaction goes:
                    // it is never committed.
                    Target().Rollback();
                } else {
                    RequireConnection();
                    Target().Commit();
                    landed = rowsDone_;
                }
            }
            target->Empty = landed == 0;
            AddInfoLine(strings::kRowsCopiedStart + Num(landed) + strings::kRowsCopiedEnd);
            copyComplete = !failed && !stopped;
        } catch (const std::exception& e) {
            tableHadErrors_ = true;
            ReportError(strings::kLabelCommit + t, &e);
            // A commit that failed may leave the transaction open; its rows
            // must not stay, nor may it take in the switching that follows.
            if (Target().InTransaction()) {
                try {
                    Target().Rollback();
                } catch (const std::exception& re) {
                    ReportError(strings::kLabelRollback + t, &re);
                }
            }
        }
        src->CloseQuery();
        dst->CloseQuery();
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelCopy + t, &e);
        if (reader) reader->Stop();
        // Per table the table's rows go; per block the block under way
        // (its earlier blocks are committed). Either way no transaction
        // stays open to swallow the switching statements that follow.
        if (Target().InTransaction()) {
            try {
                Target().Rollback();
            } catch (const std::exception& re) {
                // The run ends after this table (as a failed rollback always
                // did), but only once the target is switched on again.
                ReportError(strings::kLabelRollback + t, &re);
                endRun = std::current_exception();
            }
        }
    }

    // Always: free the queries, switch on, set the generators, report.
    try {
        reader.reset();
        src.reset();
        dst.reset();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelFreeQueries, &e);
    }
    try {
        SwitchTriggers(target->Triggers, true);
        SwitchIndexes(target->Indexes, true);
        RefreshIncrem(target->Triggers, true);
    } catch (const std::exception& e) {
        tableHadErrors_ = true;
        ReportError(strings::kLabelSwitchOn + t, &e);
    }
    try {
        host_.ResumePreview();
    } catch (const std::exception& e) {
        ReportError(strings::kLabelPreview, &e);
    }
    AddInfoLine(FormatText(tableHadErrors_ ? strings::kTableHadErrors : strings::kTableSucceeded, {t}));

    outcome_.RowsCopied = landed;
    outcome_.Seconds = SecondsSince(started);
    FinishTable(stopped            ? TTableOutcome::Result::Stopped
                : !copyComplete    ? TTableOutcome::Result::Failed
                : tableHadErrors_  ? TTableOutcome::Result::CopiedWithErrors
                                   : TTableOutcome::Result::Copied);
    if (endRun) std::rethrow_exception(endRun);
}

}  // namespace trovix
