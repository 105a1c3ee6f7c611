// Oracle: sequences, ENABLE/DISABLE switching, and indexes switched off by
// dropping them and on by their stored CREATE text.

#include "transfer/Report.h"
#include "transfer/Strings.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix {

namespace {

class TOracleDialect final : public TSqlDialect {
public:
    explicit TOracleDialect(int sqlDialect) : TSqlDialect(kDbKindOracle, sqlDialect) {}

    std::string ColumnName(std::string_view name) const override { return QuotedAlways(name); }

    std::string PreviewSql(std::string_view table) const override {
        return "select * from " + Quote(table) + " WHERE ROWNUM<1000";
    }

    std::string TriggerSwitchSql(const std::string& name, const std::string&, bool on) const override {
        return "ALTER TRIGGER " + Quote(name) + (on ? " ENABLE" : " DISABLE");
    }
    std::string IndexSwitchSql(const std::string& name, const std::string&, const std::string& createSql,
                               bool on) const override {
        const std::string x = Quote(name);
        return on ? createSql : "DROP INDEX " + x;
    }
    bool DropsIndexes() const noexcept override { return true; }

    std::string GeneratorReadSql(std::string_view name) const override {
        return "select " + Quote(name) + ".currval from dual";
    }
    // A sequence not yet used in this session has no current value: the
    // next one is taken (the source moves on by one).
    std::string GeneratorReadFallbackSql(std::string_view name) const override {
        return "select " + Quote(name) + ".nextval from dual";
    }
    std::vector<TGeneratorStep> GeneratorWrite(const std::string& name, std::int64_t value) const override {
        const std::string label = strings::kLabelGenerator;
        // The value read is the last one the source handed out, so the new
        // sequence starts one above it: starting at it would hand out the
        // last copied key a second time.
        return {{[this, name] { return "drop sequence " + Quote(name); }, strings::kDroppingSequence + name,
                 label + name},
                {[this, name, value] {
                     return "CREATE SEQUENCE " + Quote(name) + "\r\nSTART WITH " + SequenceStart(value) +
                            "\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\nCACHE 20\r\nNOORDER";
                 },
                 strings::kCreatingSequence + name + strings::kValueIs + Num(value), label + " " + name}};
    }
    const char* GeneratorsHeading() const override { return strings::kReportSequences; }

    std::size_t BlockRows() const noexcept override { return 50000; }

    std::vector<std::string> GeneratorScriptLines(const std::string& name, std::int64_t value) const override {
        return {"CREATE SEQUENCE " + Quote(name),
                "START WITH " + SequenceStart(value),
                "INCREMENT BY 1",
                "NOMAXVALUE",
                "MINVALUE 0",
                "NOCYCLE",
                "CACHE 20",
                "NOORDER;"};
    }

protected:
    std::string TimestampLiteral(std::string text) const override {
        return "TO_TIMESTAMP(" + StringLiteral(text) + ", 'YYYY-MM-DD HH24:MI:SS.FF')";
    }
    std::string BytesLiteral(const std::string& hex) const override {
        return hex.empty() ? "EMPTY_BLOB()" : "HEXTORAW('" + hex + "')";
    }
};

}  // namespace

std::unique_ptr<TSqlDialect> MakeOracleDialect(int sqlDialect) { return std::make_unique<TOracleDialect>(sqlDialect); }

}  // namespace trovix
