// Whole runs between a real embedded Firebird database and an Oracle
// database answered by the recording driver under the DriverID "ORA": the
// Oracle side is read by its catalogue reader from rows shaped like the
// server's, opened, compared and copied through the session as the window
// does, in both directions. The table is the product's _CARTAB, whose PASSW
// and RIGHTMASK are bytes on Firebird and hexadecimal text on Oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "db/testing/RecordingDriver.h"
#include "schema/CatalogueSql.h"
#include "transfer/Session.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using namespace trovix::db::recording;

namespace {

constexpr const char* kOraConfig = "ora_target";
constexpr std::int64_t kRows = 50002;  // one block of 50000 rows and one of 2
const std::string kNul22(22, '\0');    // the hex text of no bytes

const std::string kCartabFb =
    "CREATE TABLE \"_CARTAB\" (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
    "PASSW BLOB SUB_TYPE 0, RIGHTMASK BLOB SUB_TYPE 0)";

// Firebird source: 50002 rows of _CARTAB with generator SEQ_CARTAB at 50002.
void CreateFirebirdSource(const ParamText& params) {
    test::CreateEmbeddedFb(params,
                     {kCartabFb, "CREATE GENERATOR SEQ_CARTAB", "SET GENERATOR SEQ_CARTAB TO 50002",
                      "INSERT INTO \"_CARTAB\" VALUES (1, 'first', x'0AFF', x'00')",
                      "INSERT INTO \"_CARTAB\" VALUES (2, NULL, NULL, NULL)",
                      "EXECUTE BLOCK AS DECLARE I INTEGER = 3; BEGIN WHILE (I <= 50002) DO BEGIN "
                      "INSERT INTO \"_CARTAB\" (ID, NAME) VALUES (:I, 'car ' || :I); I = I + 1; END END"});
}

class OracleRunTest : public test::FirebirdFixture {
protected:
    // The Oracle side's catalogue: _CARTAB in TSVORKA with its key, an
    // index on NAME, a trigger drawing from SEQ_CARTAB and one disabled.
    void ScriptOracleCatalogue(bool withRows) {
        namespace sql = catalogue::oracle;
        ora.Add(Rule::Exact(sql::kCurrentSchema).Returns({{Column("SCHEMA", ftString)}, {{"VORKA"}}}));
        ora.SetTableNames({"_CARTAB"});
        ResultSet probe{{Column("ID", DataType::dtBCD, 10, 0), Column("NAME", ftString, 40),
                         Column("PASSW", ftString, 64), Column("RIGHTMASK", ftString, 64)},
                        {}};
        if (withRows) probe.Rows.push_back({1, "first", "0AFF", "00"});
        ora.Add(Rule::Exact("SELECT * FROM \"_CARTAB\" WHERE ROWNUM<2").Returns(probe));
        ora.Add(Rule::Exact(sql::kIndexes)
                    .Returns({{Column("TABLE_NAME", ftString), Column("INDEX_NAME", ftString),
                               Column("COLUMN_NAME", ftString), Column("COLUMN_POSITION", DataType::dtBCD, 38, 0),
                               Column("UNIQUENESS", ftString), Column("CONSTRAINT_TYPE", ftString),
                               Column("STATUS", ftString)},
                              {{"_CARTAB", "IX_CARTAB_NAME", "NAME", 1, "NONUNIQUE", nullptr, "VALID"},
                               {"_CARTAB", "PK__CARTAB", "ID", 1, "UNIQUE", "P", "VALID"}}}));
        ora.Add(Rule::Exact(sql::kTriggers)
                    .Returns({{Column("TABLE_NAME", ftString), Column("TRIGGER_NAME", ftString),
                               Column("DESCRIPTION", ftString), Column("TRIGGER_BODY", ftMemo),
                               Column("STATUS", ftString)},
                              {{"_CARTAB", "CARTAB_AU", "CARTAB_AU AFTER UPDATE ON \"_CARTAB\" FOR EACH ROW\n",
                                "BEGIN NULL; END;", "DISABLED"},
                               {"_CARTAB", "CARTAB_BI", "CARTAB_BI BEFORE INSERT ON \"_CARTAB\" FOR EACH ROW\n",
                                "BEGIN SELECT SEQ_CARTAB.NEXTVAL INTO :NEW.ID FROM DUAL; END;", "ENABLED"}}}));
    }

    void OpenOracle(db::Connection& connection) {
        ParamText p;
        p.Set("DB_TYPE", "3");
        p.Set("DriverID", "ORA");
        connection.SetParams(p);
        connection.Open();
    }

    void RunWith(const TTransferContext& ctx, const TTransferOptions& options) {
        TQueryThread r(ctx, options, host);
        host.Run(r);
    }

    // The Firebird source with its rows and the Oracle target, opened.
    void OpenFirebirdToOracle() {
        CreateFirebirdSource(Params("source.fdb"));
        dm->DBSource.SetParams(Params("source.fdb"));
        dm->DBSource.Open();
        OpenOracle(dm->DBTarget);
        ScriptOracleCatalogue(false);
    }

    std::vector<std::string> OraSqls() const { return ora.Sqls(); }
    std::vector<Event> OraInserts() const {
        std::vector<Event> out;
        for (const Event& e : ora.Statements())
            if (e.Kind == EventKind::Execute && e.Sql.rfind("INSERT INTO", 0) == 0) out.push_back(e);
        return out;
    }

    ScopedRecordingDriver oraDriver{"ORA"};
    RecordingScript& ora = oraDriver.Script();
};

}  // namespace

TEST_F(OracleRunTest, FirebirdToOracleInBlocksOf50000WithHexColumnsSwitchingAndTheSequence) {
    OpenFirebirdToOracle();
    const std::string count = "SELECT count(*) FROM \"_CARTAB\"";
    ora.Add(Rule::Exact(count).Returns({{Column("COUNT", ftLargeint)}, {{0}}}).Once());
    ora.Add(Rule::Exact(count).Returns({{Column("COUNT", ftLargeint)}, {{kRows}}}));

    const TTransferContext ctx = OpenAndCompare(kDbKindFirebird, "fb_source", kDbKindOracle, kOraConfig);
    ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    const TTbl* target = targetTables.Find("_CARTAB");
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->Compatible);  // bytes towards hex text
    ora.ClearEvents();

    std::optional<TJournalData> during;
    host.OnBlock = [&] {
        if (!during) during = ReadJournalFile(JournalFile(kOraConfig));
    };
    TTransferOptions options = Options({"_CARTAB"});
    options.PerBlockTransaction = true;  // so that each block shows as one transaction
    RunWith(ctx, options);

    EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();
    const std::string create = "CREATE  INDEX IX_CARTAB_NAME ON \"_CARTAB\" (NAME)";
    const std::string insert =
        "INSERT INTO \"_CARTAB\"(\r\n\"ID\",\"NAME\",\"PASSW\",\"RIGHTMASK\") values (\r\n"
        ":Val_ID,:Val_NAME,:Val_PASSW,:Val_RIGHTMASK)";
    std::vector<std::string> others;
    for (const std::string& s : OraSqls())
        if (s != insert) others.push_back(s);
    EXPECT_EQ(others, (std::vector<std::string>{
                          count, "ALTER TRIGGER CARTAB_BI DISABLE", "DROP INDEX IX_CARTAB_NAME",
                          "delete from \"_CARTAB\"", count, "ALTER TRIGGER CARTAB_BI ENABLE", create,
                          "drop sequence TRVX$SEQ$6343B594",
                          "CREATE SEQUENCE TRVX$SEQ$6343B594\r\nSTART WITH 50003\r\nINCREMENT BY 1\r\n"
                          "NOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\nCACHE 20\r\nNOORDER",
                          "drop sequence SEQ_CARTAB", "RENAME TRVX$SEQ$6343B594 TO SEQ_CARTAB"}))
        << ora.Transcript();

    // Blocks of 50000 rows, each committed on its own: 50000, then 2.
    std::vector<std::size_t> perTransaction;
    for (const Event& e : ora.Events()) {
        if (e.Kind == EventKind::StartTransaction) perTransaction.push_back(0);
        if (e.Kind == EventKind::Execute && e.Sql == insert) perTransaction.back() += e.Rows;
    }
    EXPECT_EQ(perTransaction, (std::vector<std::size_t>{50000, 2}));

    // The byte columns as hex text, a null as the 22 characters of code 0,
    // never as null.
    const std::vector<Event> inserts = OraInserts();
    ASSERT_FALSE(inserts.empty());
    EXPECT_EQ(inserts.front().ParamTypes[2], ftString);
    EXPECT_EQ(inserts.front().RowText(0), "1, first, 0AFF, 00");
    EXPECT_EQ(inserts.front().RowText(1), "2, NULL, " + kNul22 + ", " + kNul22);
    const Event& last = inserts.back();
    EXPECT_EQ(last.RowText(last.Rows - 1), "50002, car 50002, " + kNul22 + ", " + kNul22);

    // While rows went in, the journal named what was off, with the dropped
    // index's CREATE text; the disabled trigger and the key index were never
    // touched; afterwards the journal is gone.
    ASSERT_TRUE(during);
    EXPECT_EQ(during->Kind, kDbKindOracle);
    EXPECT_EQ(during->Entries, (std::vector<TJournalEntry>{{TJournalEntry::Kind::Trigger, "_CARTAB", "CARTAB_BI", {}},
                                                           {TJournalEntry::Kind::Index, "_CARTAB", "IX_CARTAB_NAME",
                                                            create}}));
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kOraConfig)));
    for (const std::string& s : OraSqls()) {
        EXPECT_EQ(s.find("CARTAB_AU"), std::string::npos) << s;
        EXPECT_EQ(s.find("PK__CARTAB"), std::string::npos) << s;
    }
    EXPECT_TRUE(host.Has("Выполняется создание sequence: SEQ_CARTAB значение = 50002")) << host.Joined();
}

// A run that dies while the index is dropped (the connection is lost in the
// middle of the rows, as when the process is killed) leaves the journal; the
// next opening of the target re-creates the index from the journal's text
// and enables the trigger before the catalogue is read.
TEST_F(OracleRunTest, AnInterruptedRunsDroppedIndexIsCreatedAgainAtTheNextOpening) {
    OpenFirebirdToOracle();
    ora.Add(Rule::Prefix("INSERT INTO \"_CARTAB\"").LosesConnection("ORA-03113: end-of-file on communication channel"));

    TTransferContext ctx = OpenAndCompare(kDbKindFirebird, "fb_source", kDbKindOracle, kOraConfig);
    ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    RunWith(ctx, Options({"_CARTAB"}));
    const std::string create = "CREATE  INDEX IX_CARTAB_NAME ON \"_CARTAB\" (NAME)";
    for (const std::string& s : OraSqls()) EXPECT_NE(s, create) << ora.Transcript();
    const std::optional<TJournalData> left = ReadJournalFile(JournalFile(kOraConfig));
    ASSERT_TRUE(left) << host.Joined();
    EXPECT_EQ(left->Entries, (std::vector<TJournalEntry>{{TJournalEntry::Kind::Trigger, "_CARTAB", "CARTAB_BI", {}},
                                                         {TJournalEntry::Kind::Index, "_CARTAB", "IX_CARTAB_NAME",
                                                          create}}));

    // The next session: a new connection to the same database.
    TUniversalQuery::SetQueryLostConnection(false);
    dm->DBTarget.Close();
    ora.ClearRules();
    ora.ClearEvents();
    ScriptOracleCatalogue(false);
    OpenOracle(dm->DBTarget);
    host.Reset();
    OpenAndCompare(kDbKindFirebird, "fb_source", kDbKindOracle, kOraConfig);
    // Restored before the target's indexes and triggers are read.
    std::vector<std::string> sqls = OraSqls();
    const auto at = std::find(sqls.begin(), sqls.end(), std::string(catalogue::oracle::kIndexes));
    EXPECT_EQ(std::vector<std::string>(sqls.begin() + 2, at),
              (std::vector<std::string>{"ALTER TRIGGER CARTAB_BI ENABLE", create}))
        << ora.Transcript();
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kOraConfig)));
    EXPECT_TRUE(host.Has("Состояние триггеров и индексов восстановлено, журнал удалён.")) << host.Joined();
}

TEST_F(OracleRunTest, OracleToFirebirdTurnsHexTextIntoBytesAndSetsTheGenerator) {
    Create(Params("target.fdb"),
           {kCartabFb, "CREATE GENERATOR SEQ_CARTAB", "CREATE INDEX IX_CARTAB_NAME ON \"_CARTAB\" (NAME)",
            "CREATE TRIGGER CARTAB_BI FOR \"_CARTAB\" ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
            "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(SEQ_CARTAB, 1); END"});
    OpenOracle(dm->DBSource);
    ScriptOracleCatalogue(true);
    ora.Add(Rule::Exact("SELECT count(*) FROM \"_CARTAB\"").Returns({{Column("COUNT", ftLargeint)}, {{3}}}));
    ora.Add(Rule::Exact("SELECT * FROM \"_CARTAB\"")
                .Returns({{Column("ID", DataType::dtBCD, 10, 0), Column("NAME", ftString, 40),
                           Column("PASSW", ftString, 64), Column("RIGHTMASK", ftString, 64)},
                          {{1, "first", "0AFF", "00"}, {2, nullptr, nullptr, nullptr}, {3, "odd", "414", "41424"}}}));
    ora.Add(Rule::Exact("select SEQ_CARTAB.currval from dual").Returns({{Column("CURRVAL", ftLargeint)}, {{3}}}));
    dm->DBTarget.SetParams(Params("target.fdb"));
    dm->DBTarget.Open();

    const TTransferContext ctx = OpenAndCompare(kDbKindOracle, "ora_source", kDbKindFirebird, kTargetConfig);
    ASSERT_TRUE(metadataErrors.empty()) << metadataErrors.front();
    ASSERT_TRUE(targetTables.Find("_CARTAB")->Compatible);
    RunWith(ctx, Options({"_CARTAB"}));

    EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();
    check = std::make_unique<db::Connection>("transfer_test_check");
    check->SetParams(Params("target.fdb"));
    check->Open();
    // Hex text becomes bytes (an odd last digit is dropped), a null an
    // empty blob.
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME, PASSW, RIGHTMASK FROM \"_CARTAB\" ORDER BY ID"),
              (std::vector<std::string>{"1|first|\x0A\xFF|" + std::string(1, '\0'), "2|<null>||",
                                        "3|odd|\x41\x04|\x41\x42"}));
    EXPECT_EQ(Value(*check, "SELECT gen_id(SEQ_CARTAB, 0) FROM rdb$database"), "3");
    EXPECT_EQ(TriggerInactive("CARTAB_BI"), "0");
    EXPECT_EQ(IndexInactive("IX_CARTAB_NAME"), "0");
    EXPECT_TRUE(host.Has("Выполняется обновление генератора SEQ_CARTAB значение = 3")) << host.Joined();
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
}
