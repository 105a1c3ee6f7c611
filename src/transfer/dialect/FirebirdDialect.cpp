// Firebird/InterBase: generators, ACTIVE/INACTIVE switching, and every DB
// kind that is neither Oracle nor MS SQL Server.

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
    // A foreign key names the unique or primary key it refers to, whose
    // table is the parent. Names come padded with blanks (CHAR columns).
    std::string ForeignKeysSql() const override {
        return "SELECT C.RDB$RELATION_NAME, P.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME\r\n"
               "FROM RDB$RELATION_CONSTRAINTS C\r\n"
               "INNER JOIN RDB$REF_CONSTRAINTS R ON R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME\r\n"
               "INNER JOIN RDB$RELATION_CONSTRAINTS P ON P.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ\r\n"
               "WHERE C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'\r\n"
               "ORDER BY C.RDB$RELATION_NAME, C.RDB$CONSTRAINT_NAME";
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
