// The catalogue reader of Firebird/InterBase databases (and of every DB kind
// that is neither Oracle nor MS SQL Server).
//
// Catalogue names are CHAR columns padded with blanks; the Firebird driver
// delivers CHAR values without their trailing blanks, so the names read here
// match the names of the table listing exactly.

#include <array>
#include <memory>
#include <string>

#include "common/SqlNames.h"
#include "schema/CatalogueReaders.h"
#include "schema/DataModule.h"
#include "schema/ReaderRows.h"
#include "schema/Strings.h"
#include "schema/TriggerGenerator.h"

namespace trovix {

namespace str = schema::strings;
using schema::ForEachRow;
using schema::ReportCurrent;

namespace {

// One row per index column, tables in relation-id order, indexes in index-id
// order, columns in key order; an index used by several constraints comes
// once per constraint.
constexpr std::array kIndexSql = {
    "SELECT TB.RDB$RELATION_NAME TABLE_NAME, IX.RDB$INDEX_NAME INDEX_NAME, ISEG.RDB$FIELD_NAME COLUMN_NAME,",
    "ISEG.rdb$field_position INDEX_COLUMN_POSITION, IX.RDB$UNIQUE_FLAG UNIQUENESS, RC.RDB$CONSTRAINT_TYPE INDEX_TYPE,",
    "IX.RDB$INDEX_INACTIVE INDEX_INACTIVE, IX.RDB$INDEX_TYPE INDEX_DIRECTION",
    "FROM rdb$relations TB",
    "INNER JOIN RDB$INDICES IX on TB.rdb$relation_name = IX.rdb$relation_name",
    "INNER JOIN RDB$INDEX_SEGMENTS ISEG ON IX.RDB$INDEX_NAME = ISEG.RDB$INDEX_NAME",
    "LEFT JOIN RDB$RELATION_CONSTRAINTS RC ON RC.rdb$INDEX_NAME=IX.RDB$INDEX_NAME",
    "WHERE ((TB.RDB$SYSTEM_FLAG is null) or (TB.RDB$SYSTEM_FLAG <> 1))",
    "ORDER BY TB.rdb$relation_id, IX.rdb$index_id, ISEG.RDB$FIELD_POSITION",
};

// The user triggers of user tables, without the triggers that enforce CHECK
// constraints. Triggers on several events (BEFORE INSERT OR UPDATE, ...)
// carry type codes that RDB$TYPES does not list, so the type table is not
// joined: such triggers must be switched off during a copy like any other.
constexpr std::array kTriggerSql = {
    "SELECT TB.RDB$RELATION_NAME TABLE_NAME, TR.RDB$TRIGGER_NAME TRIGGER_NAME,",
    "TR.RDB$TRIGGER_SOURCE TRIGGER_SOURCE, TR.RDB$TRIGGER_SEQUENCE TRIGGER_SEQUENCE, TR.RDB$TRIGGER_TYPE TRIGGER_TYPE,",
    "TR.RDB$TRIGGER_INACTIVE TRIGGER_INACTIVE",
    "FROM RDB$RELATIONS TB",
    "INNER JOIN RDB$TRIGGERS TR ON TR.RDB$RELATION_NAME = TB.RDB$RELATION_NAME AND (TR.RDB$SYSTEM_FLAG IS NULL OR TR.RDB$SYSTEM_FLAG<>1)",
    "WHERE (TB.RDB$SYSTEM_FLAG IS NULL OR TB.RDB$SYSTEM_FLAG<>1) AND",
    "(SELECT CC.RDB$TRIGGER_NAME FROM RDB$CHECK_CONSTRAINTS CC WHERE CC.RDB$TRIGGER_NAME = TR.RDB$TRIGGER_NAME) IS NULL",
    "ORDER BY TB.RDB$RELATION_NAME, TR.RDB$TRIGGER_NAME",
};

}  // namespace

// A foreign key names the unique or primary key it refers to, whose table
// is the parent; the two keys' index segments pair the columns by position.
const char* const kFbForeignKeysSql =
    "SELECT C.RDB$RELATION_NAME, P.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME, R.RDB$DELETE_RULE,\r\n"
    "CS.RDB$FIELD_NAME, PS.RDB$FIELD_NAME\r\n"
    "FROM RDB$RELATION_CONSTRAINTS C\r\n"
    "INNER JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME\r\n"
    "INNER JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ\r\n"
    "INNER JOIN RDB$INDEX_SEGMENTS CS ON CS.RDB$INDEX_NAME = C.RDB$INDEX_NAME\r\n"
    "INNER JOIN RDB$INDEX_SEGMENTS PS ON PS.RDB$INDEX_NAME = P.RDB$INDEX_NAME\r\n"
    "AND PS.RDB$FIELD_POSITION = CS.RDB$FIELD_POSITION\r\n"
    "WHERE C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'\r\n"
    "ORDER BY C.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME, CS.RDB$FIELD_POSITION";

namespace {

template <std::size_t N>
void SetLines(TUniversalQuery& q, const std::array<const char*, N>& lines) {
    q.SQL().Clear();
    for (const char* line : lines) q.SQL().Add(line);
}

void ReadIndexRow(const TDM& dm, const TUniversalQuery& q, TTblList& list) {
    TTbl* table = list.Find(q.FieldByName("TABLE_NAME").AsString());
    if (!table) return;
    try {
        const std::string name = q.FieldByName("INDEX_NAME").AsString();
        TIndex* index = table->Indexes.Find(name);
        if (!index) index = table->Indexes.Add(std::make_unique<TIndex>());
        index->Table = table;
        index->Name = name;
        index->Unique = q.FieldByName("UNIQUENESS").AsInteger() != 0;
        index->IndexType = q.FieldByName("INDEX_TYPE").AsString();
        index->Primary = index->IndexType == "PRIMARY KEY";
        // RDB$INDEX_INACTIVE: 1 when switched off; a null reads as 0 (active).
        index->Active = q.FieldByName("INDEX_INACTIVE").AsInteger() == 0;
        // RDB$INDEX_TYPE: 1 for a descending index; a null reads as 0.
        index->Descending = q.FieldByName("INDEX_DIRECTION").AsInteger() == 1;
        index->AddColumn(q.FieldByName("COLUMN_NAME").AsString());
    } catch (...) {
        ReportCurrent(dm, str::kFbIndexRowFor + table->Name);
    }
}

// A name in a CREATE TRIGGER text. One that the dialect cannot hold stays
// as it is: its table is refused before any copy (NameRefusal).
std::string TriggerTextName(int dialect, const std::string& name) {
    return CanExpressName(kDbKindFirebird, dialect, name) ? QuoteName(kDbKindFirebird, dialect, name) : name;
}

void ReadTriggerRow(const TDM& dm, const TUniversalQuery& q, TTblList& list, int dialect) {
    const std::string tableName = q.FieldByName("TABLE_NAME").AsString();
    TTbl* table = list.Find(tableName);
    if (!table) return;
    try {
        const std::string name = q.FieldByName("TRIGGER_NAME").AsString();
        TTrigger* trigger = table->Triggers.Find(name);
        if (!trigger) trigger = table->Triggers.Add(std::make_unique<TTrigger>());
        trigger->Table = table;
        trigger->Name = name;
        trigger->Active = q.FieldByName("TRIGGER_INACTIVE").AsInteger() == 0;
        const std::string source = q.FieldByName("TRIGGER_SOURCE").AsString();
        trigger->Source = "CREATE TRIGGER " + TriggerTextName(dialect, name) + " FOR " +
                          TriggerTextName(dialect, tableName) + " ACTIVE " +
                          FbTriggerTypeText(q.FieldByName("TRIGGER_TYPE").AsLargeInt()) + " POSITION " +
                          std::to_string(q.FieldByName("TRIGGER_SEQUENCE").AsLargeInt()) + " " + source;
        trigger->Generator.reset();
        if (std::optional<std::string> generator = FbGeneratorOfSource(source)) {
            trigger->Generator = std::make_unique<TGenerator>();
            trigger->Generator->Name = std::move(*generator);
        }
    } catch (...) {
        ReportCurrent(dm, str::kFbTriggerRowFor + table->Name);
    }
}

}  // namespace

std::string FbTriggerTypeText(std::int64_t type) {
    // A table trigger's code + 1 holds the phase in bit 0 (0 before, 1 after)
    // and up to three events in two-bit slots from bit 1 on (1 insert,
    // 2 update, 3 delete): 1 = BEFORE INSERT, 6 = AFTER DELETE,
    // 17 = BEFORE INSERT OR UPDATE, 113 = BEFORE INSERT OR UPDATE OR DELETE.
    static constexpr const char* kEvents[] = {"", "INSERT", "UPDATE", "DELETE"};
    const std::string fallback = "BEFORE INSERT";
    if (type < 1) return fallback;
    const std::uint64_t v = static_cast<std::uint64_t>(type) + 1;
    if ((v >> 7) != 0) return fallback;  // not a table trigger's code
    std::string events;
    bool ended = false;
    for (int slot = 0; slot < 3; ++slot) {
        const std::uint64_t event = (v >> (1 + 2 * slot)) & 3;
        if (event == 0) {
            ended = true;
            continue;
        }
        if (ended) return fallback;
        if (!events.empty()) events += " OR ";
        events += kEvents[event];
    }
    if (events.empty()) return fallback;
    return ((v & 1) ? "AFTER " : "BEFORE ") + events;
}

void GetFbTables(TDM& dm, db::Connection& connection, TTblList& list) {
    schema::ReadTableList(
        dm, connection, list, kDbKindFirebird, [&] { return connection.GetTableNames(schema::OwnTableListOptions()); },
        str::kFbErrorGettingTables, str::kFbErrorGettingTableFields);
}

void GetFbTblMetaData(TDM& dm, db::Connection& connection, TTblList& list) {
    schema::ReadMetaData(dm, connection, list, kDbKindFirebird,
                         {[](TUniversalQuery& q) { SetLines(q, kIndexSql); },
                          [&](const TUniversalQuery& q) { ReadIndexRow(dm, q, list); },
                          [](TUniversalQuery& q) { SetLines(q, kTriggerSql); },
                          [&](const TUniversalQuery& q) { ReadTriggerRow(dm, q, list, connection.SqlDialect()); }, str::kFbIndexes,
                          str::kFbIndexSource, str::kFbTriggers});
}

}  // namespace trovix
