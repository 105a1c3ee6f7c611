// Whole runs between a real embedded Firebird database and an MS SQL Server
// database played by the recording driver (DriverID "MSSQL"), in both
// directions. The MS SQL side's catalogue is read by its reader from rows
// shaped like the server's, the comparison and the run go through the same
// session as the main window's, and the Firebird side is checked in the
// database itself.

#include <filesystem>

#include "CarTables.h"
#include "FirebirdFixture.h"
#include "db/testing/RecordingDriver.h"
#include "schema/CatalogueSql.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using namespace trovix::db::recording;
namespace ms = trovix::catalogue::mssql;
// The fixture has a Value of its own (a query's first value).
using Cell = trovix::db::recording::Value;

namespace {

using test::cartab::kFirebirdSchema;
using test::cartab::kFirebirdTrigger;

const std::vector<std::string> kFirebirdRows = {
    "INSERT INTO CARTAB VALUES (1, 'C1', 'first', x'00FF10', '1800-01-01 12:00:00')",
    "INSERT INTO CARTAB VALUES (2, 'C2', NULL, NULL, '2024-05-17 09:03:11')",
    "INSERT INTO \"_CARTAB\" VALUES (7, x'0AFF')",
    "SET GENERATOR GEN_CARTAB_ID TO 42",
};

const std::string kPhoto("\x00\xFF\x10", 3);
const std::string kPassw("\x0A\xFF", 2);

const std::string& kCarTrigger = test::cartab::kMsTrigger;

class MsSqlRecordedRunTest : public test::FirebirdFixture {
protected:
    static ParamText MsParams() {
        ParamText p;
        p.Set("DB_TYPE", std::to_string(kDbKindMsSql));
        p.Set("DriverID", "MSSQL");
        p.Set("Database", "VORKA");
        return p;
    }

    // The MS SQL database's catalogue as the server lists it: CARTAB with its
    // key (clustered), a unique constraint, an index with an included
    // column, an index that was disabled before the run, an INSTEAD OF
    // trigger that draws keys from GENIDTAB and a disabled one; _CARTAB with
    // a clustered index that is not its key; the counter table itself.
    void AddMsCatalogue(bool emptyTables = true) {
        RecordingScript& s = mssql.Script();
        s.Add(Rule::Exact(ms::kTables)
                  .Returns({{Column("TABLE_NAME", ftString, 128)}, {{"CARTAB"}, {"_CARTAB"}, {"GENIDTAB"}}}));
        std::vector<std::vector<Cell>> carRows, passRows;
        if (!emptyTables) {
            carRows = {{1, "C1", "first", Cell::Bytes(kPhoto), Cell::Date(1800, 1, 1, 12)},
                       {2, "C2", nullptr, nullptr, Cell::Date(2024, 5, 17, 9, 3, 11)}};
            passRows = {{7, Cell::Bytes(kPassw)}};
        }
        s.Add(Rule::Exact("SELECT TOP 1 * FROM CARTAB")
                  .Returns({{Column("ID", ftInteger), Column("CODE", ftString, 20), Column("NAME", ftString, 40),
                             Column("PHOTO", ftBlob), Column("STAMP", ftDateTime)},
                            carRows.empty() ? carRows : std::vector<std::vector<Cell>>{carRows[0]}}));
        s.Add(Rule::Exact("SELECT TOP 1 * FROM _CARTAB")
                  .Returns({{Column("ID", ftInteger), Column("PASSW", ftBlob)}, passRows}));
        s.Add(Rule::Exact("SELECT TOP 1 * FROM GENIDTAB")
                  .Returns({{Column("ID", ftInteger), Column("Code", ftString, 16), Column("VInt", ftInteger),
                             Column("Descr", ftString, 120)},
                            {}}));
        s.Add(Rule::Exact(ms::kIndexes)
                  .Returns({{Column("TABLE_NAME", ftString, 128), Column("INDEX_NAME", ftString, 128),
                             Column("COLUMN_NAME", ftString, 128), Column("INDEX_TYPE", ftString, 60),
                             Column("INDEX_COLUMN_ID", ftInteger), Column("PRIMARY_KEY", ftBoolean),
                             Column("UNIQUENESS", ftBoolean), Column("INDEX_DISABLED", ftBoolean)},
                            {{"CARTAB", "PK_CARTAB", "ID", "CLUSTERED", 1, 1, 1, 0},
                             {"CARTAB", "UX_CARTAB_CODE", "CODE", "NONCLUSTERED", 1, 0, 1, 0},
                             {"CARTAB", "IX_CARTAB_NAME", "NAME", "NONCLUSTERED", 1, 0, 0, 0},
                             {"CARTAB", "IX_CARTAB_NAME", "STAMP", "NONCLUSTERED", 2, 0, 0, 0},
                             {"CARTAB", "IX_CARTAB_OFF", "STAMP", "NONCLUSTERED", 1, 0, 0, 1},
                             {"_CARTAB", "PK__CARTAB", "ID", "NONCLUSTERED", 1, 1, 1, 0},
                             {"_CARTAB", "CX__CARTAB", "PASSW", "CLUSTERED", 1, 0, 0, 0},
                             {"GENIDTAB", "PK_GENIDTAB", "ID", "CLUSTERED", 1, 1, 1, 0}}}));
        s.Add(Rule::Exact(ms::kTriggers)
                  .Returns({{Column("TABLE_NAME", ftString, 128), Column("TRIGGER_NAME", ftString, 128),
                             Column("TRIGGER_BODY", ftMemo), Column("TRIGGER_DISABLED", ftBoolean)},
                            {{"CARTAB", "CARTAB_II", kCarTrigger, 0},
                             {"CARTAB", "CARTAB_AU", "CREATE TRIGGER CARTAB_AU ON CARTAB AFTER UPDATE AS RETURN", 1}}}));
        s.Add(Rule::Exact(ms::kCounterTableExists).Returns({{Column("TABLE_NAME", ftString)}, {{"GENIDTAB"}}}));
    }

    // Opens both sides and reads them through the session, as the window
    // does after opening.
    void OpenBoth(DbKind fromKind, DbKind toKind) {
        sourceKind = fromKind;
        targetKind = toKind;
        dm->DBSource.SetParams(sourceKind == kDbKindMsSql ? MsParams() : Params("source.fdb"));
        dm->DBSource.Open();
        dm->DBTarget.SetParams(targetKind == kDbKindMsSql ? MsParams() : Params("target.fdb"));
        dm->DBTarget.Open();
        if (targetKind != kDbKindMsSql) {
            check = std::make_unique<db::Connection>("transfer_test_check");
            check->SetParams(Params("target.fdb"));
            check->Open();
        }
        ReadMetadata();
    }

    void RunMs(const TTransferOptions& options) {
        TQueryThread r(Context(), options, host);
        host.Run(r);
    }

    std::vector<std::string> MsSqls() const { return mssql.Script().Sqls(); }

    // What a Firebird -> MS SQL run needs beyond the catalogue: the counter
    // table is there, the counter's row is not, and each table is empty at
    // its turn and holds the copied rows after the insert.
    void AddMsRunRules() {
        RecordingScript& s = mssql.Script();
        s.Add(Rule::Exact(ms::kCounterTableExists).Returns({{Column("TABLE_NAME", ftString)}, {{"GENIDTAB"}}}));
        s.Add(Rule::Prefix("UPDATE GENIDTAB").Affects(0));
        for (const auto& [table, rows] : {std::pair{"CARTAB", 2}, {"_CARTAB", 1}}) {
            const std::string count = std::string("SELECT count(*) FROM ") + table;
            s.Add(Rule::Exact(count).Returns({{Column("COUNT", ftInteger)}, {{0}}}).Once());
            s.Add(Rule::Exact(count).Returns({{Column("COUNT", ftInteger)}, {{rows}}}));
        }
    }

    // Transactions and statements of the MS SQL connection: "start",
    // "commit", "rollback" and each statement's first line (an insert up to
    // its column list), with " [tx]" when inside a transaction.
    std::vector<std::string> MsSteps() const {
        std::vector<std::string> out;
        for (const Event& e : mssql.Script().Events()) {
            if (e.Kind == EventKind::StartTransaction) out.push_back("start");
            if (e.Kind == EventKind::Commit) out.push_back("commit");
            if (e.Kind == EventKind::Rollback) out.push_back("rollback");
            if (e.IsStatement()) {
                const bool insert = e.Sql.rfind("INSERT INTO ", 0) == 0;
                std::string sql = e.Sql.substr(0, e.Sql.find(insert ? '(' : '\r'));
                while (sql.ends_with(' ')) sql.pop_back();
                out.push_back(sql + (e.InTransaction ? " [tx]" : ""));
            }
        }
        return out;
    }

    std::vector<Event> MsInserts(const std::string& table) const {
        std::vector<Event> out;
        for (const Event& e : mssql.Script().Statements())
            if (e.Kind == EventKind::Execute && e.Sql.rfind("INSERT INTO " + table + "(", 0) == 0) out.push_back(e);
        return out;
    }

    ScopedRecordingDriver mssql{"MSSQL"};
};

}  // namespace

TEST_F(MsSqlRecordedRunTest, FirebirdToMsSqlPerTableAndPerBlock) {
    std::vector<std::string> source = kFirebirdSchema;
    source.insert(source.end(), kFirebirdRows.begin(), kFirebirdRows.end());
    source.push_back(kFirebirdTrigger);
    Create(Params("source.fdb"), source);
    AddMsCatalogue();
    OpenBoth(kDbKindFirebird, kDbKindMsSql);
    EXPECT_EQ(restore, TRestoreResult::NoJournal);

    // The counter table's key, the unique constraint's index, the index
    // that was off before the run, the disabled trigger and _CARTAB's
    // clustered index all stay as they are.
    const std::vector<std::string> switchOff = {"DISABLE TRIGGER CARTAB_II ON CARTAB",
                                                "ALTER INDEX IX_CARTAB_NAME ON CARTAB DISABLE"};
    const std::vector<std::string> switchOn = {"ENABLE TRIGGER CARTAB_II ON CARTAB",
                                               "ALTER INDEX IX_CARTAB_NAME ON CARTAB REBUILD"};
    const struct {
        bool PerBlock;
        std::vector<std::string> CarTabCopy;  // between the switching off and on
    } cases[] = {
        // The rows are counted before the commit of the table's transaction;
        // with a transaction per block, after the last one.
        {false,
         {"start", "delete from CARTAB [tx]", "INSERT INTO CARTAB [tx]", "INSERT INTO CARTAB [tx]",
          "SELECT count(*) FROM CARTAB [tx]", "commit"}},
        {true,
         {"start", "delete from CARTAB [tx]", "INSERT INTO CARTAB [tx]", "commit", "start",
          "INSERT INTO CARTAB [tx]", "commit", "SELECT count(*) FROM CARTAB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PerBlock ? "a transaction per block" : "a transaction per table");
        mssql.Script().ClearRules();
        mssql.Script().ClearEvents();
        host.Reset();
        AddMsRunRules();
        TTransferOptions o = Options({"CARTAB", "_CARTAB"});
        o.PerBlockTransaction = c.PerBlock;
        o.BlockRows = 1;
        std::vector<TJournalEntry> during;
        host.OnBlock = [&] {
            if (during.empty())
                if (std::optional<TJournalData> j = ReadJournalFile(JournalFile(kTargetConfig))) {
                    EXPECT_EQ(j->Kind, kDbKindMsSql);
                    during = j->Entries;
                }
        };
        RunMs(o);

        std::vector<std::string> expected = {"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'",
                                             "SELECT count(*) FROM CARTAB"};
        expected.insert(expected.end(), switchOff.begin(), switchOff.end());
        expected.insert(expected.end(), c.CarTabCopy.begin(), c.CarTabCopy.end());
        expected.insert(expected.end(), switchOn.begin(), switchOn.end());
        for (const char* sql : {"UPDATE GENIDTAB SET VInt=42 WHERE CODE='GEN_CARTAB_ID'",
                                "INSERT INTO GENIDTAB", "SELECT count(*) FROM _CARTAB", "start",
                                "delete from _CARTAB [tx]", "INSERT INTO _CARTAB [tx]"})
            expected.push_back(sql);
        if (!c.PerBlock) expected.push_back("SELECT count(*) FROM _CARTAB [tx]");
        expected.push_back("commit");
        if (c.PerBlock) expected.push_back("SELECT count(*) FROM _CARTAB");
        EXPECT_EQ(MsSteps(), expected) << mssql.Script().Transcript();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы CARTAB прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Выполняется добавление счётчика GEN_CARTAB_ID значение = 42")) << host.Joined();
        EXPECT_TRUE(std::find(MsSqls().begin(), MsSqls().end(),
                              "INSERT INTO GENIDTAB (Code,VInt) VALUES ('GEN_CARTAB_ID',42)") != MsSqls().end());

        // On record while off, and gone once on again.
        EXPECT_EQ(during, (std::vector<TJournalEntry>{{TJournalEntry::Kind::Trigger, "CARTAB", "CARTAB_II", {}},
                                                      {TJournalEntry::Kind::Index, "CARTAB", "IX_CARTAB_NAME", {}}}));
        EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));

        // Every value as the source holds it: bytes stay bytes (also the
        // byte column that the Oracle variant keeps as hex text), dates
        // before 1899 unchanged, rows with blobs one per server call.
        std::vector<std::string> carRows, passRows;
        for (const Event& e : MsInserts("CARTAB")) {
            EXPECT_EQ(e.ArrayDmlSize, 1u);
            EXPECT_EQ(e.ParamTypes, (std::vector<TFieldType>{ftInteger, ftString, ftString, ftBlob, ftDateTime}));
            for (std::size_t r = 0; r < e.Rows; ++r) carRows.push_back(e.RowText(e.Offset + r));
        }
        for (const Event& e : MsInserts("_CARTAB")) {
            EXPECT_EQ(e.ParamTypes, (std::vector<TFieldType>{ftInteger, ftBlob}));
            for (std::size_t r = 0; r < e.Rows; ++r) passRows.push_back(e.RowText(e.Offset + r));
        }
        EXPECT_EQ(carRows, (std::vector<std::string>{"1, C1, first, " + kPhoto + ", 1800-01-01 12:00:00",
                                                     "2, C2, NULL, NULL, 2024-05-17 09:03:11"}));
        EXPECT_EQ(passRows, (std::vector<std::string>{"7, " + kPassw}));
    }
}

TEST_F(MsSqlRecordedRunTest, MsSqlToFirebird) {
    std::vector<std::string> target = kFirebirdSchema;
    target.push_back(kFirebirdTrigger);
    target.push_back("INSERT INTO CARTAB (ID, CODE) VALUES (99, 'OLD')");
    Create(Params("target.fdb"), target);
    AddMsCatalogue(false);
    RecordingScript& s = mssql.Script();
    s.Add(Rule::Exact("SELECT count(*) FROM CARTAB").Returns({{Column("COUNT", ftInteger)}, {{2}}}));
    s.Add(Rule::Exact("SELECT count(*) FROM _CARTAB").Returns({{Column("COUNT", ftInteger)}, {{1}}}));
    s.Add(Rule::Exact("SELECT * FROM CARTAB")
              .Returns({{Column("ID", ftInteger), Column("CODE", ftString, 20), Column("NAME", ftString, 40),
                         Column("PHOTO", ftBlob), Column("STAMP", ftDateTime)},
                        {{1, "C1", "first", Cell::Bytes(kPhoto), Cell::Date(1800, 1, 1, 12)},
                         {2, "C2", nullptr, nullptr, Cell::Date(2024, 5, 17, 9, 3, 11)}}}));
    s.Add(Rule::Exact("SELECT * FROM _CARTAB")
              .Returns({{Column("ID", ftInteger), Column("PASSW", ftBlob)}, {{7, Cell::Bytes(kPassw)}}}));
    s.Add(Rule::Exact("select VInt from GENIDTAB WHERE CODE='GEN_CARTAB_ID'")
              .Returns({{Column("VInt", ftInteger)}, {{77}}}));
    OpenBoth(kDbKindMsSql, kDbKindFirebird);
    TTransferOptions o = Options({"CARTAB", "_CARTAB"});
    std::string during;
    host.OnBlock = [&] {
        if (during.empty()) during = TriggerInactive("CARTAB_BI") + IndexInactive("IX_CARTAB_NAME");
    };
    mssql.Script().ClearEvents();
    RunMs(o);

    EXPECT_EQ(host.Lines, (std::vector<std::string>{
                              "Выполняется отключение триггера: CARTAB_BI",
                              "Выполняется отключение индекса: IX_CARTAB_NAME",
                              "Выполняется удаление из CARTAB",
                              "Начало копирования данных...",
                              "Проверка: в таблице-приёмнике 2 записей, как и перенесено.",
                              "Перенесено 2 записей.",
                              "Выполняется включение триггера: CARTAB_BI",
                              "Выполняется включение индекса: IX_CARTAB_NAME",
                              "Выполняется обновление генератора GEN_CARTAB_ID значение = 77",
                              "Перенос данных из таблицы CARTAB прошел успешно.",
                              "",
                              "Выполняется удаление из _CARTAB",
                              "Начало копирования данных...",
                              "Проверка: в таблице-приёмнике 1 записей, как и перенесено.",
                              "Перенесено 1 записей.",
                              "Перенос данных из таблицы _CARTAB прошел успешно.",
                              "",
                          }))
        << host.Joined();
    // The counter is read before and after the copy, the columns at the
    // table's turn; the source is only read.
    const std::string counter = "select VInt from GENIDTAB WHERE CODE='GEN_CARTAB_ID'";
    EXPECT_EQ(MsSqls(), (std::vector<std::string>{"SELECT count(*) FROM CARTAB", "SELECT TOP 1 * FROM CARTAB", counter,
                                                 "SELECT * FROM CARTAB", counter, "SELECT count(*) FROM _CARTAB",
                                                 "SELECT TOP 1 * FROM _CARTAB", "SELECT * FROM _CARTAB"}));
    for (const Event& e : mssql.Script().Events()) EXPECT_FALSE(e.InTransaction) << e.Sql;

    // In the Firebird database: the trigger and index were off during the
    // copy (no row is marked) and are on again, the generator goes on from
    // the counter, the bytes and the dates are as the source gave them.
    EXPECT_EQ(during, "11");
    EXPECT_EQ(TriggerInactive("CARTAB_BI") + IndexInactive("IX_CARTAB_NAME"), "00");
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_CARTAB_ID, 0) FROM rdb$database"), "77");
    EXPECT_EQ(Rows(*check, "SELECT ID, CODE, NAME, PHOTO, STAMP FROM CARTAB ORDER BY ID"),
              (std::vector<std::string>{"1|C1|first|" + kPhoto + "|1800-01-01 12:00:00",
                                        "2|C2|<null>|<null>|2024-05-17 09:03:11"}));
    EXPECT_EQ(Rows(*check, "SELECT ID, PASSW FROM \"_CARTAB\""), (std::vector<std::string>{"7|" + kPassw}));
}

// A run killed while CARTAB's trigger and index were off: opening the MS SQL
// target switches them on before its catalogue is read, and the next run's
// scripts carry the reader's texts in the form MS SQL tools run.
TEST_F(MsSqlRecordedRunTest, AKilledRunIsRepairedOnOpeningAndScriptsComeInMsSqlForm) {
    std::vector<std::string> source = kFirebirdSchema;
    source.insert(source.end(), kFirebirdRows.begin(), kFirebirdRows.end());
    Create(Params("source.fdb"), source);
    WriteJournalFile(JournalFile(kTargetConfig),
                     {kTargetConfig, DatabaseText(MsParams()), kDbKindMsSql,
                      {{TJournalEntry::Kind::Trigger, "CARTAB", "CARTAB_II", {}},
                       {TJournalEntry::Kind::Index, "CARTAB", "IX_CARTAB_NAME", {}}}});
    AddMsCatalogue();
    OpenBoth(kDbKindFirebird, kDbKindMsSql);

    EXPECT_EQ(restore, TRestoreResult::Restored);
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    EXPECT_EQ(MsSqls(), (std::vector<std::string>{ms::kTables, "SELECT TOP 1 * FROM CARTAB", "SELECT TOP 1 * FROM _CARTAB",
                                                 "SELECT TOP 1 * FROM GENIDTAB", "ENABLE TRIGGER CARTAB_II ON CARTAB",
                                                 "ALTER INDEX IX_CARTAB_NAME ON CARTAB REBUILD", ms::kIndexes,
                                                 ms::kTriggers}))
        << mssql.Script().Transcript();

    AddMsRunRules();
    TTransferOptions o = Options({"CARTAB", "_CARTAB"});
    o.WriteScripts = o.ScriptIndexes = o.ScriptGenerators = o.ScriptTriggers = o.ScriptData = true;
    o.ScriptFilePerTable = false;
    o.ScriptFileName = "ms";
    std::filesystem::create_directories(dir.Path() / "Scripts");
    RunMs(o);
    EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();

    // Each table's own objects before its rows, the key's index as a note;
    // a trigger begins and ends a batch of its own, and the file first asks
    // for the quoted column names of the rows.
    std::vector<std::string> expected = {
        "SET QUOTED_IDENTIFIER ON",
        "GO",
        "",
        "-- CREATE UNIQUE CLUSTERED INDEX [PK_CARTAB] ON [CARTAB] (ID);",
        "CREATE UNIQUE NONCLUSTERED INDEX [UX_CARTAB_CODE] ON [CARTAB] (CODE);",
        "CREATE NONCLUSTERED INDEX [IX_CARTAB_NAME] ON [CARTAB] (NAME,STAMP);",
        "CREATE NONCLUSTERED INDEX [IX_CARTAB_OFF] ON [CARTAB] (STAMP);",
        "GO",
        "",
        "INSERT INTO GENIDTAB (CODE,VInt) VALUES ('GEN_CARTAB_ID',42)",
        "GO",
        "",
    };
    for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 2) {
        end = kCarTrigger.find("\r\n", at);
        expected.push_back(kCarTrigger.substr(at, end == std::string::npos ? end : end - at));
    }
    for (const char* line : {"GO", "", "CREATE TRIGGER CARTAB_AU ON CARTAB AFTER UPDATE AS RETURN", "GO", ""})
        expected.push_back(line);
    expected.push_back("INSERT INTO CARTAB (\"ID\",\"CODE\",\"NAME\",\"PHOTO\",\"STAMP\") VALUES "
                       "(1,'C1','first',0x00FF10,'1800-01-01T12:00:00');");
    expected.push_back("INSERT INTO CARTAB (\"ID\",\"CODE\",\"NAME\",\"PHOTO\",\"STAMP\") VALUES "
                       "(2,'C2',NULL,NULL,'2024-05-17T09:03:11');");
    for (const char* line : {"GO", "-- CREATE UNIQUE NONCLUSTERED INDEX [PK__CARTAB] ON [_CARTAB] (ID);",
                             "CREATE CLUSTERED INDEX [CX__CARTAB] ON [_CARTAB] (PASSW);", "GO", ""})
        expected.push_back(line);
    expected.push_back("INSERT INTO _CARTAB (\"ID\",\"PASSW\") VALUES (7,0x0AFF);");

    const std::string text = test::ReadFile(dir.File("Scripts/ms.sql"));
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(lines, expected) << text;
}
