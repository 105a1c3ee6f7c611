#pragma once
// The in-memory description of the tables of one database: tables with their
// columns, indexes, triggers and the generators (sequences, counters) the
// triggers draw numbers from. The program keeps one TTblList per open
// connection (SourceTables, TargetTables); the catalogue readers fill them,
// the comparison and the table report read them, the transfer run copies,
// switches and refreshes by them.
//
// Ownership: every list owns its records; a TTbl owns its three lists, a
// TIndex its Columns, a TTrigger its Generator. TIndex::Table and
// TTrigger::Table point back at the owning TTbl and own nothing; they stay
// valid as long as the record exists, because a table outlives its lists.
// Records are never copied or moved once they sit in a list (the back
// references would dangle), so TTbl is neither copyable nor movable.
//
// Thread rules: lists and records carry no lock. They are filled on the UI
// thread when a connection is opened; while a transfer runs, the worker
// thread reads them and writes TTbl::Empty, TGenerator::Value and ValueRead, and the UI
// leaves them alone because its controls are disabled for the whole run.
//
// Names are compared exactly (byte for byte, letter case significant); the
// only comparison without regard to letter case is the duplicate test of
// TIndex::Columns.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldType.h"

namespace trovix {

struct TTbl;

// One column of a table, as the one-row probe of the table described it.
struct TField {
    std::string Name;
    TFieldType DataType = ftUnknown;  // after the query's type-mapping rules
    std::int32_t FieldIndex = 0;      // 0-based position in the result set
    // As the driver described the column: characters of text, bytes of
    // binary (0: unbounded); digits in all and after the point of a decimal
    // (for a time stamp, digits of its fractions of a second where the
    // system says); the server's own type text ("NUMERIC(18,4)", "real",
    // "datetime"); whether it takes NULL. The comparison tells by them
    // whether the target would round the source's values.
    std::int32_t Size = 0;
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    std::string NativeType{};
    bool Nullable = true;
};

// A number source: a Firebird/InterBase generator, an Oracle sequence or the
// code of an MS SQL Server counter row in GENIDTAB.
struct TGenerator {
    std::string Name;
    // 64 bits: a Firebird generator is a 64-bit counter, and keys above 2^31
    // must survive the refresh unchanged.
    std::int64_t Value = 0;
    // Value holds what the source gave in the latest read. Cleared when a
    // read begins and set only when it returned a value, so that a generator
    // the source could not give is never set on the target (to 0 or to a
    // value left from an earlier table).
    bool ValueRead = false;
};

struct TIndex {
    std::string Name;
    std::string Source;     // the CREATE INDEX text
    std::string IndexType;  // the catalogue's type text (constraint type or index type)
    // Key columns in key order, never two names equal without regard to case;
    // add them with AddColumn.
    std::vector<std::string> Columns;
    bool Unique = false;
    bool Primary = false;   // belongs to a key constraint; never switched off
    bool Descending = false;  // a Firebird index kept in descending key order
    // Active in the catalogue when it was read. A run switches off only
    // active objects, so one that was off before the run stays off after it.
    bool Active = true;
    TTbl* Table = nullptr;  // the owning table, not owned

    // Appends name unless a name equal to it without regard to letter case
    // (Unicode rules) is already listed; returns true when it was appended.
    bool AddColumn(std::string_view name);
};

struct TTrigger {
    std::string Name;
    std::string Source;                     // the full CREATE TRIGGER text
    std::unique_ptr<TGenerator> Generator;  // the number source it uses, or none
    bool Active = true;                     // active in the catalogue when read (see TIndex)
    TTbl* Table = nullptr;                  // the owning table, not owned
};

// An ordered list that owns its records. Entries are in insertion order and
// may repeat a name; an entry may be empty (Add of nullptr), and every lookup
// passes empty entries over. No operation raises for a name or an index that
// is not there.
template <typename T>
class TRecordList {
public:
    TRecordList() = default;
    TRecordList(const TRecordList&) = delete;
    TRecordList& operator=(const TRecordList&) = delete;
    virtual ~TRecordList() { Clear(); }

    int Count() const noexcept { return static_cast<int>(items_.size()); }

    // The record at index, or nullptr when the index is below 0, not below
    // Count() or the entry is empty.
    T* Item(int index) const noexcept {
        if (index < 0 || index >= Count()) return nullptr;
        return items_[static_cast<std::size_t>(index)].get();
    }

    // Index of the first record whose Name equals name exactly, or -1.
    int IndexOfName(std::string_view name) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] && items_[i]->Name == name) return static_cast<int>(i);
        return -1;
    }

    // The first record of that exact name, or nullptr.
    T* Find(std::string_view name) const { return Item(IndexOfName(name)); }

    // Appends the record (nullptr appends an empty entry); the list owns it.
    // Returns the record.
    T* Add(std::unique_ptr<T> record) {
        items_.push_back(std::move(record));
        return items_.back().get();
    }

    // Releases the record at index with everything it owns and removes the
    // entry; later entries move down by one. Returns false (and changes
    // nothing) for an index out of range.
    bool Delete(int index) {
        if (index < 0 || index >= Count()) return false;
        items_.erase(items_.begin() + index);
        return true;
    }

    // Deletes every entry, the last first.
    void Clear() {
        while (!items_.empty()) items_.pop_back();
    }

    // Iteration over the records in list order, empty entries passed over.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;

        Iterator() = default;
        Iterator(Base at, Base end) : at_(at), end_(end) { Skip(); }
        T& operator*() const { return **at_; }
        T* operator->() const { return at_->get(); }
        Iterator& operator++() {
            ++at_;
            Skip();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        void Skip() {
            while (at_ != end_ && !*at_) ++at_;
        }
        Base at_{};
        Base end_{};
    };
    Iterator begin() const { return Iterator(items_.begin(), items_.end()); }
    Iterator end() const { return Iterator(items_.end(), items_.end()); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

class TFieldList : public TRecordList<TField> {};
class TIdxList : public TRecordList<TIndex> {};
class TTriggerList : public TRecordList<TTrigger> {};

// One table. Its three lists always exist, empty for a table read from the
// source connection (indexes and triggers are read for the target only).
struct TTbl {
    explicit TTbl(std::string name = {}) : Name(std::move(name)) {}
    TTbl(const TTbl&) = delete;
    TTbl& operator=(const TTbl&) = delete;
    TTbl(TTbl&&) = delete;
    TTbl& operator=(TTbl&&) = delete;

    std::string Name;         // exactly as the table listing returned it
    bool Compatible = false;  // every source column has a compatible target column
    bool Empty = false;       // the table is known to hold no rows
    TFieldList Fields;        // in the order of the table's result set
    TIdxList Indexes;
    TTriggerList Triggers;
};

class TTblList : public TRecordList<TTbl> {
public:
    // Replaces the contents of names with the Name of every table, in list
    // order; always returns true.
    bool GetNames(std::vector<std::string>& names) const;
};

}  // namespace trovix
