#include "transfer/BlockInsert.h"

#include "common/SqlNames.h"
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

bool IsFirebirdKind(DbKind kind) { return kind != kDbKindOracle && kind != kDbKindMsSql; }

constexpr std::size_t kAllRows = 2147483647;

}  // namespace

std::string JoinColumnNames(const std::vector<std::string>& names, DbKind kind, int sqlDialect) {
    // Towards Oracle and MS SQL Server every name is quoted, so that each
    // keeps its exact case.
    const bool quote = !IsFirebirdKind(kind);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ',';
        std::string name = QuoteName(kind, sqlDialect, names[i]);
        out += quote && name.front() != '"' ? QuotedIdentifier(name) : name;
    }
    return out;
}

std::vector<std::string> InsertParamNames(const std::vector<std::string>& targetNames) {
    // A name that is a parameter name of its own stands after "Val_"; any
    // other gets "Val_C" and its column number, unique in the statement
    // (parameter names are compared without regard to letter case).
    auto isParamName = [](std::string_view n) {
        if (n.empty()) return false;
        for (const char c : n) {
            const bool ascii = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '$';
            if (!ascii) return false;
        }
        return true;
    };
    std::vector<std::string> out(targetNames.size());
    std::vector<std::string> taken;
    auto isTaken = [&taken](std::string_view n) {
        for (const std::string& t : taken)
            if (IEquals(t, n)) return true;
        return false;
    };
    for (std::size_t i = 0; i < targetNames.size(); ++i) {
        if (!isParamName(targetNames[i]) || isTaken("Val_" + targetNames[i])) continue;
        out[i] = "Val_" + targetNames[i];
        taken.push_back(out[i]);
    }
    for (std::size_t i = 0; i < targetNames.size(); ++i) {
        if (!out[i].empty()) continue;
        std::string n = "Val_C" + std::to_string(i + 1);
        while (isTaken(n)) n += '_';
        out[i] = n;
        taken.push_back(n);
    }
    return out;
}

std::string InsertStatement(std::string_view table, const std::vector<std::string>& targetNames, DbKind kind,
                            int sqlDialect) {
    const std::vector<std::string> params = InsertParamNames(targetNames);
    std::string placeholders;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i > 0) placeholders += ',';
        placeholders += ":" + params[i];
    }
    return "INSERT INTO " + QuoteName(kind, sqlDialect, table) + "(\r\n" +
           JoinColumnNames(targetNames, kind, sqlDialect) + ") values (\r\n" + placeholders + ")";
}

void DeclareParam(db::Param& param, const db::ColumnDesc& column, DbKind sourceKind, DbKind targetKind) {
    param.SetSize(0);
    // A decimal reaches the target exactly only with its digits declared.
    param.SetPrecision(column.Precision);
    param.SetScale(column.Scale);
    if (column.Type == ftString) {
        param.SetType(ftString);
        param.SetSize(column.Size);
    } else if (IsBlobType(column.Type)) {
        param.SetType(ftBlob);
    } else if (column.Type == ftTimeStamp) {
        if (IsFirebirdKind(sourceKind) && !IsFirebirdKind(targetKind))
            param.SetType(ftDateTime);
        else if (!IsFirebirdKind(sourceKind) && IsFirebirdKind(targetKind))
            param.SetType(ftTimeStamp);
        else
            param.SetType(ftUnknown);
    } else {
        param.SetType(column.Type);
    }
}

TBlockInserter::TBlockInserter(TQueryThread& run, TUniversalQuery& target, std::string table, TTbl& targetTable,
                               TCopyTransaction& transaction)
    : run_(run), tx_(transaction), target_(target), table_(std::move(table)), targetTable_(targetTable) {}

void TBlockInserter::Prepare(const std::vector<db::ColumnDesc>& columns) {
    const TTransferContext& ctx = run_.Context();
    names_.clear();
    for (const db::ColumnDesc& c : columns)
        names_.push_back(ResolveTargetColumn(ctx.TargetDbKind, table_, c.Name, &targetTable_.Fields));
    const int dialect = run_.Context().DBTarget->SqlDialect();
    target_.SetSQL(InsertStatement(table_, names_, ctx.TargetDbKind, dialect));
    scriptHead_ = "INSERT INTO " + run_.QuoteTarget(table_) + " (" + JoinColumnNames(names_, ctx.TargetDbKind, dialect) +
                  ") VALUES (";
    const std::vector<std::string> paramNames = InsertParamNames(names_);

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
        if (!p) continue;
        DeclareParam(*p, columns[i], ctx.SourceDbKind, ctx.TargetDbKind);
        // The MS SQL driver sends rows with blobs one at a time.
        if (blob_[i] && ctx.TargetDbKind == kDbKindMsSql) dbTarget.SetArrayDmlSize(1);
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
                for (std::size_t r = 0; r < end; ++r)
                    SetHexTextParam(*p, piece.Data[i], r, ctx.SourceDbKind, ctx.TargetDbKind);
            } else {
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
                        if (!notPicture_[i])
                            run_.Host().AddInfoLine(FormatText(strings::kNotAPicture, {table_, names_[i]}));
                        notPicture_[i] = true;
                        continue;
                    }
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
            target_.ExecArray(count, offset, slot0);
        } catch (const db::DbError& e) {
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
    run_.WriteDataScript(scriptHead_, target_.Params(), offset, count, table_);
    return true;
}

bool TBlockInserter::FinishBlock() {
    try {
        tx_.EndBlock();
        return true;
    } catch (const std::exception& e) {
        return Fail(&e);
    }
}

}  // namespace trovix
