// The product schema on Firebird/InterBase: SQL dialect 1 databases with
// the default character set WIN1251 (as the database creator makes them),
// keys drawn by BEFORE INSERT triggers from generators:
//
//   CREATE TRIGGER CARTAB_BI FOR CARTAB ACTIVE BEFORE INSERT POSITION 0 AS
//   BEGIN
//     IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARTAB_ID, 1);
//   END
//
// The catalogue reader of the transfer finds the generator in the GEN_ID
// call. Dialect 1 has no quoted identifiers, and an unquoted name cannot
// begin with an underscore, so the hex-text variants (_CARTAB,
// _CLIDOORACCESS) exist only in dialect 3 databases reached through a
// dialect 3 connection.

#include "db/Connection.h"
#include "platform/Text.h"
#include "velumbra/SystemSql.h"

namespace trovix::velumbra {

namespace {

// Filter appended to most catalogue queries below: a row counts only when its system flag is null
// or zero, so Firebird's own relations, fields, indexes, generators and triggers never enter the
// catalogue.
constexpr const char* kUserOnly = "(RDB$SYSTEM_FLAG IS NULL OR RDB$SYSTEM_FLAG = 0)";

// True only for names that may stay unquoted: the first character is A–Z, the rest are A–Z,
// digits, underscore or dollar. Lower-case letters, a leading underscore or digit, and the empty
// name give false, so "GEN_CARTAB_ID" stays bare while "_CARTAB" or "CarTab" get quoted.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
    return true;
}

class FirebirdSql final : public SystemSql {
public:
    System Sys() const override { return System::Firebird; }

    // The client dialect comes from the connection parameter SQLDialect, trimmed, and falls back
    // to 3 when it is absent or not an integer; " 1 " gives 1. The database dialect starts as that
    // value and is replaced by the monitoring table's value when the query succeeds.
    Catalogue ReadCatalogue(db::Connection& connection) const override {
        Catalogue cat(false);
        int client = 3;
        const std::string dialect = connection.Params().Value("SQLDialect");
        if (!dialect.empty() && !ParseInt(Trim(dialect), client)) client = 3;
        cat.ClientDialect = client;
        cat.SqlDialect = client;
        try {
            // Only this query is guarded; a failure of any catalogue query below reaches the
            // caller.
            ForEachRow(connection, "SELECT MON$SQL_DIALECT FROM MON$DATABASE", [&](const auto& r) {
                int d = 0;
                if (ParseInt(r[0], d)) cat.SqlDialect = d;
            });
        } catch (const std::exception&) {
            // InterBase has no monitoring tables; the connection's dialect is
            // then the best guess, and DDL fails clearly where it is wrong.
        }
        // RDB$VIEW_BLR IS NULL drops views, so a view with a product table's name does not count
        // as the table.
        ForEachRow(connection,
                   std::string("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE ") + kUserOnly +
                       " AND RDB$VIEW_BLR IS NULL",
                   [&](const auto& r) { cat.AddTable(r[0]); });
        // Rows come per table in field-position order.
        ForEachRow(connection,
                   std::string("SELECT RDB$RELATION_NAME, RDB$FIELD_NAME FROM RDB$RELATION_FIELDS "
                               "WHERE ") +
                       kUserOnly + " ORDER BY RDB$RELATION_NAME, RDB$FIELD_POSITION",
                   [&](const auto& r) { cat.AddColumn(r[0], r[1]); });
        // Unlike the neighbouring queries, this one has no system-flag filter; each relation with
        // a primary key constraint is recorded by name.
        ForEachRow(connection,
                   "SELECT RDB$RELATION_NAME FROM RDB$RELATION_CONSTRAINTS "
                   "WHERE RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'",
                   [&](const auto& r) { cat.AddPrimaryKey(r[0]); });
        ForEachRow(connection,
                   std::string("SELECT RDB$RELATION_NAME, RDB$INDEX_NAME FROM RDB$INDICES WHERE ") +
                       kUserOnly,
                   [&](const auto& r) { cat.AddIndex(r[0], r[1]); });
        ForEachRow(connection,
                   std::string("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE ") + kUserOnly,
                   [&](const auto& r) { cat.AddGenerator(r[0]); });
        ForEachRow(connection,
                   std::string("SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE ") + kUserOnly,
                   [&](const auto& r) { cat.AddTrigger(r[0]); });
        return cat;
    }

    // An empty text lets the table be built. Only tables that need a quoted name are refused, and
    // only when the catalogue says quoted names do not work; the dialect named is the lower of the
    // two, so database dialect 3 through a dialect 1 connection reports "SQL dialect 1".
    std::string TableRefusal(const TableDef& table, const Catalogue& cat) const override {
        if (!table.NeedsQuotedName || cat.QuotedNamesWork()) return {};
        return "the name needs a quoted identifier, which SQL dialect " +
               std::to_string(std::min(cat.SqlDialect, cat.ClientDialect)) +
               " does not have (database dialect " + std::to_string(cat.SqlDialect) +
               ", connection dialect " + std::to_string(cat.ClientDialect) + ")";
    }

    std::string Quote(std::string_view name) const override {
        if (IsPlainName(name)) return std::string(name);
        return "\"" + std::string(name) + "\"";
    }

    // Key and Integer share INTEGER, and HexBytes gets the same binary blob as Bytes. The return
    // after the switch is reached only for a Kind value outside the listed cases.
    std::string ColumnType(const ColumnDef& c) const override {
        switch (c.Kind) {
            case ColumnKind::Key:
            case ColumnKind::Integer: return "INTEGER";
            case ColumnKind::Smallint: return "SMALLINT";
            case ColumnKind::Text: return "VARCHAR(" + std::to_string(c.Size) + ")";
            case ColumnKind::Stamp: return "TIMESTAMP";
            case ColumnKind::Double: return "DOUBLE PRECISION";
            case ColumnKind::Bytes:
            case ColumnKind::HexBytes: return "BLOB SUB_TYPE 0";
            case ColumnKind::Memo: return "BLOB SUB_TYPE 1";
        }
        return "INTEGER";
    }

    // Every column line ends with a comma because the primary key constraint always follows as the
    // last element. Column names are quoted as defined, without the per-system renaming the other
    // systems apply.
    std::string CreateTable(const TableDef& t) const override {
        std::string sql = "CREATE TABLE " + Quote(t.Name) + " (\n";
        for (const ColumnDef& c : t.Columns)
            sql += "  " + Quote(c.Name) + " " + ColumnType(c) + (c.NotNull ? " NOT NULL" : "") + ",\n";
        sql += "  CONSTRAINT " + Quote(t.PrimaryKeyName()) + " PRIMARY KEY (" +
               ColumnList(t, t.PrimaryKey) + ")\n)";
        return sql;
    }

    // Added columns are nullable: the table may already hold rows.
    std::string AddColumn(const TableDef& t, const ColumnDef& c) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD " + Quote(c.Name) + " " + ColumnType(c);
    }

    // Used by the builder only for an existing table whose catalogue shows no primary key.
    std::string AddPrimaryKey(const TableDef& t) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD CONSTRAINT " + Quote(t.PrimaryKeyName()) +
               " PRIMARY KEY (" + ColumnList(t, t.PrimaryKey) + ")";
    }

    std::string CreateIndex(const TableDef& t, const IndexDef& ix) const override {
        return std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + Quote(ix.Name) +
               " ON " + Quote(t.Name) + " (" + ColumnList(t, ix.Columns) + ")";
    }

    // A new generator is not given a SET when lastUsed is 0. With lastUsed 120 the two statements
    // leave the generator at 120, so the trigger's GEN_ID(..., 1) hands out 121 first. Generator
    // names are written without quoting.
    std::vector<std::string> CreateGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        std::vector<std::string> s{"CREATE GENERATOR " + t.Generator};
        if (lastUsed != 0) s.push_back("SET GENERATOR " + t.Generator + " TO " + std::to_string(lastUsed));
        return s;
    }

    std::vector<std::string> SetGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        return {"SET GENERATOR " + t.Generator + " TO " + std::to_string(lastUsed)};
    }

    // The column list is ignored: the trigger only fills the key of each row and so does not
    // depend on the table's columns. It takes the first primary-key column, so the key list must
    // not be empty, and an explicitly given key is kept.
    std::string CreateTrigger(const TableDef& t, const std::vector<std::string>&) const override {
        const std::string key = Quote(t.PrimaryKey.front());
        return "CREATE TRIGGER " + Quote(t.Trigger) + " FOR " + Quote(t.Name) +
               " ACTIVE BEFORE INSERT POSITION 0 AS\n"
               "BEGIN\n"
               "  IF (NEW." + key + " IS NULL) THEN NEW." + key + " = GEN_ID(" + t.Generator +
               ", 1);\n"
               "END";
    }
};

}  // namespace

// Each call returns a new instance; it has no state.
std::unique_ptr<SystemSql> MakeFirebirdSql() { return std::make_unique<FirebirdSql>(); }

}  // namespace trovix::velumbra
