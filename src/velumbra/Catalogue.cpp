/*
 * Records which tables, columns, primary keys, indexes, generators, triggers and procedures a
 * database holds, and answers whether a name is present. Every name is stored under Key, which
 * upper-cases it when the catalogue was made case-insensitive, so that Add and Has agree however a
 * name is spelled. Columns keep their spelling as added and their insertable flag, in order of
 * addition. Indexes are held twice, as table/index pairs and as bare names, so that HasIndex can
 * check per table or across tables. ForEachRow runs a query and hands each row to a callback as
 * text.
 */
#include "velumbra/Catalogue.h"

#include <algorithm>

#include "db/Connection.h"
#include "db/ValueConvert.h"
#include "platform/Text.h"

namespace trovix::velumbra {

std::string Catalogue::Key(std::string_view name) const {
    return ci_ ? UpperAscii(name) : std::string(name);
}

void Catalogue::AddTable(std::string_view table) { tables_.insert(Key(table)); }

// The column list is created under the table's key, but AddColumn does not record the table
// itself: HasTable sees only AddTable. A column already present under the same key is ignored, and
// the first insertable flag stays.
void Catalogue::AddColumn(std::string_view table, std::string_view column, bool insertable) {
    auto& list = columns_[Key(table)];
    const std::string key = Key(column);
    for (const auto& c : list)
        if (Key(c.first) == key) return;
    list.emplace_back(std::string(column), insertable);
}

void Catalogue::AddPrimaryKey(std::string_view table) { primaryKeys_.insert(Key(table)); }

void Catalogue::AddIndex(std::string_view table, std::string_view index) {
    indexes_.emplace(Key(table), Key(index));
    indexNames_.insert(Key(index));
}

void Catalogue::AddGenerator(std::string_view name) { generators_.insert(Key(name)); }
void Catalogue::AddTrigger(std::string_view name) { triggers_.insert(Key(name)); }
void Catalogue::AddProcedure(std::string_view name) { procedures_.insert(Key(name)); }

bool Catalogue::HasTable(std::string_view table) const { return tables_.count(Key(table)) != 0; }

bool Catalogue::HasColumn(std::string_view table, std::string_view column) const {
    const auto it = columns_.find(Key(table));
    if (it == columns_.end()) return false;
    const std::string key = Key(column);
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const auto& c) { return Key(c.first) == key; });
}

bool Catalogue::HasPrimaryKey(std::string_view table) const {
    return primaryKeys_.count(Key(table)) != 0;
}

// With perTable false, the table argument plays no part.
bool Catalogue::HasIndex(std::string_view table, std::string_view index, bool perTable) const {
    if (!perTable) return indexNames_.count(Key(index)) != 0;
    return indexes_.count({Key(table), Key(index)}) != 0;
}

bool Catalogue::HasGenerator(std::string_view name) const {
    return generators_.count(Key(name)) != 0;
}
bool Catalogue::HasTrigger(std::string_view name) const { return triggers_.count(Key(name)) != 0; }
bool Catalogue::HasProcedure(std::string_view name) const {
    return procedures_.count(Key(name)) != 0;
}

// Returns the original spelling of each insertable column in the order it was added; an unknown
// table gives an empty list.
std::vector<std::string> Catalogue::InsertableColumns(std::string_view table) const {
    std::vector<std::string> out;
    const auto it = columns_.find(Key(table));
    if (it == columns_.end()) return out;
    for (const auto& [name, insertable] : it->second)
        if (insertable) out.push_back(name);
    return out;
}

void ForEachRow(db::Connection& connection, std::string_view sql,
                const std::function<void(const std::vector<std::string>&)>& row) {
    auto cursor = connection.OpenCursor(sql);
    db::Block block;
    std::vector<std::string> cells;
    // Rows are fetched in blocks of up to 1000 until a fetch returns none. The cells vector is
    // reused for every row, so a callback that keeps a row must copy it.
    while (cursor->Fetch(block, 1000) > 0) {
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            cells.clear();
            for (std::size_t c = 0; c < block.Data.size(); ++c) {
                // A null becomes an empty cell, so that cell positions stay aligned with the
                // query's columns.
                if (block.Data[c].IsNull(r)) {
                    cells.emplace_back();
                    continue;
                }
                // Catalogue names are fixed-length character columns on some
                // systems; the padding is never part of the name.
                cells.emplace_back(TrimRight(db::ValueAsText(block.Data[c], r)));
            }
            row(cells);
        }
    }
    cursor->Close();
}

}  // namespace trovix::velumbra
