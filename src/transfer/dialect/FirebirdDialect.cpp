// Firebird/InterBase: generators, ACTIVE/INACTIVE switching, and every DB
// kind that is neither Oracle nor MS SQL Server.

#include "schema/CatalogueReaders.h"
#include "schema/Lists.h"
#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

namespace {

class TFirebirdDialect final : public TSqlDialect {
public:
    using TSqlDialect::TSqlDialect;

    bool IsFirebird() const noexcept override { return true; }

    std::string PreviewSql(std::string_view table) const override {
        return "select FIRST 1000 * from " + Quote(table);
    }

    std::string TriggerSwitchSql(const std::string& name, const std::string&, bool on) const override {
        return "ALTER TRIGGER " + Quote(name) + (on ? " ACTIVE" : " INACTIVE");
    }
    std::string IndexSwitchSql(const std::string& name, const std::string&, const std::string&,
                               bool on) const override {
        return "ALTER INDEX " + Quote(name) + (on ? " ACTIVE" : " INACTIVE");
    }
    bool SwitchesConstraintIndexes() const noexcept override { return false; }

    std::string GeneratorReadSql(std::string_view name) const override {
        return "select gen_id(" + Quote(name) + ", 0) from rdb$database";
    }
    std::vector<TGeneratorStep> GeneratorWrite(const std::string& name, std::int64_t value) const override {
        const std::string v = Num(value);
        return {{[this, name, v] { return "set generator " + Quote(name) + " to " + v; },
                 strings::kUpdatingGenerator + name + strings::kValueIs + v,
                 std::string(strings::kLabelGenerator) + " " + name}};
    }
    const char* GeneratorsHeading() const override { return strings::kReportGenerators; }
    std::string ForeignKeysSql() const override { return kFbForeignKeysSql; }
    // Firebird checks a foreign key at each deleted row.
    bool ChecksEachDeletedRow() const noexcept override { return true; }
    // A recursive query yields every row right after the row it was reached
    // from (depth first), so the rows need no sort.
    std::string ParentsFirstSql(const std::string& table, const std::vector<std::string>& childColumns,
                                const std::vector<std::string>& parentColumns, bool count) const override {
        const std::string t = Quote(table);
        std::vector<std::string> names;
        for (const std::string& p : parentColumns) names.push_back(Quote(p));
        return "WITH RECURSIVE TRVX_TREE AS (\r\n"
               "SELECT TRVX_T.* FROM " + t + " TRVX_T WHERE " + RootCondition("TRVX_T", childColumns, parentColumns) + "\r\n"
               "UNION ALL\r\n"
               "SELECT TRVX_C.* FROM " + t + " TRVX_C INNER JOIN TRVX_TREE TRVX_P ON " + JoinCondition("TRVX_C", childColumns, "TRVX_P", names) +
               " WHERE " + NotSelfCondition("TRVX_C", childColumns, parentColumns) + ")\r\n" +
               (count ? "SELECT count(*) FROM TRVX_TREE" : "SELECT * FROM TRVX_TREE");
    }

    // isql ends a statement at ";", which a trigger's body holds: the
    // definition is ended by a terminator of its own, set around it.
    std::vector<std::string> TriggerScriptLines(std::string_view source) const override {
        std::vector<std::string> lines = {"SET TERM ^ ;"};
        for (std::string& l : TSqlDialect::TriggerScriptLines(source)) lines.push_back(std::move(l));
        lines.push_back("^");
        lines.push_back("SET TERM ; ^");
        return lines;
    }
    // The index of a primary key, unique or foreign key constraint (its
    // constraint type is read with it).
    bool IndexComesWithTable(const TIndex& index) const override { return index.Primary || !index.IndexType.empty(); }

    std::vector<std::string> GeneratorScriptLines(const std::string& name, std::int64_t value) const override {
        const std::string g = Quote(name);
        return {"CREATE GENERATOR " + g + ";", "SET GENERATOR " + g + " TO " + Num(value) + ";"};
    }

protected:
    std::string BooleanLiteral(std::int64_t value) const override { return value != 0 ? "TRUE" : "FALSE"; }
    std::string TimestampLiteral(std::string text) const override {
        // Firebird keeps ten-thousandths of a second.
        const std::size_t dot = text.find('.');
        if (dot != std::string::npos && text.size() > dot + 5) text.resize(dot + 5);
        return StringLiteral(text);
    }
    std::string BytesLiteral(const std::string& hex) const override { return "X'" + hex + "'"; }
};

}  // namespace

std::unique_ptr<TSqlDialect> MakeFirebirdDialect(DbKind kind, int sqlDialect) {
    return std::make_unique<TFirebirdDialect>(kind, sqlDialect);
}

}  // namespace trovix
