/*
 * Test helpers that create an embedded Firebird database, read query results as text rows and
 * build a sorted text snapshot of the user catalogue. QueryRows is the one path to the database:
 * QueryValue takes its first row, and CatalogueSnapshot runs six catalogue queries through it and
 * then adds each generator's current value with a further query. Tests compare two snapshots to
 * see whether a schema run changed anything.
 */
#include "FirebirdHelpers.h"

#include <algorithm>

#include "db/ValueConvert.h"

namespace trovix::test {

// Opening with CreateDatabase set to Yes makes the file; the connection is closed at once, so
// tests open their own connections to it.
void CreateFirebirdDatabase(const std::string& path) {
    db::Connection c("test_create");
    c.SetParams(FirebirdConfig(path));
    c.Params().Set("CreateDatabase", "Yes");
    c.Open();
    c.Close();
}

std::vector<std::string> QueryRows(db::Connection& c, const std::string& sql, const db::ParamList& params) {
    std::vector<std::string> rows;
    auto cursor = c.OpenCursor(sql, params);
    db::Block block;
    // Fetches up to 500 rows per block until a fetch yields none. Each cell goes through
    // ValueAsText, and null cells become NULL, so a row (1, null) becomes "1 | NULL".
    while (cursor->Fetch(block, 500) > 0) {
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            std::string line;
            for (std::size_t col = 0; col < block.Data.size(); ++col) {
                if (col) line += " | ";
                line += block.Data[col].IsNull(r) ? std::string("NULL") : db::ValueAsText(block.Data[col], r);
            }
            rows.push_back(line);
        }
    }
    cursor->Close();
    return rows;
}

std::string QueryValue(db::Connection& c, const std::string& sql, const db::ParamList& params) {
    const auto rows = QueryRows(c, sql, params);
    // An empty result gives an empty string, which cannot be told apart from a row whose single
    // cell is empty text.
    return rows.empty() ? std::string() : rows.front();
}

std::vector<std::string> CatalogueSnapshot(db::Connection& c) {
    const char* kQueries[] = {
        "SELECT 'table ' || TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'column ' || TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME), RF.RDB$FIELD_POSITION, "
        "F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, 0), COALESCE(F.RDB$CHARACTER_LENGTH, 0), "
        "COALESCE(RF.RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
        "RF.RDB$FIELD_SOURCE WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'key ' || TRIM(RDB$CONSTRAINT_NAME) || ' ' || TRIM(RDB$CONSTRAINT_TYPE) || ' ' || "
        "TRIM(RDB$RELATION_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'",
        "SELECT 'index ' || TRIM(I.RDB$INDEX_NAME) || ' ' || TRIM(I.RDB$RELATION_NAME), COALESCE(I.RDB$UNIQUE_FLAG, "
        "0), COALESCE(I.RDB$INDEX_INACTIVE, 0), S.RDB$FIELD_POSITION, TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I "
        "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'trigger ' || TRIM(RDB$TRIGGER_NAME) || ' ' || TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
        "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE "
        "COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
        "SELECT 'generator ' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
    };
    std::vector<std::string> lines;
    // Rows of every query are gathered first. Generator lines are then extended in place:
    // substr(10) skips the ten characters of "generator ", so "generator GEN_X" gets " = " and the
    // result of GEN_ID(GEN_X, 0), which reads the value without moving it.
    for (const char* q : kQueries)
        for (std::string& row : QueryRows(c, q)) lines.push_back(std::move(row));
    // Generators with their values: a refresh must not move them either.
    for (std::string& line : lines)
        if (line.rfind("generator ", 0) == 0)
            line += " = " + QueryValue(c, "SELECT GEN_ID(" + line.substr(10) + ", 0) FROM RDB$DATABASE");
    // Sorting makes the snapshot independent of the order the catalogue returns rows in, so two
    // snapshots compare line by line.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace trovix::test
