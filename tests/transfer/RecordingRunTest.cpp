// Whole runs against the recording driver, for the database systems whose
// servers cannot run here: the exact statements of trigger and index
// switching, of the generator, sequence and counter refresh, of the counter
// table check, the block insert's statement, parameter declarations and
// values by source and target kind, and the script files of each kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TestHost.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/testing/RecordingDriver.h"
#include "support/TempDir.h"
#include "transfer/Strings.h"
#include "transfer/TransferRun.h"

using namespace trovix;
using namespace trovix::db::recording;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::TestHost;

namespace {

constexpr std::int64_t kBigGenerator = 5000000000LL;  // above 2^32

class RecordingRunTest : public ::testing::Test {
protected:
    RecordingRunTest()
        : script_(std::make_shared<RecordingScript>()),
          srcDriver_("RECSRC", script_),
          tgtDriver_("RECTGT", script_),
          script(*script_) {}

    // Source and target of these kinds, a table T in both: columns of many
    // types, two triggers (one with generator G1), a key index and IX_A.
    void Open(int sourceKind, int targetKind) {
        ctx.SourceDbKind = sourceKind;
        ctx.TargetDbKind = targetKind;
        source = std::make_unique<db::Connection>("REC_SOURCE");
        source->SetParams(ParamText("DB_TYPE=" + std::to_string(sourceKind) + "\r\nDriverID=RECSRC\r\n"));
        source->Open();
        target = std::make_unique<db::Connection>("REC_TARGET");
        target->SetParams(ParamText("DB_TYPE=" + std::to_string(targetKind) + "\r\nDriverID=RECTGT\r\n"));
        target->Open();
        ctx.DBSource = source.get();
        ctx.DBTarget = target.get();
        ctx.SourceTables = &sourceTables;
        ctx.TargetTables = &targetTables;

        sourceTables.Add(std::make_unique<TTbl>("T"));
        TTbl* t = targetTables.Add(std::make_unique<TTbl>("T"));
        t->Compatible = true;
        t->Empty = true;
        for (const char* f : {"ID", "A", "TS", "BIG", "PRICE", "PIC", "NOTE"})
            t->Fields.Add(std::make_unique<TField>(TField{f, ftUnknown, 0}));
        for (const char* name : {"TR1", "TR2"}) {
            auto tr = std::make_unique<TTrigger>();
            tr->Name = name;
            tr->Table = t;
            tr->Source = std::string("CREATE TRIGGER ") + name + " FOR T\nBEFORE INSERT AS BEGIN END";
            if (std::string(name) == "TR1") tr->Generator = std::make_unique<TGenerator>(TGenerator{"G1", 0});
            t->Triggers.Add(std::move(tr));
        }
        auto pk = std::make_unique<TIndex>();
        pk->Name = "PK_T";
        pk->Primary = true;
        pk->Table = t;
        pk->Source = "CREATE UNIQUE  INDEX PK_T ON T (ID)";
        t->Indexes.Add(std::move(pk));
        auto ix = std::make_unique<TIndex>();
        ix->Name = "IX_A";
        ix->Table = t;
        ix->Source = "CREATE  INDEX IX_A ON T (A)";
        t->Indexes.Add(std::move(ix));
    }

    // The answers every run needs; a test adds its own rules first to win.
    void AddStandardRules() {
        script.Add(Rule::Exact("SELECT count(*) FROM T").Returns({{Column("COUNT", ftLargeint)}, {{2}}}));
        script.Add(Rule::Exact("SELECT * FROM T")
                       .Returns({{Column("ID", ftInteger), Column("A", ftString, 20), Column("TS", ftTimeStamp),
                                  Column("BIG", ftLargeint), Column("PRICE", DataType::dtFmtBCD, 18, 4), Column("PIC", ftBlob),
                                  Column("NOTE", ftMemo)},
                                 {{1, "x'y", Value::Date(1800, 1, 1, 12), kBigGenerator, "123.4500",
                                   Value::Bytes(std::string("\0\xFF\x01", 3)), "line"},
                                  {2, nullptr, Value::Date(2024, 5, 17, 9, 3, 11), -1, nullptr, nullptr, nullptr}}}));
        const ResultSet generator{{Column("VALUE", ftLargeint)}, {{kBigGenerator}}};
        script.Add(Rule::Exact("select gen_id(G1, 0) from rdb$database").Returns(generator));
        script.Add(Rule::Exact("select G1.currval from dual").Returns(generator));
        script.Add(Rule::Exact("select VInt from GENIDTAB WHERE CODE='G1'").Returns(generator));
        script.Add(Rule::Exact("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'")
                       .Returns({{Column("TABLE_NAME", ftString)}, {{"GENIDTAB"}}}));
    }

    TTransferOptions Options() const {
        TTransferOptions o;
        o.Tables = {{"T", true}};
        o.StartDir = dir.Path().string() + "/";
        return o;
    }

    std::vector<std::string> Sqls(const std::string& driverId) const {
        std::vector<std::string> out;
        for (const Event& e : script.Statements())
            if (e.DriverId == driverId) out.push_back(e.Sql);
        return out;
    }
    std::vector<Event> Inserts() const {
        std::vector<Event> out;
        for (const Event& e : script.Statements())
            if (e.Kind == EventKind::Execute && e.Sql.rfind("INSERT INTO T(", 0) == 0) out.push_back(e);
        return out;
    }

    void Run(const TTransferOptions& o) {
        TQueryThread run(ctx, o, host);
        host.Run(run);
    }

    std::shared_ptr<RecordingScript> script_;
    ScopedRecordingDriver srcDriver_, tgtDriver_;
    RecordingScript& script;
    TempDir dir;
    std::unique_ptr<db::Connection> source, target;
    TTblList sourceTables, targetTables;
    TTransferContext ctx;
    TestHost host;
};

}  // namespace

TEST_F(RecordingRunTest, SwitchingGeneratorsAndInsertPerTargetKind) {
    const struct {
        int Source, Target;
        std::vector<std::string> TargetSqls;
        std::vector<std::string> Lines;  // switching and generator lines, in order
    } cases[] = {
        {kDbKindFirebird,
         kDbKindFirebird,
         {"SELECT count(*) FROM T", "ALTER TRIGGER TR1 INACTIVE", "ALTER TRIGGER TR2 INACTIVE",
          "ALTER INDEX IX_A INACTIVE", "delete from T",
          "INSERT INTO T(\r\nID,A,TS,BIG,PRICE,PIC,NOTE) values (\r\n:Val_ID,:Val_A,:Val_TS,:Val_BIG,:Val_PRICE,:Val_PIC,"
          ":Val_NOTE)",
          "SELECT count(*) FROM T", "ALTER TRIGGER TR1 ACTIVE", "ALTER TRIGGER TR2 ACTIVE", "ALTER INDEX IX_A ACTIVE",
          "set generator G1 to 5000000000"},
         {"Выполняется отключение триггера: TR1", "Выполняется отключение триггера: TR2",
          "Выполняется отключение индекса: IX_A", "Выполняется включение триггера: TR1",
          "Выполняется включение триггера: TR2", "Выполняется включение индекса: IX_A",
          "Выполняется обновление генератора G1 значение = 5000000000"}},
        {kDbKindFirebird,
         kDbKindOracle,
         {"SELECT count(*) FROM T", "ALTER TRIGGER TR1 DISABLE", "ALTER TRIGGER TR2 DISABLE", "DROP INDEX IX_A",
          "delete from T",
          "INSERT INTO T(\r\n\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") values (\r\n:Val_ID,:Val_A,:Val_TS,"
          ":Val_BIG,:Val_PRICE,:Val_PIC,:Val_NOTE)",
          "SELECT count(*) FROM T", "ALTER TRIGGER TR1 ENABLE", "ALTER TRIGGER TR2 ENABLE", "CREATE  INDEX IX_A ON T (A)", "drop sequence G1",
          "CREATE SEQUENCE G1\r\nSTART WITH 5000000001\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
          "CACHE 20\r\nNOORDER"},
         {"Выполняется отключение триггера: TR1", "Выполняется отключение триггера: TR2",
          "Выполняется отключение индекса: IX_A", "Выполняется включение триггера: TR1",
          "Выполняется включение триггера: TR2", "Выполняется включение индекса: IX_A",
          "Выполняется удаление sequence: G1", "Выполняется создание sequence: G1 значение = 5000000000"}},
        {kDbKindOracle,
         kDbKindMsSql,
         {"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'", "SELECT count(*) FROM T",
          "DISABLE TRIGGER TR1 ON T", "DISABLE TRIGGER TR2 ON T", "ALTER INDEX IX_A ON T DISABLE", "delete from T",
          "INSERT INTO T(\r\n\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") values (\r\n:Val_ID,:Val_A,:Val_TS,"
          ":Val_BIG,:Val_PRICE,:Val_PIC,:Val_NOTE)",
          "SELECT count(*) FROM T", "ENABLE TRIGGER TR1 ON T", "ENABLE TRIGGER TR2 ON T", "ALTER INDEX IX_A ON T REBUILD",
          "UPDATE GENIDTAB SET VInt=5000000000 WHERE CODE='G1'"},
         {"Выполняется отключение триггера: TR1", "Выполняется отключение триггера: TR2",
          "Выполняется отключение индекса: IX_A", "Выполняется включение триггера: TR1",
          "Выполняется включение триггера: TR2", "Выполняется включение индекса: IX_A",
          "Выполняется обновление счётчика G1 значение = 5000000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source kind " + std::to_string(c.Source) + ", target kind " + std::to_string(c.Target));
        script.ClearEvents();
        host.Lines.clear();
        sourceTables.Clear();
        targetTables.Clear();
        script.ClearRules();
        Open(c.Source, c.Target);
        AddStandardRules();
        Run(Options());

        EXPECT_EQ(Sqls("RECTGT"), c.TargetSqls) << script.Transcript();
        std::vector<std::string> switching;
        for (const std::string& l : host.Lines)
            if (l.rfind("Выполняется ", 0) == 0 && l.rfind("Выполняется удаление из ", 0) != 0)
                switching.push_back(l);
        EXPECT_EQ(switching, c.Lines) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенесено 2 записей.")) << host.Joined();
        EXPECT_EQ(targetTables.Find("T")->Triggers.Item(0)->Generator->Value, kBigGenerator);

        const std::string generatorRead = c.Source == kDbKindOracle ? "select G1.currval from dual"
                                                                    : "select gen_id(G1, 0) from rdb$database";
        EXPECT_EQ(Sqls("RECSRC"), (std::vector<std::string>{"SELECT count(*) FROM T", generatorRead,
                                                             "SELECT * FROM T", generatorRead}));

        // One array execution of both rows, in the table's transaction.
        const std::vector<Event> inserts = Inserts();
        ASSERT_EQ(inserts.size(), 1u);
        const Event& ins = inserts[0];
        EXPECT_TRUE(ins.InTransaction);
        EXPECT_EQ(ins.Rows, 2u);
        EXPECT_EQ(ins.ArrayDmlSize, c.Target == kDbKindMsSql ? 1u : 2147483647u);
        const TFieldType ts = c.Source == kDbKindFirebird && c.Target != kDbKindFirebird ? ftDateTime
                              : c.Source != kDbKindFirebird && c.Target == kDbKindFirebird ? ftTimeStamp
                                                                                           : ftUnknown;
        EXPECT_EQ(ins.ParamTypes, (std::vector<TFieldType>{ftInteger, ftString, ts, ftLargeint, ftFMTBcd, ftBlob, ftMemo}));
        EXPECT_EQ(ins.ParamSizes[1], 20);
        EXPECT_EQ(ins.ParamPrecisions[4], 18);
        EXPECT_EQ(ins.ParamScales[4], 4);
        // 64-bit values and dates before 1899-12-30 arrive unchanged; bytes stay bytes.
        EXPECT_EQ(ins.RowText(0), std::string("1, x'y, 1800-01-01 12:00:00, 5000000000, 123.4500, ") +
                                      std::string("\0\xFF\x01", 3) + ", line");
        EXPECT_EQ(ins.RowText(1), "2, NULL, 2024-05-17 09:03:11, -1, NULL, NULL, NULL");
    }
}

TEST_F(RecordingRunTest, PerBlockTransactionsAndThreadedOrNotTheSameLines) {
    Open(kDbKindFirebird, kDbKindOracle);
    AddStandardRules();
    TTransferOptions o = Options();
    o.TransParams = 0;
    o.BlockRows = 1;
    Run(o);
    const std::vector<Event> inserts = Inserts();
    ASSERT_EQ(inserts.size(), 2u) << script.Transcript();
    std::vector<std::string> tx;
    for (const Event& e : script.Events())
        if (e.DriverId == "RECTGT" &&
            (e.Kind == EventKind::StartTransaction || e.Kind == EventKind::Commit || e.Kind == EventKind::Execute))
            tx.push_back(e.Kind == EventKind::Execute ? e.Sql.substr(0, 6) : std::string(EventName(e.Kind)));
    // The delete goes with the first block's transaction.
    EXPECT_EQ(tx, (std::vector<std::string>{"ALTER ", "ALTER ", "DROP I", "start transaction", "delete", "INSERT",
                                            "commit", "start transaction", "INSERT", "commit", "ALTER ", "ALTER ",
                                            "CREATE", "drop s", "CREATE"}))
        << script.Transcript();
    const std::vector<std::string> threaded = host.Lines;

    host.Lines.clear();
    targetTables.Find("T")->Empty = true;
    o.ThreadCBox = false;
    Run(o);
    EXPECT_EQ(host.Lines, threaded);
}

TEST_F(RecordingRunTest, OracleSequenceNotYetUsedAndCounterRowMissing) {
    Open(kDbKindOracle, kDbKindMsSql);
    script.Add(Rule::Exact("select G1.currval from dual").Fails("ORA-08002: sequence G1.CURRVAL is not yet defined"));
    script.Add(Rule::Exact("select G1.nextval from dual").Returns({{Column("NEXTVAL", ftInteger)}, {{7}}}));
    script.Add(Rule::Prefix("UPDATE GENIDTAB").Fails("no such row"));
    AddStandardRules();
    Run(Options());
    EXPECT_EQ(Sqls("RECSRC"), (std::vector<std::string>{"SELECT count(*) FROM T", "select G1.currval from dual",
                                                         "select G1.nextval from dual", "SELECT * FROM T",
                                                         "select G1.currval from dual", "select G1.nextval from dual"}));
    const std::vector<std::string> sqls = Sqls("RECTGT");
    EXPECT_EQ(sqls.back(), "INSERT INTO GENIDTAB (Code,VInt) VALUES ('G1',7)");
    EXPECT_EQ(sqls[sqls.size() - 2], "UPDATE GENIDTAB SET VInt=7 WHERE CODE='G1'");
    EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
}

TEST_F(RecordingRunTest, CounterTableMissingOnMsSql) {
    Open(kDbKindFirebird, kDbKindMsSql);
    script.Add(Rule::Exact("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'")
                   .Returns({{Column("TABLE_NAME", ftString)}, {}}));
    script.Add(Rule::Prefix("CREATE TABLE GENIDTAB").Fails("CREATE TABLE permission denied"));
    Run(Options());
    EXPECT_EQ(Sqls("RECTGT"),
              (std::vector<std::string>{"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'",
                                        "CREATE TABLE GENIDTAB(\r\nID int IDENTITY(1,1) PRIMARY KEY NOT NULL,\r\n"
                                        "Code varchar(16) NOT NULL,\r\nVInt int NULL,\r\nDescr varchar(120) NULL)"}));
    EXPECT_EQ(host.Lines, (std::vector<std::string>{"creating GenIdTab",
                                                    "Ошибка:  CreateGenIdTab:  CREATE TABLE permission denied"}));

    script.ClearRules();
    script.ClearEvents();
    host.Lines.clear();
    script.Add(Rule::Exact("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'")
                   .Fails("Login timeout expired"));
    AddStandardRules();
    Run(Options());
    EXPECT_EQ(std::vector<std::string>(host.Lines.begin(), host.Lines.begin() + 3),
              (std::vector<std::string>{"Ошибка:  Check GenIdTab:  Login timeout expired", "creating GenIdTab",
                                        "GenIdTab created"}));
}

TEST_F(RecordingRunTest, FailedSwitchOffSwitchesBackOnWhatWasOff) {
    Open(kDbKindFirebird, kDbKindOracle);
    script.Add(Rule::Exact("ALTER TRIGGER TR2 DISABLE").Fails("ORA-04080: trigger TR2 does not exist"));
    AddStandardRules();
    Run(Options());
    // Nothing is deleted: the table is not copied.
    EXPECT_EQ(Sqls("RECTGT"), (std::vector<std::string>{"SELECT count(*) FROM T", "ALTER TRIGGER TR1 DISABLE",
                                                        "ALTER TRIGGER TR2 DISABLE", "DROP INDEX IX_A",
                                                        "ALTER TRIGGER TR1 ENABLE", "CREATE  INDEX IX_A ON T (A)"}))
        << script.Transcript();
    EXPECT_TRUE(host.Has("Ошибка:  [триггер TR2]:  ORA-04080: trigger TR2 does not exist")) << host.Joined();
    EXPECT_TRUE(host.Has("Ошибка:  перенос прерван при отключении триггеров, индексов, генераторов"));
    EXPECT_FALSE(host.Has("Начало копирования данных..."));
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::SwitchOffFailed);
}

TEST_F(RecordingRunTest, ScriptFilesOfEachKind) {
    const struct {
        int Target;
        std::string Expected;
    } cases[] = {
        {kDbKindFirebird,
         "CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\n\r\n"
         "CREATE GENERATOR G1;\r\nSET GENERATOR G1 TO 5000000000;\r\n\r\n"
         "CREATE TRIGGER TR1 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\nCREATE TRIGGER TR2 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\n"
         "INSERT INTO T (ID,A,TS,BIG,PRICE,PIC,NOTE) VALUES (1,'x''y','1800-01-01 12:00:00',5000000000,123.4500,X'00FF01','line');\r\n"
         "INSERT INTO T (ID,A,TS,BIG,PRICE,PIC,NOTE) VALUES (2,NULL,'2024-05-17 09:03:11',-1,NULL,NULL,NULL);\r\n"},
        {kDbKindOracle,
         "CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\n\r\n"
         "CREATE SEQUENCE G1\r\nSTART WITH 5000000001\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
         "CACHE 20\r\nNOORDER;\r\n\r\n"
         "CREATE TRIGGER TR1 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\nCREATE TRIGGER TR2 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\n"
         "INSERT INTO T (\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") VALUES (1,'x''y',"
         "TO_TIMESTAMP('1800-01-01 12:00:00', 'YYYY-MM-DD HH24:MI:SS.FF'),5000000000,123.4500,HEXTORAW('00FF01'),'line');\r\n"
         "INSERT INTO T (\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") VALUES (2,NULL,"
         "TO_TIMESTAMP('2024-05-17 09:03:11', 'YYYY-MM-DD HH24:MI:SS.FF'),-1,NULL,NULL,NULL);\r\n"},
        {kDbKindMsSql,
         "CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\n\r\n"
         "INSERT INTO GENIDTAB (CODE,VInt) VALUES ('G1',5000000000)\r\n\r\n"
         "CREATE TRIGGER TR1 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\nCREATE TRIGGER TR2 FOR T\r\nBEFORE INSERT AS BEGIN END\r\n\r\n"
         "INSERT INTO T (\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") VALUES (1,'x''y','1800-01-01T12:00:00',"
         "5000000000,123.4500,0x00FF01,'line');\r\n"
         "INSERT INTO T (\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") VALUES (2,NULL,'2024-05-17T09:03:11',-1,"
         "NULL,NULL,NULL);\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("target kind " + std::to_string(c.Target));
        script.ClearRules();
        sourceTables.Clear();
        targetTables.Clear();
        host.YesNoQuestions.clear();
        std::filesystem::remove_all(dir.Path() / "Scripts");
        Open(kDbKindFirebird, c.Target);
        AddStandardRules();
        TTransferOptions o = Options();
        o.ScriptCBox = o.CB2 = o.CB3 = o.CB4 = o.CB5 = true;
        Run(o);
        EXPECT_EQ(host.YesNoQuestions,
                  (std::vector<std::string>{"Каталог " + o.StartDir + "Scripts/ не существует! Создать?"}));
        EXPECT_TRUE(host.Has("Создание каталога " + o.StartDir + "Scripts/ прошло успешно.")) << host.Joined();
        EXPECT_EQ(ReadFile(dir.File("Scripts/T.sql")), c.Expected);
    }
}

TEST_F(RecordingRunTest, AFailedCommitRollsBackBeforeSwitchingOn) {
    Open(kDbKindFirebird, kDbKindOracle);
    script.Add(Rule::ForOperation(EventKind::Commit).Fails("ORA-02091: transaction rolled back"));
    AddStandardRules();
    Run(Options());
    EXPECT_TRUE(host.Has("Ошибка:  при коммите для таблицы T:  ORA-02091: transaction rolled back")) << host.Joined();
    EXPECT_FALSE(host.Has("Перенесено 2 записей."));
    EXPECT_TRUE(host.Has("Перенос данных из таблицы T произведен с ошибками."));
    std::vector<std::string> after;
    bool committed = false;
    for (const Event& e : script.Events()) {
        if (e.DriverId != "RECTGT") continue;
        if (e.Kind == EventKind::Commit) committed = true;
        if (committed && (e.Kind == EventKind::Rollback || e.Kind == EventKind::Execute))
            after.push_back(e.Kind == EventKind::Rollback ? "rollback" : e.Sql.substr(0, 12) + (e.InTransaction ? " (in tx)" : ""));
    }
    EXPECT_EQ(after, (std::vector<std::string>{"rollback", "ALTER TRIGGE", "ALTER TRIGGE", "CREATE  INDE", "drop sequenc",
                                               "CREATE SEQUE"}))
        << script.Transcript();
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed);
    EXPECT_EQ(host.Outcomes[0].RowsCopied, 0);
}
