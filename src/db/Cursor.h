#pragma once
// Forward-only result sets read in blocks of rows into column buffers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/ColumnBuffer.h"
#include "db/FieldType.h"

namespace trovix::db {

struct ColumnDesc {
    std::string Name;             // as the result set reports it (alias or column name)
    TFieldType Type = ftUnknown;  // field type code after the type-mapping rules
    DataType SourceType = DataType::dtUnknown;  // the data type the driver read it as
    std::int32_t Size = 0;        // characters for text, bytes for binary; 0 = unbounded
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    bool Nullable = true;
    std::string NativeType;       // the server's own type text, e.g. "VARCHAR(60)"
};

// One block of rows: descriptions and one buffer per column.
class Block {
public:
    std::vector<ColumnDesc> Columns;
    std::vector<ColumnBuffer> Data;

    std::size_t Rows() const noexcept { return Data.empty() ? rows_ : Data.front().Rows(); }
    // The bytes its rows' values take (ColumnBuffer::DataBytes of every column).
    std::size_t DataBytes() const noexcept;
    // Column by name, without regard to (ASCII) letter case; -1 when absent.
    int IndexOf(std::string_view name) const;
    // Prepares an empty block for these columns (buffers of the fitting storage).
    void Reset(const std::vector<ColumnDesc>& columns);
    void ClearRows();
    // Makes the block ready for the next rows of a result with these
    // columns: its rows cleared when its layout is theirs (buffers and their
    // capacity kept), else Reset to them.
    void Ready(const std::vector<ColumnDesc>& columns);
    // For result sets without columns.
    void SetRowCount(std::size_t rows) { rows_ = rows; }

private:
    std::size_t rows_ = 0;
};

// A type-mapping rule: a column read as Source whose scale and precision lie
// within the given bounds (-1 = unbounded) is delivered as Target.
struct MapRule {
    DataType Source = DataType::dtUnknown;
    std::int32_t ScaleMin = -1, ScaleMax = -1;
    std::int32_t PrecisionMin = -1, PrecisionMax = -1;
    DataType Target = DataType::dtUnknown;
};

struct CursorOptions {
    // Blobs up to this many bytes arrive in the block without a round trip
    // per blob where the driver can arrange it; larger blobs are read by the
    // driver's blob calls. 0 lets the driver choose.
    std::size_t InlineBlobLimit = 0;
    // A long read of many rows: with InlineBlobLimit 0 the driver may spend
    // one more query on the blob sizes of the first rows to declare no more
    // inline room than they need, which lets a server send more rows per
    // round trip.
    bool FitInlineBlobs = false;
    // A fetched block ends before this many bytes of values (Block::DataBytes)
    // even when it has fewer rows than asked for, so that rows of large
    // blobs cannot make a block of thousands of rows; a block always gets at
    // least one row, however large. 0: no limit but the rows.
    std::size_t MaxBlockBytes = 0;
    // Applied in order to every column; the first rule that fits decides.
    std::vector<MapRule> MapRules;
};

// Field type of a platform data type, and whether a rule fits a column.
TFieldType FieldTypeOf(DataType type);
bool RuleFits(const MapRule& rule, const ColumnDesc& column);
// Applies the rules to the descriptions (Type and SourceType) and returns,
// per column, the data type the values must be converted to (dtUnknown when
// no rule fits). Drivers call this once after describing the result.
std::vector<DataType> ApplyMapRules(const std::vector<MapRule>& rules,
                                    std::vector<ColumnDesc>& columns);

// Tells a driver's fetch loop when a block has its fill of bytes
// (CursorOptions::MaxBlockBytes). Asked after every row: the block is full
// when another row as large as the last one would carry it past the limit,
// so that uniform rows stay within it and an odd large row overshoots it by
// less than its own size.
class BlockFill {
public:
    explicit BlockFill(std::size_t maxBytes) noexcept : max_(maxBytes) {}
    // Starts a block that holds `block`'s rows so far (usually none).
    void Begin(const Block& block) noexcept { last_ = block.DataBytes(); }
    bool Full(const Block& block) noexcept;

private:
    std::size_t max_;
    std::size_t last_ = 0;
};

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual const std::vector<ColumnDesc>& Columns() const = 0;
    // Replaces the rows of `block` with up to maxRows next rows (the block is
    // Reset to Columns() when its layout differs), fewer when the cursor's
    // MaxBlockBytes ends the block first. Returns the rows read; 0 at the end
    // of the result. Memory is bounded by one block.
    virtual std::size_t Fetch(Block& block, std::size_t maxRows) = 0;
    // True once a Fetch has seen the end of the result.
    virtual bool Eof() const = 0;
    // Releases the server-side cursor; its own transaction, if it started one,
    // ends. Safe to call twice.
    virtual void Close() = 0;
};

}  // namespace trovix::db
