// The catalogue reader of Oracle databases. The product keeps its tables
// and indexes in the tablespace TSVORKA; indexes and triggers are read from
// there only. Oracle returns unquoted names in upper case, and every name is
// compared exactly, as the catalogue spells it.

#include <memory>
#include <optional>
#include <string>

#include "platform/Text.h"
#include "schema/CatalogueReaders.h"
#include "schema/CatalogueSql.h"
#include "schema/DataModule.h"
#include "schema/ReaderRows.h"
#include "schema/Strings.h"

namespace trovix {

namespace str = schema::strings;
namespace sql = catalogue::oracle;

namespace {

// The schema the session works in; empty when it cannot be read, and the
// listing then falls back to the driver's default.
std::string CurrentSchema(TDM& dm, db::Connection& connection) {
    std::unique_ptr<TUniversalQuery> q = dm.NewQuery(&connection);
    try {
        q->SetSQL(sql::kCurrentSchema);
        q->OpenQuery();
        q->First();
        if (q->QueryEof() || q->FieldCount() == 0) return {};
        return q->Fields(0).AsString();
    } catch (...) {
        return {};
    }
}

// A row that cannot be read is passed over; a new index whose row failed
// is not added.
void ReadIndexRow(const TUniversalQuery& q, TTblList& list) {
    schema::ReadObjectRow(q, list, &TTbl::Indexes, "INDEX_NAME", [&](TIndex& index) {
        index.Unique = q.FieldByName("UNIQUENESS").AsString() == "UNIQUE";
        const std::string constraintType = q.FieldByName("CONSTRAINT_TYPE").AsString();
        // The indexes of primary keys and of unique constraints are both key
        // indexes: dropping one would drop (or fail on) its constraint.
        index.Primary = constraintType == "P" || constraintType == "U";
        index.AddColumn(q.FieldByName("COLUMN_NAME").AsString());
        index.IndexType = constraintType;
        // An UNUSABLE index is off already and stays so; VALID and N/A (a
        // partitioned index) are in use.
        index.Active = q.FieldByName("STATUS").AsString() != "UNUSABLE";
    });
}

// The sequence a trigger body draws from: the name between a SELECT and
// the ".NEXTVAL" after it, of the last such call, when the body selects
// from DUAL at all. A schema prefix is dropped; blanks around the name are
// not part of it. nullopt when no call names a sequence.
std::optional<std::string> SequenceOfBody(const std::string& body) {
    std::string b = UpperUtf8(body);
    static constexpr std::string_view kNextVal = ".NEXTVAL";
    static constexpr std::string_view kSelect = "SELECT";
    if (b.find(kSelect) == std::string::npos || b.find(kNextVal) == std::string::npos ||
        b.find("DUAL") == std::string::npos)
        return std::nullopt;
    std::optional<std::string> found;
    for (std::size_t n = b.find(kNextVal); n != std::string::npos; n = b.find(kNextVal)) {
        const std::size_t select = b.find(kSelect);
        // The name starts after "SELECT" and the character that follows it.
        const std::size_t from = select == std::string::npos ? 0 : select + kSelect.size() + 1;
        std::string x = from < n ? b.substr(from, n - from) : std::string();
        if (const std::size_t dot = x.rfind('.'); dot != std::string::npos) x.erase(0, dot + 1);
        x = std::string(Trim(x));
        if (!x.empty()) found = std::move(x);
        b.erase(0, std::min(b.size(), n + kNextVal.size() + 1));
    }
    return found;
}

void ReadTriggerRow(const TUniversalQuery& q, TTblList& list) {
    schema::ReadObjectRow(q, list, &TTbl::Triggers, "TRIGGER_NAME", [&](TTrigger& trigger) {
        // DESCRIPTION is the heading from the trigger's name on, as the server
        // keeps it for re-creating the trigger; the body follows directly.
        const std::string body = q.FieldByName("TRIGGER_BODY").AsString();
        trigger.Source = "CREATE TRIGGER " + q.FieldByName("DESCRIPTION").AsString() + body;
        trigger.Active = q.FieldByName("STATUS").AsString() != "DISABLED";
        trigger.Generator.reset();
        if (std::optional<std::string> sequence = SequenceOfBody(body)) {
            trigger.Generator = std::make_unique<TGenerator>();
            trigger.Generator->Name = std::move(*sequence);
        }
    });
}

}  // namespace

void GetOraTables(TDM& dm, db::Connection& connection, TTblList& list) {
    schema::ReadTableList(
        dm, connection, list, kDbKindOracle,
        [&] { return connection.GetTableNames(schema::OwnTableListOptions(CurrentSchema(dm, connection))); },
        str::kOraTables, str::kOraFields);
}

void GetOraTblMetaData(TDM& dm, db::Connection& connection, TTblList& list) {
    schema::ReadMetaData(dm, connection, list, kDbKindOracle,
                         {[](TUniversalQuery& q) { q.SetSQL(sql::kIndexes); },
                          [&](const TUniversalQuery& q) { ReadIndexRow(q, list); },
                          [](TUniversalQuery& q) { q.SetSQL(sql::kTriggers); },
                          [&](const TUniversalQuery& q) { ReadTriggerRow(q, list); }, str::kOraIndexes,
                          str::kOraIndexSource, str::kOraTriggers});
}

}  // namespace trovix
