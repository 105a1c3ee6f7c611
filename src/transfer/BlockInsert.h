#pragma once
// The insert of a table's rows: one parameterised INSERT with one parameter
// per source column, executed as an array over all rows of a piece of the
// source. The values are bound straight from the source's column buffers
// (no row is copied); only the hex-text byte columns are converted on the
// way. Pictures in blob columns are saved on the way when asked to; a blob
// that is not a JPEG picture is copied and not saved.
//
// Values keep their exactness: integers travel with 64 bits, date-times as
// they are (also before 1899-12-30, which every target system can hold),
// decimals as their exact decimal text and bytes as bytes; the target's
// driver converts them to the target column's type.
//
// Thread rules: used by the thread that runs the table's copy.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/DbKind.h"
#include "db/Cursor.h"
#include "db/Params.h"

namespace trovix {

class TCopyTransaction;
class TQueryThread;
class TUniversalQuery;
struct TTbl;

// The declared type (and size, precision and scale) of the parameter of a
// source column for an insert from one kind into another:
// TSqlDialect::DeclareParam of the target's dialect (SQL dialect 3) with the
// source's.
void DeclareParam(db::Param& param, const db::ColumnDesc& column, DbKind sourceKind, DbKind targetKind);

class TBlockInserter {
public:
    TBlockInserter(TQueryThread& run, TUniversalQuery& target, std::string table, TTbl& targetTable,
                   TCopyTransaction& transaction);

    bool Prepared() const noexcept { return prepared_; }
    // Builds the statement and declares the parameters from the source's
    // columns, and sets the target's array DML size. Errors pass on.
    void Prepare(const std::vector<db::ColumnDesc>& sourceColumns);
    // Inserts rows [offset, offset + count) of a piece read from the source;
    // the first of them is row `blockRow` of the current block (pictures are
    // numbered RowsDone + blockRow + row). The first rows of a block open
    // the block's transaction in the per-block scheme. False after the
    // failure has been reported and, in the per-block scheme, the block
    // rolled back.
    bool Insert(const db::Block& piece, std::size_t offset, std::size_t count, std::size_t blockRow);
    // Ends a block: commits it in the per-block scheme. False as Insert.
    bool FinishBlock();

    const std::vector<std::string>& TargetNames() const noexcept { return names_; }

private:
    bool Fail(const std::exception* error);

    TQueryThread& run_;
    TCopyTransaction& tx_;
    TUniversalQuery& target_;
    std::string table_;
    TTbl& targetTable_;
    bool prepared_ = false;
    std::vector<std::string> names_;     // target column per source column
    std::vector<db::Param*> params_;     // per source column; nullptr when the statement lacks it
    std::vector<bool> hex_;              // per source column
    std::vector<bool> blob_;             // per source column
    std::vector<bool> notPicture_;       // per source column: a non-picture was met (and told once)
    std::string scriptHead_;             // "INSERT INTO t(cols) VALUES " for the data script
};

}  // namespace trovix
