/*
 * Appends rows to a column buffer and reads them back. Every append pushes one null flag and one
 * slot into the vector that fits the storage kind, so Rows() matches that vector's length. Text
 * and bytes values sit back to back in the arena, and each row stores only its end offset there.
 */
#include "db/ColumnBuffer.h"

#include <cassert>

namespace trovix::db {

// Clear empties every vector whatever the kind, so nothing of the previous kind's data survives.
void ColumnBuffer::Reset(Storage kind) {
    kind_ = kind;
    Clear();
}

void ColumnBuffer::Clear() {
    nulls_.clear();
    ints_.clear();
    doubles_.clear();
    ends_.clear();
    arena_.clear();
}

// Only the vector of the current kind is reserved; arenaBytes counts only for Text and Bytes.
void ColumnBuffer::Reserve(std::size_t rows, std::size_t arenaBytes) {
    nulls_.reserve(rows);
    switch (kind_) {
        case Storage::Int64:
        case Storage::DateTime:
            ints_.reserve(rows);
            break;
        case Storage::Double:
            doubles_.reserve(rows);
            break;
        case Storage::Text:
        case Storage::Bytes:
            ends_.reserve(rows);
            arena_.reserve(arenaBytes);
            break;
    }
}

std::string_view ColumnBuffer::Bytes(std::size_t row) const {
    // A row's value runs from the previous row's end to its own, e.g. ends_ {3,3,8}: row 1 gives
    // begin 3, length 0; row 2 gives begin 3, length 5.
    const std::uint64_t begin = row == 0 ? 0 : ends_[row - 1];
    return std::string_view(arena_.data() + begin, ends_[row] - begin);
}

void ColumnBuffer::AppendNull() {
    nulls_.push_back(1);
    switch (kind_) {
        case Storage::Int64:
        case Storage::DateTime:
            // A zero placeholder keeps the slot count equal to the null-flag count, so row indexes
            // stay aligned.
            ints_.push_back(0);
            break;
        case Storage::Double:
            doubles_.push_back(0);
            break;
        case Storage::Text:
        case Storage::Bytes:
            // A null text slot ends where the arena ends, so it reads as empty and later offsets
            // stay right.
            ends_.push_back(arena_.size());
            break;
    }
}

void ColumnBuffer::AppendInt(std::int64_t value) {
    assert(kind_ == Storage::Int64 || kind_ == Storage::DateTime);
    nulls_.push_back(0);
    ints_.push_back(value);
}

void ColumnBuffer::AppendDouble(double value) {
    assert(kind_ == Storage::Double);
    nulls_.push_back(0);
    doubles_.push_back(value);
}

void ColumnBuffer::AppendBytes(std::string_view value) {
    assert(kind_ == Storage::Text || kind_ == Storage::Bytes);
    nulls_.push_back(0);
    arena_.append(value.data(), value.size());
    ends_.push_back(arena_.size());
}

}  // namespace trovix::db
