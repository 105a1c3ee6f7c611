// MS SQL Server: the counters of the GENIDTAB table in place of generators,
// ENABLE/DISABLE TRIGGER and ALTER INDEX DISABLE/REBUILD switching.

#include "platform/Text.h"
#include "transfer/Report.h"
#include "schema/CatalogueSql.h"
#include "transfer/Strings.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

namespace {

class TMsSqlDialect final : public TSqlDialect {
public:
    explicit TMsSqlDialect(int sqlDialect) : TSqlDialect(kDbKindMsSql, sqlDialect) {}

    std::string ColumnName(std::string_view name) const override { return QuotedAlways(name); }

    std::string PreviewSql(std::string_view table) const override {
        return "select TOP 1000 * from " + Quote(table);
    }

    std::string TriggerSwitchSql(const std::string& name, const std::string& table, bool on) const override {
        return (on ? "ENABLE TRIGGER " : "DISABLE TRIGGER ") + Quote(name) + " ON " + Quote(table);
    }
    std::string IndexSwitchSql(const std::string& name, const std::string& table, const std::string&,
                               bool on) const override {
        return "ALTER INDEX " + Quote(name) + " ON " + Quote(table) + (on ? " REBUILD" : " DISABLE");
    }
    // A disabled clustered index takes the table's rows with it (nothing
    // can be inserted until it is rebuilt), and disabling a unique index
    // also disables its constraint and every foreign key that refers to it,
    // which REBUILD does not enable again: both stay on during a copy.
    bool SwitchesIndex(bool unique, std::string_view indexType) const noexcept override {
        return !unique && !UpperAscii(indexType).starts_with("CLUSTERED");
    }

    std::string GeneratorReadSql(std::string_view name) const override {
        return "select VInt from GENIDTAB WHERE CODE=" + StringLiteral(name);
    }
    std::string GeneratorNotRead(const std::string& name, const std::string& missing) const override {
        return FormatText(strings::kCounterNotRead, {name, missing, name});
    }
    // The counter's row is added when the UPDATE fails or finds no row:
    // without the row the counter would not continue after the copied keys.
    std::vector<TGeneratorStep> GeneratorWrite(const std::string& name, std::int64_t value) const override {
        const std::string v = Num(value);
        const std::string code = StringLiteral(name);
        return {{[v, code] { return "UPDATE GENIDTAB SET VInt=" + v + " WHERE CODE=" + code; },
                 strings::kUpdatingCounter + name + strings::kValueIs + v, {}, true},
                {[v, code] { return "INSERT INTO GENIDTAB (Code,VInt) VALUES (" + code + "," + v + ")"; },
                 strings::kAddingCounter + name + strings::kValueIs + v, strings::kLabelCounter}};
    }
    std::string CounterTableExistsSql() const override { return catalogue::mssql::kCounterTableExists; }
    std::string CounterTableCreateSql() const override { return catalogue::mssql::kCounterTableCreate; }
    const char* GeneratorsHeading() const override { return strings::kReportCounters; }
    std::string ForeignKeysSql() const override { return catalogue::mssql::kForeignKeys; }
    // The tree carries each row's referenced key and its depth; the rows are
    // joined back to it and read by depth, so that no row comes before its
    // parent whatever order the recursion yields.
    std::string ParentsFirstSql(const std::string& table, const std::vector<std::string>& childColumns,
                                const std::vector<std::string>& parentColumns, bool count) const override {
        const std::string t = Quote(table);
        std::vector<std::string> names;
        std::string anchor, step, keys;
        for (std::size_t i = 0; i < parentColumns.size(); ++i) {
            names.push_back("TRVX_K" + std::to_string(i + 1));
            anchor += "TRVX_T." + Quote(parentColumns[i]) + " AS " + names.back() + ", ";
            step += "TRVX_C." + Quote(parentColumns[i]) + ", ";
            keys += (keys.empty() ? "" : " AND ") + ("TRVX_T." + Quote(parentColumns[i])) + " = TRVX_R." + names.back();
        }
        std::string sql = "WITH TRVX_TREE AS (\r\n"
                          "SELECT " + anchor + "0 AS TRVX_DEPTH FROM " + t + " TRVX_T WHERE " +
                          RootCondition("TRVX_T", childColumns, parentColumns) + "\r\n"
                          "UNION ALL\r\n"
                          "SELECT " + step + "TRVX_P.TRVX_DEPTH + 1 FROM " + t + " TRVX_C INNER JOIN TRVX_TREE TRVX_P ON " +
                          JoinCondition("TRVX_C", childColumns, "TRVX_P", names) + " WHERE " +
                          NotSelfCondition("TRVX_C", childColumns, parentColumns) + ")\r\n";
        if (count) return sql + "SELECT count(*) FROM TRVX_TREE OPTION (MAXRECURSION 0)";
        return sql + "SELECT TRVX_T.* FROM " + t + " TRVX_T INNER JOIN TRVX_TREE TRVX_R ON " + keys +
               " ORDER BY TRVX_R.TRVX_DEPTH OPTION (MAXRECURSION 0)";
    }

    // The MS SQL driver sends rows with blobs one at a time.
    bool InsertsBlobsRowByRow() const noexcept override { return true; }

    std::vector<std::string> GeneratorScriptLines(const std::string& name, std::int64_t value) const override {
        return {"INSERT INTO GENIDTAB (CODE,VInt) VALUES (" + StringLiteral(name) + "," + Num(value) + ")"};
    }
    // sqlcmd and the management studio run a script batch by batch, and a
    // CREATE TRIGGER must be the first statement of its batch.
    std::string ScriptBatchEnd() const override { return "GO"; }
    // The rows name their columns in double quotes, which sqlcmd reads as
    // text unless told otherwise.
    std::vector<std::string> ScriptStartLines() const override { return {"SET QUOTED_IDENTIFIER ON", "GO", ""}; }

protected:
    std::string TimestampLiteral(std::string text) const override {
        if (text.size() > 10) text[10] = 'T';
        return StringLiteral(text);
    }
    std::string BytesLiteral(const std::string& hex) const override { return "0x" + hex; }
};

}  // namespace

std::unique_ptr<TSqlDialect> MakeMsSqlDialect(int sqlDialect) { return std::make_unique<TMsSqlDialect>(sqlDialect); }

}  // namespace trovix
