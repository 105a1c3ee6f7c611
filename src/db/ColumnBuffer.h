#pragma once
// Column-wise value storage: the rows of a result block and the slots of an
// array parameter. A buffer holds N slots of one storage kind; variable-length
// values (text, bytes) live back to back in one arena, so a block of 100000
// rows costs a handful of allocations, never one per cell.
//
// Thread rules: a buffer is plain data, used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldType.h"

namespace trovix::db {

class ColumnBuffer {
public:
    explicit ColumnBuffer(Storage kind = Storage::Text) : kind_(kind) {}

    Storage Kind() const noexcept { return kind_; }
    // Empties the buffer and gives it another storage kind (capacity kept).
    void Reset(Storage kind);
    // Empties the buffer, keeping kind and capacity.
    void Clear();
    void Reserve(std::size_t rows, std::size_t arenaBytes = 0);

    std::size_t Rows() const noexcept { return nulls_.size(); }
    bool IsNull(std::size_t row) const { return nulls_[row] != 0; }

    // Typed reads; the caller picks the reader that fits Kind().
    std::int64_t Int(std::size_t row) const { return ints_[row]; }          // Int64, DateTime
    double Double(std::size_t row) const { return doubles_[row]; }          // Double
    std::string_view Bytes(std::size_t row) const;                          // Text, Bytes

    void AppendNull();
    void AppendInt(std::int64_t value);     // Int64, DateTime
    void AppendDouble(double value);        // Double
    void AppendBytes(std::string_view value);  // Text, Bytes

    // Raw column data for drivers that copy whole columns at once.
    const std::uint8_t* NullData() const noexcept { return nulls_.data(); }
    const std::int64_t* IntData() const noexcept { return ints_.data(); }
    const double* DoubleData() const noexcept { return doubles_.data(); }
    std::size_t ArenaBytes() const noexcept { return arena_.size(); }
    // The bytes its values take: the arena and every slot's fixed part.
    std::size_t DataBytes() const noexcept { return arena_.size() + Rows() * (sizeof(std::uint8_t) + sizeof(std::int64_t)); }

private:
    Storage kind_;
    std::vector<std::uint8_t> nulls_;
    std::vector<std::int64_t> ints_;
    std::vector<double> doubles_;
    std::vector<std::uint64_t> ends_;  // end offset in arena_ of every slot
    std::string arena_;
};

}  // namespace trovix::db
