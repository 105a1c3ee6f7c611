// Oracle: sequences, ENABLE/DISABLE switching, and indexes switched off by
// dropping them and on by their stored CREATE text.

#include <cstdint>

#include "schema/CatalogueSql.h"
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
    // Oracle cannot set a sequence's value, so the sequence is made anew.
    // The new one is first made under a passing name: when that fails (no
    // privilege, no room, a value the server refuses) the old sequence is
    // still there, untouched. Only then is the old one dropped and the new
    // one renamed to its name. A failed drop (no old sequence) lets the
    // rename go ahead; a failed rename says where the new value is held.
    std::vector<TGeneratorStep> GeneratorWrite(const std::string& name, std::int64_t value) const override {
        const std::string label = strings::kLabelGenerator;
        const std::string passing = PassingSequenceName(name);
        TGeneratorStep clearLeftover{[passing] { return "drop sequence " + passing; }, {}, {}};
        clearLeftover.Quiet = true;
        // The value read is the last one the source handed out, so the new
        // sequence starts one above it: starting at it would hand out the
        // last copied key a second time.
        TGeneratorStep create{[this, passing, value] { return CreateSequenceSql(passing, value); },
                              strings::kCreatingSequence + name + strings::kValueIs + Num(value), label + " " + name};
        create.EndsOnFailure = true;
        TGeneratorStep drop{[this, name] { return "drop sequence " + Quote(name); }, strings::kDroppingSequence + name,
                            label + name};
        TGeneratorStep rename{[this, name, passing] { return "RENAME " + passing + " TO " + Quote(name); },
                              FormatText(strings::kRenamingSequence, {passing, name}),
                              label + " " + name + FormatText(strings::kSequenceLeftUnder, {passing, name})};
        return {std::move(clearLeftover), std::move(create), std::move(drop), std::move(rename)};
    }
    const char* GeneratorsHeading() const override { return strings::kReportSequences; }
    std::string ForeignKeysSql() const override { return catalogue::oracle::kForeignKeys; }
    // A hierarchical query yields every row after the row it was reached
    // from (depth first).
    std::string ParentsFirstSql(const std::string& table, const std::vector<std::string>& childColumns,
                                const std::vector<std::string>& parentColumns, bool count) const override {
        std::string connect;
        for (std::size_t i = 0; i < childColumns.size(); ++i)
            connect += "PRIOR TRVX_T." + Quote(parentColumns[i]) + " = TRVX_T." + Quote(childColumns[i]) + " AND ";
        return std::string(count ? "SELECT count(*)" : "SELECT TRVX_T.*") + " FROM " + Quote(table) + " TRVX_T\r\nSTART WITH " +
               RootCondition("TRVX_T", childColumns, parentColumns) + "\r\nCONNECT BY NOCYCLE " + connect +
               NotSelfCondition("TRVX_T", childColumns, parentColumns);
    }

    std::size_t BlockRows() const noexcept override { return 50000; }

    std::string BlockEndLine() const override { return "/"; }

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

private:
    std::string CreateSequenceSql(const std::string& quotedName, std::int64_t value) const {
        return "CREATE SEQUENCE " + quotedName + "\r\nSTART WITH " + SequenceStart(value) +
               "\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\nCACHE 20\r\nNOORDER";
    }

    // The passing name of a sequence being made anew: a plain name of 17
    // characters (every Oracle version takes 30), the same for the same
    // sequence, so that a leftover of an interrupted refresh is found and
    // cleared by the next one.
    static std::string PassingSequenceName(const std::string& name) {
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out = "TRVX$SEQ$";
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 0xF];
        return out;
    }
};

}  // namespace

std::unique_ptr<TSqlDialect> MakeOracleDialect(int sqlDialect) { return std::make_unique<TOracleDialect>(sqlDialect); }

}  // namespace trovix
