#pragma once
// The frame that every catalogue reader shares: the table list read first
// and each table's columns after it, the metadata read in three phases
// (index rows, index texts, trigger rows) over one query, each step's
// failure reported once under its own context text while the next step
// still runs.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/UniversalQuery.h"
#include "db/Connection.h"
#include "schema/DataModule.h"

namespace trovix::schema {

// Opens the query, hands every row to readRow, in order.
template <typename RowReader>
void ForEachRow(TUniversalQuery& q, RowReader readRow) {
    q.OpenQuery();
    q.First();
    while (!q.QueryEof()) {
        readRow();
        q.Next();
    }
}

// Reports the exception being handled (call it inside a catch block).
inline void ReportCurrent(const TDM& dm, const std::string& context) {
    try {
        throw;
    } catch (const std::exception& e) {
        dm.ReportError(context, &e);
    } catch (...) {
        dm.ReportError(context, nullptr);
    }
}

// One catalogue row of an index or a trigger: the record of that name on
// the row's table (made when it is the first row of it) is handed to fill
// with its table and name set. A row of a table not in the list is passed
// over; so is a row that cannot be read, and a record made for it is not
// added.
template <typename List, typename Fill>
void ReadObjectRow(const TUniversalQuery& q, TTblList& list, List TTbl::*objects, const char* nameField,
                   Fill fill) {
    using Item = std::remove_pointer_t<decltype(std::declval<List&>().Find(std::string_view()))>;
    TTbl* table = list.Find(q.FieldByName("TABLE_NAME").AsString());
    if (!table) return;
    try {
        const std::string name = q.FieldByName(nameField).AsString();
        Item* item = (table->*objects).Find(name);
        std::unique_ptr<Item> made;
        if (!item) {
            made = std::make_unique<Item>();
            item = made.get();
        }
        item->Table = table;
        item->Name = name;
        fill(*item);
        if (made) (table->*objects).Add(std::move(made));
    } catch (...) {
    }
}

// The connected user's own tables, views and synonyms, no system objects.
inline db::TableListOptions OwnTableListOptions(std::string schema = {}) {
    db::TableListOptions options;
    options.Tables = true;
    options.Views = true;
    options.Synonyms = true;
    options.SystemObjects = false;
    options.OwnObjectsOnly = true;
    options.Schema = std::move(schema);
    return options;
}

// Replaces the list's contents with the names readNames gives, only when it
// gives them; then reads the columns of every table now in the list.
inline void ReadTableList(TDM& dm, db::Connection& connection, TTblList& list, DbKind kind,
                          const std::function<std::vector<std::string>()>& readNames,
                          const std::string& tablesContext, const std::string& fieldsContext) {
    try {
        const std::vector<std::string> names = readNames();
        list.Clear();
        for (const std::string& name : names) list.Add(std::make_unique<TTbl>(name));
    } catch (...) {
        ReportCurrent(dm, tablesContext);
    }
    try {
        for (TTbl& table : list) dm.GetFields(connection, &table, kind);
    } catch (...) {
        ReportCurrent(dm, fieldsContext);
    }
}

// One system's metadata queries and row readers, and its context texts.
struct TMetaDataReading {
    std::function<void(TUniversalQuery&)> SetIndexSql;
    std::function<void(const TUniversalQuery&)> ReadIndexRow;
    std::function<void(TUniversalQuery&)> SetTriggerSql;
    std::function<void(const TUniversalQuery&)> ReadTriggerRow;
    std::string IndexesContext, IndexSourceContext, TriggersContext;
};

// Index rows, then every index's CREATE text, then trigger rows; one query
// serves both query phases.
inline void ReadMetaData(TDM& dm, db::Connection& connection, TTblList& list, DbKind kind,
                         const TMetaDataReading& reading) {
    std::unique_ptr<TUniversalQuery> q;
    try {
        q = dm.NewQuery(&connection);
        reading.SetIndexSql(*q);
        ForEachRow(*q, [&] { reading.ReadIndexRow(*q); });
        q->CloseQuery();
    } catch (...) {
        ReportCurrent(dm, reading.IndexesContext);
    }

    try {
        for (TTbl& table : list)
            for (TIndex& index : table.Indexes) TDM::GetIndexSource(&index, kind);
    } catch (...) {
        ReportCurrent(dm, reading.IndexSourceContext);
    }

    try {
        if (!q) q = dm.NewQuery(&connection);
        reading.SetTriggerSql(*q);
        ForEachRow(*q, [&] { reading.ReadTriggerRow(*q); });
    } catch (...) {
        ReportCurrent(dm, reading.TriggersContext);
    }
}

}  // namespace trovix::schema
