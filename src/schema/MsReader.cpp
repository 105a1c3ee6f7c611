// The catalogue reader of MS SQL Server databases, whether the connection
// goes through the native driver or through ODBC.
//
// MS SQL Server returns names in the letter case they were created in; the
// table listing and the index and trigger queries read the same catalogue,
// so their names are compared exactly. The index and trigger queries cover
// the user tables of the connection's default schema only: a view or a table
// of another schema is listed with its columns and gets neither.

#include <memory>
#include <string>

#include "platform/Text.h"
#include "schema/CatalogueReaders.h"
#include "schema/CatalogueSql.h"
#include "schema/DataModule.h"
#include "schema/ReaderRows.h"
#include "schema/Strings.h"

namespace trovix {

namespace str = schema::strings;
using schema::ForEachRow;
using schema::ReportCurrent;

namespace {

// A single bad row (a value that cannot be read) costs that row only and is
// not reported; a record made for it is not added.
void ReadIndexRow(const TUniversalQuery& q, TTblList& list) {
    schema::ReadObjectRow(q, list, &TTbl::Indexes, "INDEX_NAME", [&](TIndex& index) {
        index.Unique = q.FieldByName("UNIQUENESS").AsBoolean();
        index.Primary = q.FieldByName("PRIMARY_KEY").AsBoolean();
        // Included (non-key) columns are rows of the same catalogue and are
        // taken like key columns.
        index.AddColumn(q.FieldByName("COLUMN_NAME").AsString());
        index.IndexType = q.FieldByName("INDEX_TYPE").AsString();
        // A disabled index stays disabled after a run.
        index.Active = !q.FieldByName("INDEX_DISABLED").AsBoolean();
    });
}

void ReadTriggerRow(const TUniversalQuery& q, TTblList& list) {
    schema::ReadObjectRow(q, list, &TTbl::Triggers, "TRIGGER_NAME", [&](TTrigger& trigger) {
        // The stored definition begins with its CREATE TRIGGER statement as
        // it was written.
        trigger.Source = q.FieldByName("TRIGGER_BODY").AsString();
        trigger.Active = !q.FieldByName("TRIGGER_DISABLED").AsBoolean();
        trigger.Generator.reset();
        if (std::optional<std::string> code = MsCounterOfSource(trigger.Source)) {
            trigger.Generator = std::make_unique<TGenerator>();
            trigger.Generator->Name = std::move(*code);
        }
    });
}

}  // namespace

std::optional<std::string> MsCounterOfSource(std::string_view source) {
    // Positions are byte positions: upper-casing ASCII letters keeps every
    // byte where it is, and the procedure's name is plain ASCII.
    const std::string call(catalogue::kCounterProcedure);
    std::optional<std::string> code;
    std::string rest(source);
    std::size_t at;
    while ((at = UpperAscii(rest).find(call)) != std::string::npos) {
        rest.erase(0, at + call.size());
        const std::size_t open = rest.find('\'');
        if (open == std::string::npos) continue;
        rest.erase(0, open + 1);
        const std::size_t close = rest.find('\'');
        if (close == std::string::npos) continue;
        code = rest.substr(0, close);
    }
    return code;
}

void GetMsTables(TDM& dm, db::Connection& connection, TTblList& list) {
    try {
        std::unique_ptr<TUniversalQuery> q = dm.NewQuery(&connection);
        q->SetSQL(catalogue::mssql::kTables);
        q->OpenQuery();
        // Cleared only once the names can be read; a later bad row leaves
        // the tables read so far.
        list.Clear();
        ForEachRow(*q, [&] { list.Add(std::make_unique<TTbl>(q->Fields(0).AsString())); });
    } catch (...) {
        ReportCurrent(dm, str::kMsTablesOnTables);
    }
    try {
        for (TTbl& table : list) dm.GetFields(connection, &table, kDbKindMsSql);
    } catch (...) {
        ReportCurrent(dm, str::kMsTablesOnFields);
    }
}

void GetMsTblMetaData(TDM& dm, db::Connection& connection, TTblList& list) {
    // One query serves both the index and the trigger phase.
    std::unique_ptr<TUniversalQuery> q;
    try {
        q = dm.NewQuery(&connection);
        q->SetSQL(catalogue::mssql::kIndexes);
        ForEachRow(*q, [&] { ReadIndexRow(*q, list); });
        q->CloseQuery();
    } catch (...) {
        ReportCurrent(dm, str::kMsIndexes);
    }

    try {
        for (TTbl& table : list)
            for (TIndex& index : table.Indexes) TDM::GetIndexSource(&index, kDbKindMsSql);
    } catch (...) {
        ReportCurrent(dm, str::kMsIndexSource);
    }

    try {
        if (!q) q = dm.NewQuery(&connection);
        // The definition comes cast to the legacy long-text type, so that
        // every driver delivers it as one text.
        q->SetSQL(catalogue::mssql::kTriggers);
        ForEachRow(*q, [&] { ReadTriggerRow(*q, list); });
    } catch (...) {
        ReportCurrent(dm, str::kMsTriggers);
    }
}

}  // namespace trovix
