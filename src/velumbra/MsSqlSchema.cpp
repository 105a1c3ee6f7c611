// The product schema on MS SQL Server, in the connection's default schema
// (VORKA for the owner login the database creator makes). MS SQL Server has
// no generators: keys are drawn from rows of the counter table GENIDTAB
// through the procedure GETIDOBJECT, which the tables' INSTEAD OF INSERT
// triggers call with the counter's code as a quoted string:
//
//   EXEC GETIDOBJECT 'GEN_CARTAB_ID', @Last OUTPUT, @Count;
//
// The catalogue reader of the transfer finds the code as the first quoted
// string after GETIDOBJECT. The counter codes are the generator names of the
// other systems, so a transfer carries a Firebird generator's value into
// the counter of the same name. Since the trigger inserts the rows itself,
// it names every insertable column of its table and is rewritten when the
// table gains columns.

#include "db/Connection.h"
#include "platform/Text.h"
#include "velumbra/SystemSql.h"

namespace trovix::velumbra {

namespace {

// Unquoted names may start with a letter of either case or an underscore and go on with letters,
// digits or underscores, so "CarTab" stays bare while "A-B", "$X" or an empty name get brackets.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    const char f = name.front();
    if (!((f >= 'A' && f <= 'Z') || (f >= 'a' && f <= 'z') || f == '_')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string Literal(std::string_view text) { return catalogue::SqlStringLiteral(text); }

// The unique index on the counter table's Code column makes a second row for the same counter code
// fail.
constexpr std::string_view kCounterIndex = "UX_GENIDTAB_CODE";

class MsSqlSql final : public SystemSql {
public:
    System Sys() const override { return System::MsSql; }

    // The third value of each column row is passed as a flag that is true for any text other than
    // "0". Counter codes are read only when the counter table exists; they stand in for the
    // generator list of the other systems.
    Catalogue ReadCatalogue(db::Connection& connection) const override {
        Catalogue cat(true);
        ForEachRow(connection, catalogue::mssql::kSchemaTables, [&](const auto& r) { cat.AddTable(r[0]); });
        ForEachRow(connection, catalogue::mssql::kSchemaColumns,
                   [&](const auto& r) { cat.AddColumn(r[0], r[1], r[2] != "0"); });
        ForEachRow(connection, catalogue::mssql::kSchemaPrimaryKeys, [&](const auto& r) { cat.AddPrimaryKey(r[0]); });
        ForEachRow(connection, catalogue::mssql::kSchemaIndexes, [&](const auto& r) { cat.AddIndex(r[0], r[1]); });
        ForEachRow(connection, catalogue::mssql::kSchemaTriggers, [&](const auto& r) { cat.AddTrigger(r[0]); });
        ForEachRow(connection, catalogue::mssql::kSchemaProcedures, [&](const auto& r) { cat.AddProcedure(r[0]); });
        if (cat.HasTable(kCounterTable))
            ForEachRow(connection, catalogue::mssql::kCounterCodes, [&](const auto& r) { cat.AddGenerator(r[0]); });
        return cat;
    }

    // Each step is added only when the catalogue lacks it, in the order table, index, procedure.
    // The procedure adds @Count to the counter and returns the new value, the last key of the
    // reserved block; with VInt 10 and @Count 3 it stores and returns 13, leaving 11 to 13 for the
    // caller. A missing counter row is created with VInt = @Count.
    std::vector<SetupStep> Setup(const Catalogue& cat) const override {
        std::vector<SetupStep> steps;
        const std::string counter(kCounterTable);
        if (!cat.HasTable(counter))
            steps.push_back({"table " + counter, catalogue::mssql::kCounterTableCreate});
        if (!cat.HasIndex(counter, kCounterIndex, true))
            steps.push_back({"index " + std::string(kCounterIndex),
                             "CREATE UNIQUE INDEX " + std::string(kCounterIndex) + " ON " + counter +
                                 " (Code)"});
        if (!cat.HasProcedure(kCounterProcedure))
            steps.push_back({"procedure " + std::string(kCounterProcedure),
                             "CREATE PROCEDURE GETIDOBJECT\n"
                             "  @Code varchar(16),\n"
                             "  @ID int OUTPUT,\n"
                             "  @Count int = 1\n"
                             "AS\n"
                             "BEGIN\n"
                             "  SET NOCOUNT ON;\n"
                             "  UPDATE GENIDTAB SET @ID = VInt = ISNULL(VInt, 0) + @Count WHERE Code = @Code;\n"
                             "  IF @@ROWCOUNT = 0\n"
                             "  BEGIN\n"
                             "    INSERT INTO GENIDTAB (Code, VInt) VALUES (@Code, @Count);\n"
                             "    SET @ID = @Count;\n"
                             "  END\n"
                             "END"});
        return steps;
    }

    // Names that are not plain go in square brackets with each inner closing bracket doubled, so
    // "a]b" becomes "[a]]b]".
    std::string Quote(std::string_view name) const override {
        if (IsPlainName(name)) return std::string(name);
        std::string quoted = "[";
        for (char ch : name) {
            quoted += ch;
            if (ch == ']') quoted += ']';  // a closing bracket inside a name is doubled
        }
        return quoted + "]";
    }

    // HexBytes is stored as binary like Bytes; the final return only covers a Kind outside the
    // listed cases.
    std::string ColumnType(const ColumnDef& c) const override {
        switch (c.Kind) {
            case ColumnKind::Key:
            case ColumnKind::Integer: return "int";
            case ColumnKind::Smallint: return "smallint";
            case ColumnKind::Text: return "varchar(" + std::to_string(c.Size) + ")";
            case ColumnKind::Stamp: return "datetime";
            case ColumnKind::Double: return "float";
            case ColumnKind::Bytes:
            case ColumnKind::HexBytes: return "varbinary(max)";
            case ColumnKind::Memo: return "text";
        }
        return "int";
    }

    // The builder passes this as the third argument of Catalogue::HasIndex, as Setup does for the
    // counter index; on SQL Server an index name need only be unique within its table.
    bool IndexNamesPerTable() const override { return true; }

    // Nullability is written out in both directions, so a column's nullability does not depend on
    // the session's default for unspecified columns. Column names go through ColumnName for this
    // system.
    std::string CreateTable(const TableDef& t) const override {
        std::string sql = "CREATE TABLE " + Quote(t.Name) + " (\n";
        for (const ColumnDef& c : t.Columns)
            sql += "  " + Quote(ColumnName(c, Sys())) + " " + ColumnType(c) +
                   (c.NotNull ? " NOT NULL" : " NULL") + ",\n";
        sql += "  CONSTRAINT " + Quote(t.PrimaryKeyName()) + " PRIMARY KEY (" +
               ColumnList(t, t.PrimaryKey) + ")\n)";
        return sql;
    }

    // Added columns are nullable: the table may already hold rows.
    std::string AddColumn(const TableDef& t, const ColumnDef& c) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD " + Quote(ColumnName(c, Sys())) + " " +
               ColumnType(c) + " NULL";
    }

    std::string AddPrimaryKey(const TableDef& t) const override {
        return "ALTER TABLE " + Quote(t.Name) + " ADD CONSTRAINT " + Quote(t.PrimaryKeyName()) +
               " PRIMARY KEY (" + ColumnList(t, t.PrimaryKey) + ")";
    }

    std::string CreateIndex(const TableDef& t, const IndexDef& ix) const override {
        return std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + Quote(ix.Name) +
               " ON " + Quote(t.Name) + " (" + ColumnList(t, ix.Columns) + ")";
    }

    // The counter row starts at lastUsed, so the first single-key call of the procedure returns
    // lastUsed + 1; with 0 the first key is 1. Descr records the table and its first key column,
    // such as 'CARTAB.ID'.
    std::vector<std::string> CreateGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        return {"INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES (" + Literal(t.Generator) + ", " +
                std::to_string(lastUsed) + ", " + Literal(t.Name + "." + t.PrimaryKey.front()) + ")"};
    }

    // One batch that updates the counter row when its code exists and inserts it otherwise, so the
    // same text works whether or not the row was made before.
    std::vector<std::string> SetGenerator(const TableDef& t, std::int64_t lastUsed) const override {
        const std::string code = Literal(t.Generator);
        const std::string v = std::to_string(lastUsed);
        return {"IF EXISTS (SELECT 1 FROM GENIDTAB WHERE Code = " + code + ")\n"
                "  UPDATE GENIDTAB SET VInt = " + v + " WHERE Code = " + code + "\n"
                "ELSE\n"
                "  INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES (" + code + ", " + v + ", " +
                Literal(t.Name + "." + t.PrimaryKey.front()) + ")"};
    }

    // Same body as ReplaceTrigger; only the verb differs.
    std::string CreateTrigger(const TableDef& t, const std::vector<std::string>& columns) const override {
        return TriggerText("CREATE", t, columns);
    }

    // ALTER changes the existing trigger in place; the builder uses it only when it has added
    // columns to the table.
    std::string ReplaceTrigger(const TableDef& t, const std::vector<std::string>& columns) const override {
        return TriggerText("ALTER", t, columns);
    }

private:
    // An INSTEAD OF INSERT trigger replaces the insert, so the table receives only the columns in
    // the list; a column missing from it loses its inserted values. Rows without a key take @Last
    // - @Count + their row number among the keyless rows: three keyless rows with @Last 13 get 11,
    // 12 and 13. Rows with a key keep it. With no keyless rows the procedure is not called and
    // @Last stays null, but only the CASE branch that is never taken reads it.
    std::string TriggerText(const char* verb, const TableDef& t,
                            const std::vector<std::string>& columns) const {
        const std::string key = Quote(ColumnNameOn(t, t.PrimaryKey.front(), Sys()));
        std::string list, select;
        for (const std::string& c : columns) {
            const std::string q = Quote(c);
            if (!list.empty()) {
                list += ", ";
                select += ",\n         ";
            }
            list += q;
            // The key column is found case-insensitively, by its name on this system.
            if (IEquals(c, ColumnNameOn(t, t.PrimaryKey.front(), Sys())))
                select += "CASE WHEN " + key + " IS NULL\n"
                          "           THEN @Last - @Count + ROW_NUMBER() OVER (PARTITION BY CASE WHEN " +
                          key + " IS NULL THEN 0 ELSE 1 END ORDER BY (SELECT NULL))\n"
                          "           ELSE " + key + " END";
            else
                select += q;
        }
        return std::string(verb) + " TRIGGER " + Quote(t.Trigger) + " ON " + Quote(t.Name) +
               " INSTEAD OF INSERT\n"
               "AS\n"
               "BEGIN\n"
               "  SET NOCOUNT ON;\n"
               "  DECLARE @Count int, @Last int;\n"
               "  SELECT @Count = COUNT(*) FROM inserted WHERE " + key + " IS NULL;\n"
               "  IF @Count > 0\n"
               "    EXEC GETIDOBJECT " + Literal(t.Generator) + ", @Last OUTPUT, @Count;\n"
               "  INSERT INTO " + Quote(t.Name) + " (" + list + ")\n"
               "  SELECT " + select + "\n"
               "  FROM inserted;\n"
               "END";
    }
};

}  // namespace

std::unique_ptr<SystemSql> MakeMsSqlSql() { return std::make_unique<MsSqlSql>(); }

}  // namespace trovix::velumbra
