/*
 * Copies a table's rows into the target database as array inserts, one slice of a fetched block at
 * a time. Prepare must run first: it maps each source column to a target column and its insert
 * parameter, builds the INSERT statement and the script head, and flags hex-text and blob columns.
 * Insert binds the slice's column buffers to those parameters, saves JPEG blobs to files when
 * asked, opens the block's transaction on the block's first rows and executes the array;
 * FinishBlock ends the block. Any failure goes through Fail, which reports it, marks the table
 * and, per block, rolls back; both then return false.
 */
#include "transfer/BlockInsert.h"

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "platform/Text.h"
#include "schema/Lists.h"
#include "transfer/ColumnRules.h"
#include "transfer/CopyTransaction.h"
#include "transfer/FileNames.h"
#include "transfer/Picture.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

namespace trovix {

namespace {

// Set as the array DML size so a whole slice executes at once; Prepare lowers it to 1 for blobs
// that must go row by row.
constexpr std::size_t kAllRows = 2147483647;

}  // namespace

// The target dialect types the parameter from the source column, reading that column through the
// source dialect.
void DeclareParam(db::Param& param, const db::ColumnDesc& column, DbKind sourceKind, DbKind targetKind) {
    MakeDialect(targetKind, 3)->DeclareParam(param, column, *MakeDialect(sourceKind, 3));
}

// Holds references only: the run, query, target table and transaction must outlive the inserter.
TBlockInserter::TBlockInserter(TQueryThread& run, TUniversalQuery& target, std::string table, TTbl& targetTable,
                               TCopyTransaction& transaction)
    : run_(run), tx_(transaction), target_(target), table_(std::move(table)), targetTable_(targetTable) {}

// Must run before Insert; names_, params_, hex_ and blob_ are indexed like columns, and Insert
// relies on that alignment.
void TBlockInserter::Prepare(const std::vector<db::ColumnDesc>& columns) {
    const TTransferContext& ctx = run_.Context();
    names_.clear();
    for (const db::ColumnDesc& c : columns)
        names_.push_back(ResolveTargetColumn(ctx.TargetDbKind, table_, c.Name, &targetTable_.Fields));
    const TSqlDialect& target = run_.TargetSql();
    target_.SetSQL(target.InsertStatement(table_, names_));
    scriptHead_ = "INSERT INTO " + target.Quote(table_) + " (" + target.ColumnList(names_) + ") VALUES (";
    // Built from the same resolved names as the statement, so FindParam below matches each column
    // by position.
    const std::vector<std::string> paramNames = TSqlDialect::InsertParamNames(names_);

    db::Connection& dbTarget = *ctx.DBTarget;
    dbTarget.SetArrayDmlSize(kAllRows);
    params_.assign(columns.size(), nullptr);
    hex_.assign(columns.size(), false);
    blob_.assign(columns.size(), false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        db::Param* p = target_.FindParam(paramNames[i]);
        params_[i] = p;
        hex_[i] = IsHexTextColumn(table_, names_[i]);
        blob_[i] = IsBlobType(columns[i].Type);
        // A column without a parameter stays null in params_ and Insert skips it.
        if (!p) continue;
        target.DeclareParam(*p, columns[i], run_.SourceSql());
        // Nothing raises the size again, so one such blob column keeps the whole statement at one
        // row per execution.
        if (blob_[i] && target.InsertsBlobsRowByRow()) dbTarget.SetArrayDmlSize(1);
    }
    prepared_ = true;
}

bool TBlockInserter::Fail(const std::exception* error) {
    run_.ReportError(FormatText(strings::kLabelInsertFormat, {table_, Num(run_.RowsDone())}), error);
    run_.MarkTableHadErrors();
    // Per block the failed block goes at once (per table the copy rolls
    // back the whole table).
    if (!tx_.PerTable())
        tx_.Rollback([this](const std::exception& e) { run_.ReportError(strings::kLabelFailedRollback, &e); });
    // Returning false lets Insert and FinishBlock hand Fail's result straight back.
    return false;
}

bool TBlockInserter::Insert(const db::Block& piece, std::size_t offset, std::size_t count, std::size_t blockRow) {
    const TTransferContext& ctx = run_.Context();
    const TTransferOptions& opt = run_.Options();
    const std::size_t end = offset + count;
    try {
        for (std::size_t i = 0; i < params_.size() && i < piece.Data.size(); ++i) {
            db::Param* p = params_[i];
            if (!p) continue;
            if (hex_[i]) {
                // Converted into the parameter's own slots, which must line
                // up with the piece's rows up to the last one executed.
                p->Own().Clear();
                // Slots start at 0, not offset, because ExecArray reads slots offset to end-1 by
                // position; offset 50 and count 10 fill slots 0 to 59.
                for (std::size_t r = 0; r < end; ++r)
                    SetHexTextParam(*p, piece.Data[i], r, ctx.SourceDbKind, ctx.TargetDbKind);
            } else {
                // The parameter reads the piece's buffer in place, so the piece must stay alive
                // until ExecArray has run.
                p->Refer(&piece.Data[i]);
            }
        }
        if (opt.SavePictures) {
            // Byte blobs beside the pictures (passwords, rights masks) are
            // copied but not saved: one line per column and table says so.
            notPicture_.resize(params_.size(), false);
            for (std::size_t i = 0; i < params_.size() && i < piece.Data.size(); ++i) {
                if (!blob_[i] || hex_[i] || !params_[i]) continue;
                const db::ColumnBuffer& values = piece.Data[i];
                for (std::size_t r = offset; r < end; ++r) {
                    if (values.IsNull(r)) continue;
                    const std::string_view picture = values.Bytes(r);
                    if (!IsJpeg(picture)) {
                        // notPicture_ keeps its flags across calls, so the line appears once per
                        // column for the inserter's whole life.
                        if (!notPicture_[i])
                            run_.Host().AddInfoLine(FormatText(strings::kNotAPicture, {table_, names_[i]}));
                        notPicture_[i] = true;
                        continue;
                    }
                    // With RowsDone 1000, blockRow 200, offset 50 and r 52, the file number is
                    // 1202.
                    const std::int64_t number = run_.RowsDone() + static_cast<std::int64_t>(blockRow + r - offset);
                    run_.SavePicToFile(picture, SafeNamePart(table_) + "_" + SafeNamePart(names_[i]) + "_" +
                                                    Num(number));
                }
            }
        }
        // Per block the first rows open the block's transaction, unless the
        // table's delete has opened it already (it commits with them).
        if (blockRow == 0) tx_.BeginBlock();
        TQueryThread::RequireConnection();
        // Slot r of the arrays is row rowsDone + blockRow + (r - offset) of the table.
        const std::int64_t slot0 =
            run_.RowsDone() + static_cast<std::int64_t>(blockRow) - static_cast<std::int64_t>(offset);
        try {
            // With those numbers slot0 is 1150, so a refused row 52 is reported as row 1202.
            target_.ExecArray(count, offset, slot0);
        } catch (const db::DbError& e) {
            // A failed row outside this slice has no bound values here, so the error goes on
            // unchanged.
            if (e.FailedRow() < static_cast<std::int64_t>(offset) || e.FailedRow() >= static_cast<std::int64_t>(end))
                throw;
            // The server's message with the row it refused: its number in the
            // table and its values.
            const std::string row = FormatText(strings::kFailedRowFormat,
                                               {Num(slot0 + e.FailedRow()),
                                                ParamRowText(target_.Params(), static_cast<std::size_t>(e.FailedRow()),
                                                             "Val_")});
            throw db::DbError(std::string(e.what()) + "\n" + row, e.NativeCode(), e.SqlState(), e.FailedRow(),
                              e.Category());
        }
        targetTable_.Empty = false;
    } catch (const std::exception& e) {
        return Fail(&e);
    }
    // Outside the try: a script-writing error reaches the caller rather than Fail, and only rows
    // the server took are scripted.
    run_.WriteDataScript(scriptHead_, target_.Params(), offset, count, table_);
    return true;
}

// A failing EndBlock goes through Fail like an insert error, rolling back per block.
bool TBlockInserter::FinishBlock() {
    try {
        tx_.EndBlock();
        return true;
    } catch (const std::exception& e) {
        return Fail(&e);
    }
}

}  // namespace trovix
