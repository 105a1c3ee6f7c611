// The product schema on Oracle: tables, their key indexes and indexes in the
// tablespace TSVORKA (made by the database creator), keys drawn from
// sequences by BEFORE INSERT triggers:
//
//   CREATE TRIGGER CARTAB_BI BEFORE INSERT ON CARTAB FOR EACH ROW
//   BEGIN
//     IF :NEW.ID IS NULL THEN
//       SELECT GEN_CARTAB_ID.NEXTVAL INTO :NEW.ID FROM DUAL;
//     END IF;
//   END;
//
// The catalogue reader of the transfer finds the sequence between SELECT and
// .NEXTVAL. Columns renamed for Oracle (eventtype, number_, ...) are quoted
// lower-case names, because the transfer writes every column name in double
// quotes; the hex-text variants (_CARTAB, _CLIDOORACCESS) keep their byte
// columns as VARCHAR2 of two hexadecimal digits per byte. Integers are
// NUMBER(10) or NUMBER(5), which arrive as 32-bit integers; dates are DATE.

#include "db/Connection.h"
#include "velumbra/SystemSql.h"

namespace trovix::velumbra {

namespace {

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() < 'A' || name.front() > 'Z') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#'))
            return false;
    return true;
}

class OracleSql final : public SystemSql {
public:
    System Sys() const override { return System::Oracle; }

    Catalogue ReadCatalogue(db::Connection& connection) const override {
        Catalogue cat(false);
        cat.HasTablespace = false;
        ForEachRow(connection, catalogue::oracle::TablespaceExists(kOracleTablespace),
                   [&](const auto&) { cat.HasTablespace = true; });
        ForEachRow(connection, catalogue::oracle::kUserTables, [&](const auto& r) { cat.AddTable(r[0]); });
        ForEachRow(connection, catalogue::oracle::kUserColumns, [&](const auto& r) { cat.AddColumn(r[0], r[1]); });
        ForEachRow(connection, catalogue::oracle::kUserPrimaryKeys, [&](const auto& r) { cat.AddPrimaryKey(r[0]); });
        ForEachRow(connection, catalogue::oracle::kUserIndexes, [&](const auto& r) { cat.AddIndex(r[0], r[1]); });
        ForEachRow(connection, catalogue::oracle::kUserSequences, [&](const auto& r) { cat.AddGenerator(r[0]); });
        ForEachRow(connection, catalogue::oracle::kUserTriggers, [&](const auto& r) { cat.AddTrigger(r[0]); });
        return cat;
    }

    std::string Refusal(const Catalogue& cat) const override {
        if (cat.HasTablespace) return {};
        return "the tablespace " + std::string(kOracleTablespace) +
               " is missing or not available to this user; create the database with the "
               "configuration manager first";
    }

    std::string Quote(std::string_view name) const override {
        if (IsPlainName(name)) return std::string(name);
        return "\"" + std::string(name) + "\"";
    }

    std::string ColumnType(const ColumnDef& c) const override {
        switch (c.Kind) {
            case ColumnKind::Key:
            case ColumnKind::Integer: return "NUMBER(10)";
            case ColumnKind::Smallint: return "NUMBER(5)";
            case ColumnKind::Text: return "VARCHAR2(" + std::to_string(c.Size) + " CHAR)";
            case ColumnKind::Stamp: return "DATE";
            case ColumnKind::Double: return "BINARY_DOUBLE";
            case ColumnKind::Bytes: return "BLOB";
            case ColumnKind::HexBytes: return "VARCHAR2(" + std::to_string(2 * c.Size) + ")";
            case ColumnKind::Memo: return "CLOB";
        }
        return "NUMBER(10)";
    }

    std::string CreateTable(const TableDef& t) const override {
        std::string sql = "CREATE TABLE " + Quote(t.Name) + " (\n";
        for (const ColumnDef& c : t.Columns)
            sql += "  " + Quote(ColumnName(c, Sys())) + " " + ColumnType(c) +
                   (c.NotNull ? " NOT NULL" : "") + ",\n";
        sql += "  CONSTRAINT " + Quote(t.PrimaryKeyName()) + " PRIMARY KEY (" +
               ColumnList(t, t.PrimaryKey) + ") USING INDEX TABLESPACE " +
               std::string(kOracleTablespace) + "\n) TABLESPACE " + std::string(kOracleTablespace);
        return sql;
    }

    // Added columns are nullable: the table may already hold rows.
    std::string AddColumn(const TableDef& t, const ColumnDef& c) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD (" + Quote(ColumnName(c, Sys())) + " " +
               ColumnType(c) + ")";
    }

    std::string AddPrimaryKey(const TableDef& t) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD CONSTRAINT " + Quote(t.PrimaryKeyName()) +
               " PRIMARY KEY (" + ColumnList(t, t.PrimaryKey) + ") USING INDEX TABLESPACE " +
               std::string(kOracleTablespace);
    }

    std::string CreateIndex(const TableDef& t, const IndexDef& ix) const override {
        return std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + Quote(ix.Name) +
               " ON " + Quote(t.Name) + " (" + ColumnList(t, ix.Columns) + ") TABLESPACE " +
               std::string(kOracleTablespace);
    }

    std::vector<std::string> CreateGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        return {CreateSequence(t.Generator, lastUsed + 1)};
    }

    // A sequence cannot be set; it is made again to start after the keys.
    std::vector<std::string> SetGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        return {"DROP SEQUENCE " + t.Generator, CreateSequence(t.Generator, lastUsed + 1)};
    }

    std::string CreateTrigger(const TableDef& t, const std::vector<std::string>&) const override {
        const std::string key = Quote(ColumnNameOn(t, t.PrimaryKey.front(), Sys()));
        return "CREATE TRIGGER " + Quote(t.Trigger) + " BEFORE INSERT ON " + Quote(t.Name) +
               " FOR EACH ROW\n"
               "BEGIN\n"
               "  IF :NEW." + key + " IS NULL THEN\n"
               "    SELECT " + t.Generator + ".NEXTVAL INTO :NEW." + key + " FROM DUAL;\n"
               "  END IF;\n"
               "END;";
    }

private:
    static std::string CreateSequence(const std::string& name, std::int64_t start) {
        return "CREATE SEQUENCE " + name + " START WITH " + std::to_string(start) +
               " INCREMENT BY 1 NOMAXVALUE MINVALUE 0 NOCYCLE CACHE 20 NOORDER";
    }
};

}  // namespace

std::unique_ptr<SystemSql> MakeOracleSql() { return std::make_unique<OracleSql>(); }

}  // namespace trovix::velumbra
