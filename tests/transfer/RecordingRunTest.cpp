// Whole runs against the recording driver, for the database systems whose
// servers cannot run here: the exact statements of trigger and index
// switching, of the generator, sequence and counter refresh, of the counter
// table check, the block insert's statement, parameter declarations and
// values by source and target kind, and the script files of each kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "TestHost.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/testing/RecordingDriver.h"
#include "platform/Text.h"
#include "schema/CatalogueSql.h"
#include "support/TempDir.h"
#include "schema/CatalogueReaders.h"
#include "transfer/Plan.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"
#include "transfer/TransferRun.h"

using namespace trovix;
using namespace trovix::db::recording;
using trovix::test::ReadFile;
using trovix::test::TempDir;
using trovix::test::TestHost;

namespace {

// The read of a source table's columns that a run makes at the table's turn
// (the one-row probe of the opening).
std::string ColumnsProbe(DbKind kind, const std::string& table) {
    // Each branch must produce the exact text the run sends for its one-row column probe, because
    // the expected source statement lists below compare against it. Oracle appends the catalogue's
    // probe tail and MS SQL puts the catalogue's probe head before the table name. Every other
    // kind falls through to the FIRST 1 form, so Firebird and "T" give "SELECT FIRST 1 * FROM T".
    if (kind == kDbKindOracle) return "SELECT * FROM " + table + catalogue::oracle::kProbeTail;
    if (kind == kDbKindMsSql) return catalogue::mssql::kProbeHead + table;
    return "SELECT FIRST 1 * FROM " + table;
}

// Serves as the generator value in every source read and as row 1's BIG value. The tests check it
// keeps all its digits in "set generator G1 to 5000000000", in the counter UPDATE and in row text.
// On Oracle it becomes START WITH 5000000001, one past the value read.
constexpr std::int64_t kBigGenerator = 5000000000LL;  // above 2^32

// Both recording drivers share one RecordingScript, so source and target statements land in a
// single event list in the order they happened. Each event's DriverId ("RECSRC" or "RECTGT") tells
// which connection sent it, and Sqls() filters on it.
class RecordingRunTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, not in the order of this list. script_ is declared
    // before the two drivers, so they receive a built script. The reference script is declared
    // after them and binds to the same object.
    RecordingRunTest()
        : script_(std::make_shared<RecordingScript>()),
          srcDriver_("RECSRC", script_),
          tgtDriver_("RECTGT", script_),
          script(*script_) {}
    // The environment variable outlives the fixture, and Open points it at this fixture's
    // temporary registry file. Removing it keeps a later test from placing its switch journal in a
    // directory that is already deleted.
    ~RecordingRunTest() override { unsetenv("TROVIX_REGISTRY"); }

    // Source and target of these kinds, a table T in both: columns of many
    // types, two triggers (one with generator G1), a key index and IX_A.
    void Open(DbKind sourceKind, DbKind targetKind) {
        // TargetConfigName must match the connection name "REC_TARGET" given below. The journal
        // tests look up JournalFile("REC_TARGET") and expect the run to have used that file.
        ctx.SourceDbKind = sourceKind;
        ctx.TargetDbKind = targetKind;
        ctx.TargetConfigName = "REC_TARGET";
        // The journal of switched objects goes beside this registry file.
        setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
        source = std::make_unique<db::Connection>("REC_SOURCE");
        // The parameter text is CR-LF separated KEY=VALUE lines. DB_TYPE carries the kind's
        // number, and DriverID names the ScopedRecordingDriver registered as "RECSRC", so every
        // statement on this connection is recorded under that id.
        source->SetParams(ParamText("DB_TYPE=" + std::to_string(sourceKind) + "\r\nDriverID=RECSRC\r\n"));
        source->Open();
        target = std::make_unique<db::Connection>("REC_TARGET");
        target->SetParams(ParamText("DB_TYPE=" + std::to_string(targetKind) + "\r\nDriverID=RECTGT\r\n"));
        target->Open();
        ctx.DBSource = source.get();
        ctx.DBTarget = target.get();
        ctx.SourceTables = &sourceTables;
        ctx.TargetTables = &targetTables;

        // The source T is given no fields here. Its columns come from the recorded probe and
        // SELECT answers. Only the target's T carries fields, triggers and indexes, which are the
        // objects the run switches off and on.
        sourceTables.Add(std::make_unique<TTbl>("T"));
        TTbl* t = targetTables.Add(std::make_unique<TTbl>("T"));
        t->Compatible = true;
        t->Empty = true;
        // This order fixes the column order of the INSERT, the Val_ parameter names and the
        // script's VALUES lists. ftUnknown leaves each type to be taken from the source's answer.
        for (const char* f : {"ID", "A", "TS", "BIG", "PRICE", "PIC", "NOTE"})
            t->Fields.Add(std::make_unique<TField>(TField{f, ftUnknown, 0}));
        for (const char* name : {"TR1", "TR2"}) {
            auto tr = std::make_unique<TTrigger>();
            tr->Name = name;
            tr->Table = t;
            // The trigger text uses a bare "\n". The expected script files contain the same text
            // with "\r\n", so the script writer converts line ends and does not copy this text
            // byte for byte.
            tr->Source = std::string("CREATE TRIGGER ") + name + " FOR T\nBEFORE INSERT AS BEGIN END";
            // Only TR1 owns a generator, G1, starting at 0. The first test checks that after a run
            // its Value holds kBigGenerator. The value is read from the source, not taken from
            // this initial 0.
            if (std::string(name) == "TR1") tr->Generator = std::make_unique<TGenerator>(TGenerator{"G1", 0});
            t->Triggers.Add(std::move(tr));
        }
        auto pk = std::make_unique<TIndex>();
        pk->Name = "PK_T";
        // The primary key is never switched off in any expected statement list. In the script
        // files it appears only as a commented-out "-- CREATE UNIQUE ..." line.
        pk->Primary = true;
        pk->Table = t;
        pk->Source = "CREATE UNIQUE  INDEX PK_T ON T (ID)";
        t->Indexes.Add(std::move(pk));
        auto ix = std::make_unique<TIndex>();
        ix->Name = "IX_A";
        ix->Table = t;
        // The double space is kept verbatim. An Oracle target drops IX_A and later re-runs this
        // exact text, so the expected lists contain "CREATE  INDEX IX_A ON T (A)" with both
        // spaces.
        ix->Source = "CREATE  INDEX IX_A ON T (A)";
        t->Indexes.Add(std::move(ix));
    }

    // A fresh start for the next case of a table: no rules, no events, no
    // lines, the tables read anew.
    void Reopen(DbKind sourceKind, DbKind targetKind) {
        // Rules are cleared before Open and before any new rules are added, so no answer from the
        // previous case can match. host.Reset() is used rather than clearing Lines alone, so that
        // the tests checking Outcomes.size() == 1 count only this case's run.
        script.ClearRules();
        script.ClearEvents();
        host.Reset();
        sourceTables.Clear();
        targetTables.Clear();
        Open(sourceKind, targetKind);
    }

    // The answers every run needs; a test adds its own rules first to win.
    void AddStandardRules() {
        // Rules are matched in the order they were added. A test therefore adds its failing or
        // special rules before calling this, and they take precedence over these defaults. The
        // count of 2 answers both the source count and the target's count after the copy.
        script.Add(Rule::Exact("SELECT count(*) FROM T").Returns({{Column("COUNT", ftLargeint)}, {{2}}}));
        // Row 1 exercises a quote inside a string, a date before 1899-12-30, a value above 32
        // bits, a BCD value given as text and bytes containing a zero byte. Row 2 puts NULL in
        // every nullable column and -1 in BIG.
        script.Add(Rule::Exact("SELECT * FROM T")
                       .Returns({{Column("ID", ftInteger), Column("A", ftString, 20), Column("TS", ftTimeStamp),
                                  Column("BIG", ftLargeint), Column("PRICE", DataType::dtFmtBCD, 18, 4), Column("PIC", ftBlob),
                                  Column("NOTE", ftMemo)},
                                 {{1, "x'y", Value::Date(1800, 1, 1, 12), kBigGenerator, "123.4500",
                                   Value::Bytes(std::string("\0\xFF\x01", 3)), "line"},
                                  {2, nullptr, Value::Date(2024, 5, 17, 9, 3, 11), -1, nullptr, nullptr, nullptr}}}));
        // One answer serves the generator read of each source kind: Firebird's gen_id, Oracle's
        // currval and the MS SQL source's counter-table VInt. Only the rule whose text the run
        // actually sends is used.
        const ResultSet generator{{Column("VALUE", ftLargeint)}, {{kBigGenerator}}};
        script.Add(Rule::Exact("select gen_id(G1, 0) from rdb$database").Returns(generator));
        script.Add(Rule::Exact("select G1.currval from dual").Returns(generator));
        script.Add(Rule::Exact("select VInt from GENIDTAB WHERE CODE='G1'").Returns(generator));
        // Answering with a row makes an MS SQL target's GENIDTAB look present, so no CREATE TABLE
        // is sent. CounterTableMissingOnMsSql answers with no rows to force that path.
        script.Add(Rule::Exact("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'")
                       .Returns({{Column("TABLE_NAME", ftString)}, {{"GENIDTAB"}}}));
        // The target's GENIDTAB has the counter's row.
        script.Add(Rule::Prefix("UPDATE GENIDTAB").Affects(1));
    }

    TTransferOptions Options() const {
        TTransferOptions o;
        // Only T is ticked. Tests that use other tables replace this list.
        o.Tables = {{"T", true}};
        // The trailing "/" matters because the scripts directory is StartDir + "Scripts/". The
        // expected question and success lines are built by that concatenation.
        o.StartDir = dir.Path().string() + "/";
        return o;
    }

    // Returns statement texts in recorded order for one driver. Comparing against the full
    // expected list therefore also checks the order of switching, delete, insert and refresh.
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
        // TQueryThread is built from the fixture's context, the options and the host. host.Run
        // then drives it, either on a worker thread or inline, as RunOnWorkerThread says.
        TQueryThread run(ctx, o, host);
        host.Run(run);
    }

    std::shared_ptr<RecordingScript> script_;
    // These two live for the whole fixture, so the "RECSRC" and "RECTGT" drivers stay registered
    // while Open creates connections that name them.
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
    // Firebird to Firebird switches with INACTIVE/ACTIVE and sets the generator directly. An
    // Oracle target drops IX_A and recreates it, and builds the sequence under a passing name
    // before dropping G1 and renaming. An MS SQL target first checks GENIDTAB, then uses
    // DISABLE/ENABLE TRIGGER ... ON T, index DISABLE/REBUILD and a counter UPDATE.
    const struct {
        DbKind Source, Target;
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
          "SELECT count(*) FROM T", "ALTER TRIGGER TR1 ENABLE", "ALTER TRIGGER TR2 ENABLE", "CREATE  INDEX IX_A ON T (A)", "drop sequence TRVX$SEQ$0FD076B5",
          "CREATE SEQUENCE TRVX$SEQ$0FD076B5\r\nSTART WITH 5000000001\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
          "CACHE 20\r\nNOORDER", "drop sequence G1", "RENAME TRVX$SEQ$0FD076B5 TO G1"},
         {"Выполняется отключение триггера: TR1", "Выполняется отключение триггера: TR2",
          "Выполняется отключение индекса: IX_A", "Выполняется включение триггера: TR1",
          "Выполняется включение триггера: TR2", "Выполняется включение индекса: IX_A",
          "Выполняется создание sequence: G1 значение = 5000000000", "Выполняется удаление sequence: G1",
          "Выполняется переименование sequence TRVX$SEQ$0FD076B5 в G1"}},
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
        // Everything the previous case left is cleared before Open rebuilds the tables.
        // AddStandardRules runs after ClearRules, so the defaults are the only rules for this
        // case.
        script.ClearEvents();
        host.Lines.clear();
        sourceTables.Clear();
        targetTables.Clear();
        script.ClearRules();
        Open(c.Source, c.Target);
        AddStandardRules();
        Run(Options());

        EXPECT_EQ(Sqls("RECTGT"), c.TargetSqls) << script.Transcript();
        // Keeps the "Выполняется ..." progress lines for switching and the generator. Lines
        // starting "Выполняется удаление из " are dropped. The Oracle case's "Выполняется удаление
        // sequence: G1" is kept because its prefix differs.
        std::vector<std::string> switching;
        for (const std::string& l : host.Lines)
            if (l.rfind("Выполняется ", 0) == 0 && l.rfind("Выполняется удаление из ", 0) != 0)
                switching.push_back(l);
        EXPECT_EQ(switching, c.Lines) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенесено 2 записей.")) << host.Joined();
        EXPECT_EQ(targetTables.Find("T")->Triggers.Item(0)->Generator->Value, kBigGenerator);

        // The source generator is read twice: once before the copy, at the table's turn, and again
        // after SELECT * FROM T. Both reads use the statement of the source's kind.
        const std::string generatorRead = c.Source == kDbKindOracle ? "select G1.currval from dual"
                                                                    : "select gen_id(G1, 0) from rdb$database";
        EXPECT_EQ(Sqls("RECSRC"), (std::vector<std::string>{"SELECT count(*) FROM T", ColumnsProbe(c.Source, "T"),
                                                             generatorRead, "SELECT * FROM T", generatorRead}));

        // One array execution of both rows, in the table's transaction.
        const std::vector<Event> inserts = Inserts();
        // ASSERT rather than EXPECT, because the reference below would index past the end if no
        // insert was recorded.
        ASSERT_EQ(inserts.size(), 1u);
        const Event& ins = inserts[0];
        EXPECT_TRUE(ins.InTransaction);
        EXPECT_EQ(ins.Rows, 2u);
        // All rows go in one array execution with Rows == 2 on every target. The array size given
        // to the driver is 1 on MS SQL and 2147483647 elsewhere.
        EXPECT_EQ(ins.ArrayDmlSize, c.Target == kDbKindMsSql ? 1u : 2147483647u);
        // The TS parameter's declared type depends on crossing the Firebird boundary. Firebird to
        // Oracle gives ftDateTime, Oracle to Firebird would give ftTimeStamp, and Firebird to
        // Firebird or Oracle to MS SQL leave it ftUnknown.
        const TFieldType ts = c.Source == kDbKindFirebird && c.Target != kDbKindFirebird ? ftDateTime
                              : c.Source != kDbKindFirebird && c.Target == kDbKindFirebird ? ftTimeStamp
                                                                                           : ftUnknown;
        // Apart from TS, the parameter types follow the source columns. The source's dtFmtBCD
        // column appears as ftFMTBcd.
        EXPECT_EQ(ins.ParamTypes, (std::vector<TFieldType>{ftInteger, ftString, ts, ftLargeint, ftFMTBcd, ftBlob, ftMemo}));
        // Index 1 is A, declared with size 20 in the answer. Index 4 is PRICE with precision 18
        // and scale 4.
        EXPECT_EQ(ins.ParamSizes[1], 20);
        EXPECT_EQ(ins.ParamPrecisions[4], 18);
        EXPECT_EQ(ins.ParamScales[4], 4);
        // 64-bit values and dates before 1899-12-30 arrive unchanged; bytes stay bytes.
        EXPECT_EQ(ins.RowText(0), std::string("1, x'y, 1800-01-01 12:00:00, 5000000000, 123.4500, ") +
                                      std::string("\0\xFF\x01", 3) + ", line");
        // RowText joins a row's values with ", " and writes NULL for null. The bytes of row 0 are
        // compared through a length-3 std::string so the leading zero byte is kept.
        EXPECT_EQ(ins.RowText(1), "2, NULL, 2024-05-17 09:03:11, -1, NULL, NULL, NULL");
    }
}

// Runs the same options twice, first threaded and then inline, and requires identical report
// lines.
TEST_F(RecordingRunTest, PerBlockTransactionsAndThreadedOrNotTheSameLines) {
    Open(kDbKindFirebird, kDbKindOracle);
    AddStandardRules();
    TTransferOptions o = Options();
    // With one row per block and two rows, the rows go in two separate transactions, each
    // committed before the next starts.
    o.PerBlockTransaction = true;
    o.BlockRows = 1;
    Run(o);
    const std::vector<Event> inserts = Inserts();
    ASSERT_EQ(inserts.size(), 2u) << script.Transcript();
    std::vector<std::string> tx;
    // Builds a compact trace from the target's transaction starts, commits and executions, using
    // the first six characters of each statement. The count queries are not Execute events, so
    // they do not appear in the trace.
    for (const Event& e : script.Events())
        if (e.DriverId == "RECTGT" &&
            (e.Kind == EventKind::StartTransaction || e.Kind == EventKind::Commit || e.Kind == EventKind::Execute))
            tx.push_back(e.Kind == EventKind::Execute ? e.Sql.substr(0, 6) : std::string(EventName(e.Kind)));
    // The delete goes with the first block's transaction.
    EXPECT_EQ(tx, (std::vector<std::string>{"ALTER ", "ALTER ", "DROP I", "start transaction", "delete", "INSERT",
                                            "commit", "start transaction", "INSERT", "commit", "ALTER ", "ALTER ",
                                            "CREATE", "drop s", "CREATE", "drop s", "RENAME"}))
        << script.Transcript();
    const std::vector<std::string> threaded = host.Lines;

    host.Lines.clear();
    // The second run reuses the table objects of the first, so Empty is put back to its value from
    // Open before running again.
    targetTables.Find("T")->Empty = true;
    o.RunOnWorkerThread = false;
    Run(o);
    EXPECT_EQ(host.Lines, threaded);
}

TEST_F(RecordingRunTest, OracleSequenceNotYetUsedAndCounterRowMissing) {
    Open(kDbKindOracle, kDbKindMsSql);
    // Added before the standard rules so it takes precedence over their currval answer. A failing
    // currval makes the run read nextval, which gives 7. That happens before the copy and again
    // after it, as the expected source list shows.
    script.Add(Rule::Exact("select G1.currval from dual").Fails("ORA-08002: sequence G1.CURRVAL is not yet defined"));
    script.Add(Rule::Exact("select G1.nextval from dual").Returns({{Column("NEXTVAL", ftInteger)}, {{7}}}));
    // The counter UPDATE fails here rather than affecting 0 rows. The target's last two statements
    // show the run still follows it with the INSERT, both carrying the nextval value 7.
    script.Add(Rule::Prefix("UPDATE GENIDTAB").Fails("no such row"));
    AddStandardRules();
    Run(Options());
    EXPECT_EQ(Sqls("RECSRC"), (std::vector<std::string>{"SELECT count(*) FROM T", ColumnsProbe(kDbKindOracle, "T"),
                                                         "select G1.currval from dual",
                                                         "select G1.nextval from dual", "SELECT * FROM T",
                                                         "select G1.currval from dual", "select G1.nextval from dual"}));
    const std::vector<std::string> sqls = Sqls("RECTGT");
    EXPECT_EQ(sqls.back(), "INSERT INTO GENIDTAB (Code,VInt) VALUES ('G1',7)");
    EXPECT_EQ(sqls[sqls.size() - 2], "UPDATE GENIDTAB SET VInt=7 WHERE CODE='G1'");
    EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
}

// Covers the MS SQL counter refresh by the number of rows the UPDATE reports. With 0 rows an
// INSERT of the row follows and its own line is printed. With 1 row the UPDATE alone is sent.
TEST_F(RecordingRunTest, ACounterRowTheUpdateDoesNotFindIsAdded) {
    const struct {
        std::int64_t UpdatedRows;
        std::vector<std::string> Statements;  // the refresh's statements on the target
        std::vector<std::string> Lines;       // its lines
    } cases[] = {
        {0,
         {"UPDATE GENIDTAB SET VInt=5000000000 WHERE CODE='G1'", "INSERT INTO GENIDTAB (Code,VInt) VALUES ('G1',5000000000)"},
         {"Выполняется обновление счётчика G1 значение = 5000000000",
          "Выполняется добавление счётчика G1 значение = 5000000000"}},
        {1,
         {"UPDATE GENIDTAB SET VInt=5000000000 WHERE CODE='G1'"},
         {"Выполняется обновление счётчика G1 значение = 5000000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rows updated: " + std::to_string(c.UpdatedRows));
        script.ClearRules();
        script.ClearEvents();
        host.Lines.clear();
        sourceTables.Clear();
        targetTables.Clear();
        Open(kDbKindFirebird, kDbKindMsSql);
        // Added before AddStandardRules, so this row count overrides the standard Affects(1).
        script.Add(Rule::Prefix("UPDATE GENIDTAB").Affects(c.UpdatedRows));
        AddStandardRules();
        Run(Options());
        std::vector<std::string> statements;
        // "GENIDTAB (" matches the INSERT INTO GENIDTAB (Code,...) statement, and the prefix
        // matches the UPDATE. The INFORMATION_SCHEMA check, which holds 'GENIDTAB' in quotes, is
        // excluded.
        for (const std::string& sql : Sqls("RECTGT"))
            if (sql.find("GENIDTAB (") != std::string::npos || sql.rfind("UPDATE GENIDTAB", 0) == 0)
                statements.push_back(sql);
        EXPECT_EQ(statements, c.Statements) << script.Transcript();
        std::vector<std::string> lines;
        for (const std::string& l : host.Lines)
            if (l.find("счётчика") != std::string::npos) lines.push_back(l);
        EXPECT_EQ(lines, c.Lines) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
    }
}

// A value the source does not give is an error of the table, never a 0 (or
// an older value) written to the target: before the copy it stops the table
// with nothing deleted or copied; after the copy the table ends with errors
// and its generator is left alone.
TEST_F(RecordingRunTest, AGeneratorTheSourceDoesNotGiveIsNeverWritten) {
    // Two ways the MS SQL source's counter read can give no value: a result with no row, and a row
    // whose VINT is NULL. Each case feeds one of them.
    const ResultSet noRow{{Column("VINT", ftInteger)}, {}};
    const ResultSet nullValue{{Column("VINT", ftInteger)}, {{nullptr}}};
    const std::string read = "select VInt from GENIDTAB WHERE CODE='G1'";
    // The advice appended to every such error. The expected line is the error's fixed head, then
    // the case's reason, then this text.
    const std::string whatToDo =
        ". Счётчик в базе-приёмнике не изменён; проверьте, что в таблице GENIDTAB источника есть строка с "
        "CODE='G1', и повторите перенос таблицы.";
    const struct {
        const char* Name;
        int GoodReads;  // reads that give the value before the failing ones
        const ResultSet* Answer;
        const char* Reason;
        TTableOutcome::Result Outcome;
    } cases[] = {
        {"no row before the copy", 0, &noRow, "запрос не вернул ни одной строки", TTableOutcome::Result::SwitchOffFailed},
        {"null before the copy", 0, &nullValue, "запрос вернул NULL", TTableOutcome::Result::SwitchOffFailed},
        {"no row after the copy", 1, &noRow, "запрос не вернул ни одной строки", TTableOutcome::Result::CopiedWithErrors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reopen(kDbKindMsSql, kDbKindFirebird);
        // For the after-copy case, the first read gives 41 exactly once (Times). The second read,
        // after the copy, then falls through to the failing answer added next.
        if (c.GoodReads)
            script.Add(Rule::Exact(read).Returns({{Column("VINT", ftInteger)}, {{41}}}).Times(c.GoodReads));
        script.Add(Rule::Exact(read).Returns(*c.Answer));
        AddStandardRules();
        Run(Options());

        EXPECT_TRUE(host.Has("Ошибка:  RefreshIncrem on generator G1 :  Значение счётчика G1 не получено из "
                             "базы-источника: " + std::string(c.Reason) + whatToDo))
            << host.Joined();
        // No target statement may contain "generator", so not even "set generator G1 to ..." with
        // a stale or zero value is sent.
        for (const std::string& sql : Sqls("RECTGT"))
            EXPECT_EQ(sql.find("generator"), std::string::npos) << sql;
        EXPECT_FALSE(host.Has("Выполняется обновление генератора G1 значение = 0")) << host.Joined();
        ASSERT_EQ(host.Outcomes.size(), 1u);
        EXPECT_EQ(host.Outcomes[0].Outcome, c.Outcome);
        // Only the after-copy case has inserted rows. The two before-copy cases stop the table
        // with no INSERT and without the "with errors" line.
        const bool copied = c.Outcome == TTableOutcome::Result::CopiedWithErrors;
        EXPECT_EQ(Inserts().size(), copied ? 1u : 0u);
        EXPECT_EQ(host.Has("Перенос данных из таблицы T произведен с ошибками."), copied) << host.Joined();
    }
}

TEST_F(RecordingRunTest, CounterTableMissingOnMsSql) {
    // No standard rules here. With the counter table reported missing and its creation refused,
    // the run sends nothing further to the target, and the report holds exactly two lines.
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
    // Now the existence check itself fails. The run reports that failure, then tries the creation,
    // which succeeds because no rule refuses it. Only the first three lines are compared.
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
    // Only TR2's DISABLE fails. TR1 and IX_A were already switched off, so afterwards TR1 is
    // enabled and IX_A is recreated. TR2 gets no ENABLE, and no delete, insert or second count is
    // sent.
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

namespace {

// The statements a script tool sends, in order, from a script text: sqlcmd
// (MS SQL) each batch up to its "GO" line; SQL*Plus (Oracle) a PL/SQL block
// (a trigger) up to its "/" line and any other statement up to the ";" that
// ends a line, without the ";". Comment lines and blank lines are not sent.
std::vector<std::string> ToolStatements(DbKind kind, const std::string& text) {
    // Lines are gathered into pending until the tool would send them. block marks an Oracle
    // statement that begins with CREATE TRIGGER or BEGIN, whose inner ";" ends do not end it. Only
    // a "/" line does.
    std::vector<std::string> sent;
    std::string pending;
    bool block = false;
    auto send = [&] {
        if (!pending.empty()) sent.push_back(pending);
        pending.clear();
        block = false;
    };
    for (const std::string& line : SplitLines(text)) {
        // Blank and whitespace-only lines, and lines starting with "--" in the first column, are
        // skipped. That is why the commented-out PK_T line never reaches the target.
        if (Trim(line).empty() || line.rfind("--", 0) == 0) continue;
        if (kind == kDbKindMsSql) {
            if (line == "GO") {
                send();
                continue;
            }
            // MS SQL keeps each line as written, including a trailing ";", and joins lines with
            // CR-LF until a "GO" line. So "CREATE  INDEX IX_A ON T (A);" is sent with its ";".
            pending += (pending.empty() ? "" : "\r\n") + line;
            continue;
        }
        if (line == "/") {
            send();
            continue;
        }
        // Whether a statement is a block is decided only from its first line, when pending is
        // still empty.
        if (pending.empty()) block = line.rfind("CREATE TRIGGER", 0) == 0 || line.rfind("BEGIN", 0) == 0;
        pending += (pending.empty() ? "" : "\r\n") + line;
        // line is never empty here, because blank lines were skipped above, so back() is valid.
        // For a plain Oracle statement the ending ";" is removed before sending, giving "CREATE
        // INDEX IX_A ON T (A)".
        if (!block && line.back() == ';') {
            pending.pop_back();
            send();
        }
    }
    // sqlcmd sends the last batch at the end of the file; SQL*Plus keeps an
    // unfinished statement and never sends it.
    if (kind == kDbKindMsSql) send();
    // Anything still pending means the file ends with a statement its tool would not send, and the
    // test fails on it.
    EXPECT_EQ(pending, "") << "a statement the tool never sends";
    return sent;
}

}  // namespace

TEST_F(RecordingRunTest, ScriptFilesOfEachKind) {
    // Firebird scripts list columns unquoted, and the other kinds quote every column name. The
    // space before "(" separates these lines from the run's "INSERT INTO T(" statements.
    const std::string insertFb = "INSERT INTO T (ID,A,TS,BIG,PRICE,PIC,NOTE) VALUES ";
    const std::string insertQuoted = "INSERT INTO T (\"ID\",\"A\",\"TS\",\"BIG\",\"PRICE\",\"PIC\",\"NOTE\") VALUES ";
    // The same texts as the triggers' sources in Open, with CR-LF line ends, as they appear in the
    // written files.
    const std::string trigger1 = "CREATE TRIGGER TR1 FOR T\r\nBEFORE INSERT AS BEGIN END";
    const std::string trigger2 = "CREATE TRIGGER TR2 FOR T\r\nBEFORE INSERT AS BEGIN END";
    const struct {
        DbKind Target;
        // Firebird wraps each trigger in SET TERM ^ and writes timestamps as plain strings and
        // bytes as X'...'. Oracle uses TO_TIMESTAMP, HEXTORAW and a CREATE SEQUENCE starting one
        // past the value. MS SQL uses GO batches, ISO dates with "T", 0x bytes and a GENIDTAB row.
        // In every kind the quote in x'y is doubled.
        std::string Expected;
        // What the system's script tool sends of it (MS SQL and Oracle; a
        // Firebird script goes through isql itself in FirebirdExportTest).
        std::vector<std::string> Sent;
    } cases[] = {
        {kDbKindFirebird,
         "-- CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\n\r\n"
         "CREATE GENERATOR G1;\r\nSET GENERATOR G1 TO 5000000000;\r\n\r\n"
         "SET TERM ^ ;\r\n" + trigger1 + "\r\n^\r\nSET TERM ; ^\r\n\r\n"
         "SET TERM ^ ;\r\n" + trigger2 + "\r\n^\r\nSET TERM ; ^\r\n\r\n" +
         insertFb + "(1,'x''y','1800-01-01 12:00:00',5000000000,123.4500,X'00FF01','line');\r\n" +
         insertFb + "(2,NULL,'2024-05-17 09:03:11',-1,NULL,NULL,NULL);\r\n",
         {}},
        {kDbKindOracle,
         "-- CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\n\r\n"
         "CREATE SEQUENCE G1\r\nSTART WITH 5000000001\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
         "CACHE 20\r\nNOORDER;\r\n\r\n" +
         trigger1 + "\r\n/\r\n\r\n" + trigger2 + "\r\n/\r\n\r\n" + insertQuoted +
         "(1,'x''y',TO_TIMESTAMP('1800-01-01 12:00:00', 'YYYY-MM-DD HH24:MI:SS.FF'),5000000000,123.4500,"
         "HEXTORAW('00FF01'),'line');\r\n" +
         insertQuoted + "(2,NULL,TO_TIMESTAMP('2024-05-17 09:03:11', 'YYYY-MM-DD HH24:MI:SS.FF'),-1,NULL,NULL,NULL);\r\n",
         {"CREATE  INDEX IX_A ON T (A)",
          "CREATE SEQUENCE G1\r\nSTART WITH 5000000001\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
          "CACHE 20\r\nNOORDER",
          trigger1, trigger2,
          insertQuoted + "(1,'x''y',TO_TIMESTAMP('1800-01-01 12:00:00', 'YYYY-MM-DD HH24:MI:SS.FF'),5000000000,"
                         "123.4500,HEXTORAW('00FF01'),'line')",
          insertQuoted + "(2,NULL,TO_TIMESTAMP('2024-05-17 09:03:11', 'YYYY-MM-DD HH24:MI:SS.FF'),-1,NULL,NULL,NULL)"}},
        {kDbKindMsSql,
         "SET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n"
         "-- CREATE UNIQUE  INDEX PK_T ON T (ID);\r\nCREATE  INDEX IX_A ON T (A);\r\nGO\r\n\r\n"
         "INSERT INTO GENIDTAB (CODE,VInt) VALUES ('G1',5000000000)\r\nGO\r\n\r\n" +
         trigger1 + "\r\nGO\r\n\r\n" + trigger2 + "\r\nGO\r\n\r\n" + insertQuoted +
         "(1,'x''y','1800-01-01T12:00:00',5000000000,123.4500,0x00FF01,'line');\r\n" + insertQuoted +
         "(2,NULL,'2024-05-17T09:03:11',-1,NULL,NULL,NULL);\r\n",
         {"SET QUOTED_IDENTIFIER ON", "CREATE  INDEX IX_A ON T (A);",
          "INSERT INTO GENIDTAB (CODE,VInt) VALUES ('G1',5000000000)", trigger1, trigger2,
          insertQuoted + "(1,'x''y','1800-01-01T12:00:00',5000000000,123.4500,0x00FF01,'line');\r\n" + insertQuoted +
              "(2,NULL,'2024-05-17T09:03:11',-1,NULL,NULL,NULL);"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("target kind " + std::to_string(c.Target));
        script.ClearRules();
        sourceTables.Clear();
        targetTables.Clear();
        host.YesNoQuestions.clear();
        // Removing the directory each case makes the run ask to create it again, so each case sees
        // exactly one question.
        std::filesystem::remove_all(dir.Path() / "Scripts");
        Open(kDbKindFirebird, c.Target);
        AddStandardRules();
        TTransferOptions o = Options();
        // Chained assignment turns on all five script switches at once.
        o.WriteScripts = o.ScriptTriggers = o.ScriptIndexes = o.ScriptGenerators = o.ScriptData = true;
        Run(o);
        EXPECT_EQ(host.YesNoQuestions,
                  (std::vector<std::string>{"Каталог " + o.StartDir + "Scripts/ не существует! Создать?"}));
        EXPECT_TRUE(host.Has("Создание каталога " + o.StartDir + "Scripts/ прошло успешно.")) << host.Joined();
        const std::string text = ReadFile(dir.File("Scripts/T.sql"));
        EXPECT_EQ(text, c.Expected);
        if (c.Target == kDbKindFirebird) continue;
        // Sent as the tool would send it, each piece is one whole statement.
        script.ClearEvents();
        // The written text is split as its tool would split it and executed on the target
        // connection. The recorded statements then show what the server would receive. For MS SQL,
        // the two data inserts share the last batch, because no GO separates them.
        for (const std::string& statement : ToolStatements(c.Target, text)) target->Execute(statement);
        EXPECT_EQ(Sqls("RECTGT"), c.Sent) << text;
    }
}

// An Oracle sequence is made anew under a passing name first: when that
// fails the old sequence is never dropped; when the rename fails the error
// says where the new value is. A leftover passing sequence that is not
// there (the usual case) is no error.
TEST_F(RecordingRunTest, AnOracleSequenceIsNeverDroppedBeforeItsSuccessorExists) {
    // The passing name appears as a fixed string taken from the expected statements. The test only
    // compares it and does not build it.
    const std::string passing = "TRVX$SEQ$0FD076B5";
    const struct {
        std::string Failing;  // the statement that fails
        std::vector<std::string> Tail;
        std::string ErrorLine;
    } cases[] = {
        {"CREATE SEQUENCE " + passing,
         {"drop sequence " + passing, "CREATE SEQUENCE " + passing},
         "Ошибка:  RefreshIncrem on generator G1:  ORA-01031: insufficient privileges"},
        {"RENAME ",
         {"drop sequence " + passing, "CREATE SEQUENCE " + passing, "drop sequence G1", "RENAME " + passing + " TO G1"},
         "Ошибка:  RefreshIncrem on generator G1 (новое значение осталось в sequence " + passing +
             ": переименуйте его в G1 командой RENAME):  ORA-01031: insufficient privileges"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Failing);
        script.ClearEvents();
        script.ClearRules();
        host.Reset();
        sourceTables.Clear();
        targetTables.Clear();
        Open(kDbKindFirebird, kDbKindOracle);
        // Dropping a leftover passing sequence that does not exist is allowed to fail quietly. The
        // errors vector must hold only the case's own line.
        script.Add(Rule::Exact("drop sequence " + passing).Fails("ORA-02289: sequence does not exist"));
        // When CREATE of the passing sequence fails, the trace must end there with no drop of G1.
        // When RENAME fails, G1 has already been dropped and the error names the passing sequence
        // that holds the new value.
        script.Add(Rule::Prefix(c.Failing).Fails("ORA-01031: insufficient privileges"));
        AddStandardRules();
        Run(Options());

        std::vector<std::string> sqls = Sqls("RECTGT");
        // If the drop of the passing name was never sent, first is end() and tail is empty.
        // Cutting at the first '\r' reduces the multi-line CREATE SEQUENCE to its first line.
        const auto first = std::find(sqls.begin(), sqls.end(), "drop sequence " + passing);
        std::vector<std::string> tail(first, sqls.end());
        for (std::string& sql : tail) sql = sql.substr(0, sql.find('\r'));
        EXPECT_EQ(tail, c.Tail) << script.Transcript();
        std::vector<std::string> errors;
        for (const std::string& l : host.Lines)
            if (l.rfind("Ошибка:", 0) == 0) errors.push_back(l);
        EXPECT_EQ(errors, (std::vector<std::string>{c.ErrorLine})) << host.Joined();
        ASSERT_EQ(host.Outcomes.size(), 1u);
        // In both cases the rows were copied. Only the sequence refresh failed, so the outcome is
        // copied with errors.
        EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::CopiedWithErrors);
    }
}

TEST_F(RecordingRunTest, AFailedCommitRollsBackBeforeSwitchingOn) {
    Open(kDbKindFirebird, kDbKindOracle);
    // Fails every commit on the target. The only commit here is the table's transaction after the
    // insert.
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
        // After the failed commit the trace must show a rollback, then TR1 and TR2 enabled and
        // IX_A recreated. None of these may run inside a transaction, which the " (in tx)" mark
        // would reveal. No sequence statement appears.
        if (committed && (e.Kind == EventKind::Rollback || e.Kind == EventKind::Execute))
            after.push_back(e.Kind == EventKind::Rollback ? "rollback" : e.Sql.substr(0, 12) + (e.InTransaction ? " (in tx)" : ""));
    }
    // The table keeps none of its rows, so its sequence is left as it was.
    EXPECT_EQ(after, (std::vector<std::string>{"rollback", "ALTER TRIGGE", "ALTER TRIGGE", "CREATE  INDE"}))
        << script.Transcript();
    ASSERT_EQ(host.Outcomes.size(), 1u);
    // Because the rows were rolled back, the outcome is Failed with zero rows copied, not copied
    // with errors.
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed);
    EXPECT_EQ(host.Outcomes[0].RowsCopied, 0);
}

// A generator line tells what was done: a statement that fails (a server
// gone) gives the error alone, or nothing when it was a probe whose failure
// leads to the next step.
TEST_F(RecordingRunTest, GeneratorLinesFollowOnlyStatementsThatWentThrough) {
    // Compared as text inside the expected lines, so the value must print with all its digits.
    const std::string v = std::to_string(kBigGenerator);
    // Firebird: the set generator statement fails, so its success line is absent and the error
    // appears. Oracle: the new sequence is made, but drop G1 is refused, so only the creation line
    // appears. MS SQL: the refused UPDATE is treated as a probe and an INSERT follows, printing
    // the adding line and no error.
    const struct {
        const char* Name;
        DbKind Target;
        std::shared_ptr<Rule> Failing;  // null: none fails
        std::vector<std::string> Told, NotTold;
        const char* Error;  // in an error line; empty: none
    } cases[] = {
        {"Firebird, server gone", kDbKindFirebird,
         std::make_shared<Rule>(Rule::Prefix("set generator G1").Fails("connection lost to database")), {},
         {"Выполняется обновление генератора G1 значение = " + v}, "connection lost to database"},
        {"Oracle, drop refused", kDbKindOracle,
         std::make_shared<Rule>(Rule::Prefix("drop sequence G1").Fails("ORA-01031: insufficient privileges")),
         {"Выполняется создание sequence: G1 значение = " + v},
         {"Выполняется удаление sequence: G1"}, "ORA-01031: insufficient privileges"},
        {"MS SQL, counter update refused", kDbKindMsSql,
         std::make_shared<Rule>(Rule::Prefix("UPDATE GENIDTAB").Fails("server closed the connection")),
         {"Выполняется добавление счётчика G1 значение = " + v}, {"Выполняется обновление счётчика G1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reopen(kDbKindFirebird, c.Target);
        script.Add(*c.Failing);
        AddStandardRules();
        Run(Options());
        for (const std::string& line : c.Told) EXPECT_TRUE(host.Has(line)) << host.Joined();
        for (const std::string& line : c.NotTold)
            for (const std::string& l : host.Lines) EXPECT_EQ(l.find(line), std::string::npos) << host.Joined();
        bool error = false;
        // An empty Error string turns off the search, so a case with "" requires that no line
        // contains any error text.
        for (const std::string& l : host.Lines) error = error || (*c.Error && l.find(c.Error) != std::string::npos);
        EXPECT_EQ(error, *c.Error != 0) << host.Joined();
    }
}

// What an interrupted run left off is switched on with each system's
// statement (an Oracle index from its stored CREATE text); an object the
// server refuses stays in the journal.
TEST_F(RecordingRunTest, TheJournalIsRestoredWithEachSystemsStatements) {
    // The same journal of one trigger and one index is restored on each kind. On Oracle the index
    // comes back from the CREATE text stored in the journal, including its TABLESPACE clause,
    // which the table model does not have.
    const struct {
        DbKind Kind;
        std::vector<std::string> Sqls;
    } cases[] = {
        {kDbKindOracle, {"ALTER TRIGGER TR1 ENABLE", "CREATE  INDEX IX_A ON T (A)\r\nTABLESPACE X"}},
        {kDbKindMsSql, {"ENABLE TRIGGER TR1 ON T", "ALTER INDEX IX_A ON T REBUILD"}},
        {kDbKindFirebird, {"ALTER TRIGGER TR1 ACTIVE", "ALTER INDEX IX_A ACTIVE"}},
    };
    // A trigger entry carries no text. An index entry carries the statement that recreates it.
    const TJournalEntry trigger{TJournalEntry::Kind::Trigger, "T", "TR1", {}};
    const TJournalEntry index{TJournalEntry::Kind::Index, "T", "IX_A", "CREATE  INDEX IX_A ON T (A)\r\nTABLESPACE X"};
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.Kind));
        script.ClearEvents();
        script.ClearRules();
        host.Lines.clear();
        sourceTables.Clear();
        targetTables.Clear();
        Open(c.Kind, c.Kind);
        // The journal is named by configuration and records the target's database text. A restore
        // applies it only to a database whose kind matches.
        const std::string journal = JournalFile("REC_TARGET");
        const std::string database = DatabaseText(target->Params());
        WriteJournalFile(journal, {"REC_TARGET", database, c.Kind, {trigger, index}});
        EXPECT_EQ(RestoreSwitchJournal(*target, c.Kind, "REC_TARGET", JournalReportTo(host)),
                  TRestoreResult::Restored);
        EXPECT_EQ(Sqls("RECTGT"), c.Sqls) << script.Transcript();
        EXPECT_EQ(host.Lines.back(), "Состояние триггеров и индексов восстановлено, журнал удалён.") << host.Joined();
        EXPECT_FALSE(std::filesystem::exists(journal));

        // Refused: the index stays in the journal, the run's lines say so.
        script.Add(Rule::Exact(c.Sqls[1]).Fails("refused"));
        WriteJournalFile(journal, {"REC_TARGET", database, c.Kind, {trigger, index}});
        host.Lines.clear();
        EXPECT_EQ(RestoreSwitchJournal(*target, c.Kind, "REC_TARGET", JournalReportTo(host)), TRestoreResult::Left);
        EXPECT_TRUE(host.Has("Ошибка:  [индекс IX_A]:  refused")) << host.Joined();
        EXPECT_EQ(ReadJournalFile(journal)->Entries, (std::vector<TJournalEntry>{index}));
        // A journal of another kind of database is not applied to this one.
        script.ClearEvents();
        host.Lines.clear();
        // Writes a journal claiming another kind: Oracle becomes MS SQL, and anything else becomes
        // Oracle. It must be left untouched, with no statement sent and one explanatory line.
        WriteJournalFile(journal, {"REC_TARGET", database, c.Kind == kDbKindOracle ? kDbKindMsSql : kDbKindOracle,
                                   {trigger}});
        EXPECT_EQ(RestoreSwitchJournal(*target, c.Kind, "REC_TARGET", JournalReportTo(host)), TRestoreResult::Left);
        EXPECT_TRUE(Sqls("RECTGT").empty());
        ASSERT_EQ(host.Lines.size(), 1u);
        EXPECT_EQ(host.Lines[0].rfind("Журнал прерванного переноса (" + journal + ") относится к базе", 0), 0u)
            << host.Lines[0];
        // Removed so the next case starts with no leftover journal.
        std::filesystem::remove(journal);
    }
}

// During an Oracle run the journal holds the dropped index's CREATE text; a
// trigger that was disabled before the run is not touched.
TEST_F(RecordingRunTest, TheRunJournalsWhatItDropsAndLeavesInactiveTriggersAlone) {
    Open(kDbKindFirebird, kDbKindOracle);
    // TR2 is marked inactive before the run, so it must appear in no target statement. It is
    // neither disabled nor enabled again.
    targetTables.Find("T")->Triggers.Find("TR2")->Active = false;
    AddStandardRules();
    std::optional<TJournalData> during;
    // OnBlock fires while rows are being written, so the journal read here is the one in force
    // during the copy, after switching off and before switching on.
    host.OnBlock = [&] { during = ReadJournalFile(JournalFile("REC_TARGET")); };
    Run(Options());
    EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined();
    for (const std::string& sql : Sqls("RECTGT")) EXPECT_EQ(sql.find("TR2"), std::string::npos) << sql;
    ASSERT_TRUE(during);
    EXPECT_EQ(during->Kind, kDbKindOracle);
    EXPECT_EQ(during->Entries, (std::vector<TJournalEntry>{{TJournalEntry::Kind::Trigger, "T", "TR1", {}},
                                                           {TJournalEntry::Kind::Index, "T", "IX_A",
                                                            "CREATE  INDEX IX_A ON T (A)"}}));
    // A successful run deletes its journal once everything is switched back on.
    EXPECT_FALSE(std::filesystem::exists(JournalFile("REC_TARGET")));
}

// Without a journal nothing is switched off, and the table is not copied.
TEST_F(RecordingRunTest, NoJournalNoSwitchingOff) {
    Open(kDbKindFirebird, kDbKindOracle);
    AddStandardRules();
    // A plain file occupies the journal folder's path, so the journal cannot be written. The run
    // then refuses to disable TR1, the first object, and stops the table.
    trovix::test::WriteFile(JournalFolder(), "a file where the journal folder belongs");
    Run(Options());
    for (const std::string& sql : Sqls("RECTGT")) {
        EXPECT_EQ(sql.find("DISABLE"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
    }
    EXPECT_TRUE(host.Has("Ошибка:  перенос прерван при отключении триггеров, индексов, генераторов")) << host.Joined();
    bool told = false;
    for (const std::string& l : host.Lines)
        told = told || (l.rfind("Ошибка:  [триггер TR1]:  Не удалось записать журнал переключений", 0) == 0);
    EXPECT_TRUE(told) << host.Joined();
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::SwitchOffFailed);
}


TEST_F(RecordingRunTest, NamesThatNeedQuotesStayNamesInEveryStatement) {
    // A table, column, trigger, index and generator whose names need quotes
    // on every system, and a plain column C2 whose parameter name a made-up
    // one must not take.
    const struct {
        // Firebird quotes only names that need it, so ID and C2 stay bare. Oracle and MS SQL quote
        // every column. The generator name's quote stays inside the identifier on Firebird and
        // Oracle and is doubled inside MS SQL's string literal. START WITH 8 is 7 plus 1. With no
        // UPDATE rule here, the MS SQL refresh sends its INSERT as well.
        DbKind Target;
        std::vector<std::string> TargetSqls;
        std::vector<std::string> ScriptLines;  // of the generator part and the data part
    } cases[] = {
        {kDbKindFirebird,
         {"SELECT count(*) FROM \"my tab\"", "ALTER TRIGGER \"tr one\" INACTIVE", "ALTER INDEX \"ix one\" INACTIVE",
          "delete from \"my tab\"",
          "INSERT INTO \"my tab\"(\r\nID,\"lower col\",C2) values (\r\n:Val_ID,:Val_C2_,:Val_C2)",
          "SELECT count(*) FROM \"my tab\"", "ALTER TRIGGER \"tr one\" ACTIVE", "ALTER INDEX \"ix one\" ACTIVE", "set generator \"g'one\" to 7"},
         {"CREATE GENERATOR \"g'one\";", "SET GENERATOR \"g'one\" TO 7;", "",
          "INSERT INTO \"my tab\" (ID,\"lower col\",C2) VALUES (1,2,3);"}},
        {kDbKindOracle,
         {"SELECT count(*) FROM \"my tab\"", "ALTER TRIGGER \"tr one\" DISABLE", "DROP INDEX \"ix one\"",
          "delete from \"my tab\"",
          "INSERT INTO \"my tab\"(\r\n\"ID\",\"lower col\",\"C2\") values (\r\n:Val_ID,:Val_C2_,:Val_C2)",
          "SELECT count(*) FROM \"my tab\"", "ALTER TRIGGER \"tr one\" ENABLE", "CREATE  INDEX \"ix one\" ON \"my tab\" (\"lower col\")",
          "drop sequence TRVX$SEQ$FF7310F1",
          "CREATE SEQUENCE TRVX$SEQ$FF7310F1\r\nSTART WITH 8\r\nINCREMENT BY 1\r\nNOMAXVALUE\r\nMINVALUE 0\r\nNOCYCLE\r\n"
          "CACHE 20\r\nNOORDER",
          "drop sequence \"g'one\"", "RENAME TRVX$SEQ$FF7310F1 TO \"g'one\""},
         {"CREATE SEQUENCE \"g'one\"", "START WITH 8", "INCREMENT BY 1", "NOMAXVALUE", "MINVALUE 0", "NOCYCLE",
          "CACHE 20", "NOORDER;", "", "INSERT INTO \"my tab\" (\"ID\",\"lower col\",\"C2\") VALUES (1,2,3);"}},
        {kDbKindMsSql,
         {"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'",
          "SELECT count(*) FROM \"my tab\"", "DISABLE TRIGGER \"tr one\" ON \"my tab\"",
          "ALTER INDEX \"ix one\" ON \"my tab\" DISABLE", "delete from \"my tab\"",
          "INSERT INTO \"my tab\"(\r\n\"ID\",\"lower col\",\"C2\") values (\r\n:Val_ID,:Val_C2_,:Val_C2)",
          "SELECT count(*) FROM \"my tab\"", "ENABLE TRIGGER \"tr one\" ON \"my tab\"",
          "ALTER INDEX \"ix one\" ON \"my tab\" REBUILD", "UPDATE GENIDTAB SET VInt=7 WHERE CODE='g''one'",
          "INSERT INTO GENIDTAB (Code,VInt) VALUES ('g''one',7)"},
         {"SET QUOTED_IDENTIFIER ON", "GO", "",
          "INSERT INTO GENIDTAB (CODE,VInt) VALUES ('g''one',7)", "GO", "",
          "INSERT INTO \"my tab\" (\"ID\",\"lower col\",\"C2\") VALUES (1,2,3);"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("target kind " + std::to_string(c.Target));
        script.ClearEvents();
        script.ClearRules();
        host.Lines.clear();
        sourceTables.Clear();
        targetTables.Clear();
        Open(kDbKindFirebird, c.Target);
        // Open has just added the standard T, so both lists are cleared again and only "my tab" is
        // left to transfer.
        sourceTables.Clear();
        targetTables.Clear();
        TTbl* s = sourceTables.Add(std::make_unique<TTbl>("my tab"));
        TTbl* t = targetTables.Add(std::make_unique<TTbl>("my tab"));
        t->Compatible = true;
        t->Empty = true;
        for (const char* f : {"ID", "lower col", "C2"}) {
            s->Fields.Add(std::make_unique<TField>(TField{f, ftInteger, 0}));
            t->Fields.Add(std::make_unique<TField>(TField{f, ftInteger, 0}));
        }
        auto tr = std::make_unique<TTrigger>();
        tr->Name = "tr one";
        tr->Table = t;
        tr->Generator = std::make_unique<TGenerator>(TGenerator{"g'one", 0});
        t->Triggers.Add(std::move(tr));
        auto ix = std::make_unique<TIndex>();
        ix->Name = "ix one";
        ix->Table = t;
        ix->Source = "CREATE  INDEX \"ix one\" ON \"my tab\" (\"lower col\")";
        t->Indexes.Add(std::move(ix));

        script.Add(Rule::Exact("SELECT count(*) FROM \"my tab\"").Returns({{Column("COUNT", ftLargeint)}, {{1}}}));
        script.Add(Rule::Exact("SELECT * FROM \"my tab\"")
                       .Returns({{Column("ID", ftInteger), Column("lower col", ftInteger), Column("C2", ftInteger)},
                                 {{1, 2, 3}}}));
        // The only generator read answered here. AddStandardRules is not called in this test, so
        // these four rules are all the answers the run gets.
        script.Add(Rule::Exact("select gen_id(\"g'one\", 0) from rdb$database")
                       .Returns({{Column("VALUE", ftLargeint)}, {{7}}}));
        script.Add(Rule::Exact("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'")
                       .Returns({{Column("TABLE_NAME", ftString)}, {{"GENIDTAB"}}}));
        TTransferOptions o = Options();
        o.Tables = {{"my tab", true}};
        o.WriteScripts = o.ScriptGenerators = o.ScriptData = true;
        std::filesystem::remove_all(dir.Path() / "Scripts");
        Run(o);

        EXPECT_EQ(Sqls("RECTGT"), c.TargetSqls) << script.Transcript();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы my tab прошел успешно.")) << host.Joined();
        for (const Event& e : script.Statements()) {
            if (e.Kind != EventKind::Execute || e.Sql.rfind("INSERT INTO \"my tab\"", 0) != 0) continue;
            // "lower col" gets the made-up parameter name Val_C2_, which differs from the plain
            // C2's Val_C2, so the two parameters do not collide.
            EXPECT_EQ(e.ParamNames, (std::vector<std::string>{"Val_ID", "Val_C2_", "Val_C2"}));
            EXPECT_EQ(e.RowText(0), "1, 2, 3");
        }
        std::vector<std::string> lines;
        for (const auto& f : std::filesystem::directory_iterator(dir.Path() / "Scripts")) {
            const std::string text = ReadFile(f.path().string());
            // Splits each script on CR-LF. Text after the last CR-LF is dropped, and the blank
            // separator lines appear as empty strings in the expected list.
            for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
                lines.push_back(text.substr(at, end - at));
        }
        EXPECT_EQ(lines, c.ScriptLines);
    }
}


TEST_F(RecordingRunTest, ANameTheTargetCannotHoldRefusesTheTableBeforeAnyStatement) {
    // An Oracle name cannot hold a double quote; a dialect 1 Firebird target
    // cannot quote at all.
    const struct {
        // Oracle refuses a column holding a double quote. A dialect 1 Firebird target cannot quote
        // the lower-case, spaced table name. MS SQL refuses a column with a line break. In each
        // case no statement may name the column, and the source gets no statement at all.
        DbKind Target;
        int Dialect;
        const char* Table;
        const char* Column;
    } cases[] = {
        {kDbKindOracle, 3, "T", "A\"B"},
        {kDbKindFirebird, 1, "t lower", "A"},
        {kDbKindMsSql, 3, "T", "LINE\nBREAK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("table ") + c.Table + ", column " + c.Column);
        script.ClearEvents();
        script.ClearRules();
        // The dialect is stored on the shared script, so it is put back to 3 after the loop for
        // later tests.
        script.SetSqlDialect(c.Dialect);
        host.Lines.clear();
        Open(kDbKindFirebird, c.Target);
        sourceTables.Clear();
        targetTables.Clear();
        TTbl* s = sourceTables.Add(std::make_unique<TTbl>(c.Table));
        TTbl* t = targetTables.Add(std::make_unique<TTbl>(c.Table));
        t->Compatible = true;  // as a comparison without the dialects would leave it
        for (TTbl* x : {s, t}) x->Fields.Add(std::make_unique<TField>(TField{c.Column, ftInteger, 0}));
        TTransferOptions o = Options();
        o.Tables = {{c.Table, true}};
        Run(o);
        const std::string refusal = std::string("Не могу перенести таблицу ") + c.Table + ": имя \"";
        bool refused = false;
        for (const std::string& l : host.Lines) refused = refused || l.rfind(refusal, 0) == 0;
        EXPECT_TRUE(refused) << host.Joined();
        for (const Event& e : script.Statements())
            EXPECT_EQ(e.Sql.find(c.Column), std::string::npos) << e.Sql;
        EXPECT_EQ(Sqls("RECSRC"), std::vector<std::string>{}) << script.Transcript();
    }
    script.SetSqlDialect(3);
}

// Oracle and MS SQL Server targets: their catalogue gives the foreign keys;
// the child T ticked first is emptied first and filled after its parent P,
// all in one transaction committed once.
TEST_F(RecordingRunTest, TargetForeignKeysOrderTheTablesOfOracleAndMsSqlTargets) {
    // The target catalogue returns three keys. P referring to itself does not order P against T.
    // T's key to ELSEWHERE names an unticked, unknown table. Only T referring to P counts, so P is
    // filled first even though T was ticked first.
    const struct {
        DbKind Target;
        const char* KeysSql;
    } cases[] = {{kDbKindOracle, catalogue::oracle::kForeignKeys}, {kDbKindMsSql, catalogue::mssql::kForeignKeys}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.KeysSql);
        Reopen(kDbKindFirebird, c.Target);
        for (TTblList* list : {&sourceTables, &targetTables}) {
            TTbl* p = list->Add(std::make_unique<TTbl>("P"));
            p->Compatible = true;
            p->Fields.Add(std::make_unique<TField>(TField{"ID", ftInteger, 0}));
        }
        script.Add(Rule::Exact(c.KeysSql)
                       .Returns({{Column("CHILD", ftString), Column("PARENT", ftString), Column("NAME", ftString)},
                                 {{"P", "P", "FK_P_SELF"}, {"T", "P", "FK_T_P"}, {"T", "ELSEWHERE", "FK_T_E"}}}));
        script.Add(Rule::Exact("SELECT count(*) FROM P").Returns({{Column("COUNT", ftLargeint)}, {{1}}}));
        script.Add(Rule::Exact("SELECT * FROM P").Returns({{Column("ID", ftInteger)}, {{1}}}));
        AddStandardRules();
        TTransferOptions o = Options();
        o.Tables = {{"T", true}, {"P", true}};
        o.OrderByForeignKeys = true;
        Run(o);

        std::vector<std::string> steps;
        for (const Event& e : script.Events()) {
            if (e.DriverId != "RECTGT") continue;
            const std::string tx = e.InTransaction ? " (tx)" : "";
            // The key query is a cursor, not an execution, and must run before the transaction.
            // Deletes go child first (T, then P), inserts go parent first (P, then T), all inside
            // one transaction.
            if (e.Kind == EventKind::Cursor && e.Sql == c.KeysSql)
                steps.push_back("keys" + tx);
            else if (e.Sql.rfind("delete from ", 0) == 0)
                steps.push_back(e.Sql + tx);
            else if (e.Kind == EventKind::Execute && e.Sql.rfind("INSERT INTO ", 0) == 0)
                steps.push_back(e.Sql.substr(0, 13) + tx);
            else if (e.Kind == EventKind::Commit && !steps.empty())
                steps.push_back("commit");
        }
        EXPECT_EQ(steps, (std::vector<std::string>{"keys", "delete from T (tx)", "delete from P (tx)",
                                                   "INSERT INTO P (tx)", "INSERT INTO T (tx)", "commit"}))
            << script.Transcript();
        EXPECT_TRUE(host.Has("Порядок переноса по внешним ключам приёмника: P, T.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос связанных таблиц P, T сохранён.")) << host.Joined();
    }
}

// Fast load changes nothing on a target without forced writes: one line
// says so, and the run sends the target the very statements it sends
// without it.
TEST_F(RecordingRunTest, FastLoadHasNoEffectOnOtherSystems) {
    for (const DbKind kind : {kDbKindMsSql, kDbKindOracle}) {
        SCOPED_TRACE(kind);
        // Indexed by the bool fast, so sent[0] holds the normal run and sent[1] the fast one. The
        // two must be equal.
        std::vector<std::string> sent[2];
        for (const bool fast : {false, true}) {
            Reopen(kDbKindFirebird, kind);
            AddStandardRules();
            TTransferOptions o = Options();
            o.FastLoad = fast;
            Run(o);
            sent[fast] = Sqls("RECTGT");
            EXPECT_EQ(host.Has("Быстрая загрузка действует только для приёмника Firebird; данные загружаются "
                               "обычным способом."),
                      fast)
                << host.Joined();
            ASSERT_EQ(host.Outcomes.size(), 1u);
            EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied) << host.Joined();
        }
        EXPECT_EQ(sent[1], sent[0]);
    }
}

// Oracle and MS SQL Server targets whose catalogue names an unticked table
// referring to the ticked one (with its delete rule and columns, one row per
// column): the ticked table holds rows, so it is neither emptied nor copied,
// and the plan says so beforehand.
TEST_F(RecordingRunTest, UntickedReferringTablesOfOracleAndMsSqlTargetsKeepTheirParent) {
    // The catalogue gives one row per column of the two-column key FK_C_T from the unticked C to
    // T. The refusal wording depends on the delete rule, covering CASCADE, SET NULL, SET_DEFAULT
    // and NO_ACTION.
    const struct {
        DbKind Target;
        const char* KeysSql;
        const char* Rule;
        const char* Effect;
    } cases[] = {
        {kDbKindOracle, catalogue::oracle::kForeignKeys, "CASCADE",
         "удаление её строк удалило бы и ссылающиеся на них строки таблицы C"},
        {kDbKindOracle, catalogue::oracle::kForeignKeys, "SET NULL", "удаление её строк записало бы NULL в ссылки таблицы C"},
        {kDbKindMsSql, catalogue::mssql::kForeignKeys, "SET_DEFAULT",
         "удаление её строк заменило бы ссылки таблицы C значениями по умолчанию"},
        {kDbKindMsSql, catalogue::mssql::kForeignKeys, "NO_ACTION",
         "удаление её строк не пройдёт, пока на них ссылаются строки таблицы C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.KeysSql) + " " + c.Rule);
        Reopen(kDbKindFirebird, c.Target);
        script.Add(Rule::Exact(c.KeysSql)
                       .Returns({{Column("CHILD", ftString), Column("PARENT", ftString), Column("NAME", ftString),
                                  Column("RULE", ftString), Column("CHILD_COLUMN", ftString),
                                  Column("PARENT_COLUMN", ftString)},
                                 {{"C", "T", "FK_C_T", c.Rule, "T_ID", "ID"}, {"C", "T", "FK_C_T", c.Rule, "T_A", "A"}}}));
        AddStandardRules();
        TTransferOptions o = Options();
        o.OrderByForeignKeys = true;
        const std::string line = std::string("Не могу перенести таблицу T: на её строки ссылается таблица C, не "
                                             "отмеченная для переноса (внешний ключ FK_C_T), и ") +
                                 c.Effect +
                                 ". Таблица не очищается и не копируется, её строки остаются; отметьте для переноса и "
                                 "таблицу C.";
        // The plan already holds the refusal: the full line minus its "Не могу перенести таблицу
        // T" head. AllCompatible is false before anything runs.
        const TRunPlan plan = BuildPlan(ctx, o);
        ASSERT_EQ(plan.Tables.size(), 1u);
        EXPECT_EQ(plan.Tables[0].KeyRefusals, std::vector<std::string>{line.substr(std::string("Не могу перенести таблицу T").size())});
        EXPECT_FALSE(plan.AllCompatible());
        // Clears events recorded before the run, so the statement checks below see only the run's
        // own statements.
        script.ClearEvents();

        Run(o);
        EXPECT_TRUE(host.Has(line)) << host.Joined();
        for (const std::string& sql : Sqls("RECTGT")) {
            EXPECT_NE(sql.rfind("delete from", 0), 0u) << sql;
            EXPECT_NE(sql.rfind("INSERT INTO", 0), 0u) << sql;
            // The refused table is left as it is: no delete, no insert, and not even its triggers
            // are switched off.
            EXPECT_EQ(sql.find("TRIGGER"), std::string::npos) << sql;
        }
        ASSERT_EQ(host.Outcomes.size(), 1u);
        EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::RefusedByKeys);
    }
}

// MS SQL Server and Oracle sources of a table that the target's key ties to
// itself (T.A refers to T.ID): the rows are read parents first, through the
// system's own recursive query, after its count of the rows it reaches; the
// Firebird target clears the old rows' references before deleting them.
TEST_F(RecordingRunTest, ASelfReferencingTableIsReadParentsFirstFromMsSqlAndOracle) {
    // Roots are rows whose A is NULL or points to the row itself. The recursion follows A to the
    // parent's ID and skips self-pointing rows, so roots are not repeated. MS SQL orders by depth
    // with MAXRECURSION 0, meaning no recursion limit. Oracle uses START WITH and CONNECT BY
    // NOCYCLE.
    const struct {
        DbKind Source;
        const char* Count;
        const char* Select;
    } cases[] = {
        {kDbKindMsSql,
         "WITH TRVX_TREE AS (\r\n"
         "SELECT TRVX_T.ID AS TRVX_K1, 0 AS TRVX_DEPTH FROM T TRVX_T WHERE (TRVX_T.A IS NULL OR (TRVX_T.A = TRVX_T.ID))\r\n"
         "UNION ALL\r\n"
         "SELECT TRVX_C.ID, TRVX_P.TRVX_DEPTH + 1 FROM T TRVX_C INNER JOIN TRVX_TREE TRVX_P ON TRVX_C.A = TRVX_P.TRVX_K1 "
         "WHERE (TRVX_C.A <> TRVX_C.ID OR TRVX_C.ID IS NULL))\r\n"
         "SELECT count(*) FROM TRVX_TREE OPTION (MAXRECURSION 0)",
         "WITH TRVX_TREE AS (\r\n"
         "SELECT TRVX_T.ID AS TRVX_K1, 0 AS TRVX_DEPTH FROM T TRVX_T WHERE (TRVX_T.A IS NULL OR (TRVX_T.A = TRVX_T.ID))\r\n"
         "UNION ALL\r\n"
         "SELECT TRVX_C.ID, TRVX_P.TRVX_DEPTH + 1 FROM T TRVX_C INNER JOIN TRVX_TREE TRVX_P ON TRVX_C.A = TRVX_P.TRVX_K1 "
         "WHERE (TRVX_C.A <> TRVX_C.ID OR TRVX_C.ID IS NULL))\r\n"
         "SELECT TRVX_T.* FROM T TRVX_T INNER JOIN TRVX_TREE TRVX_R ON TRVX_T.ID = TRVX_R.TRVX_K1 ORDER BY "
         "TRVX_R.TRVX_DEPTH OPTION (MAXRECURSION 0)"},
        {kDbKindOracle,
         "SELECT count(*) FROM T TRVX_T\r\nSTART WITH (TRVX_T.A IS NULL OR (TRVX_T.A = TRVX_T.ID))\r\n"
         "CONNECT BY NOCYCLE PRIOR TRVX_T.ID = TRVX_T.A AND (TRVX_T.A <> TRVX_T.ID OR TRVX_T.ID IS NULL)",
         "SELECT TRVX_T.* FROM T TRVX_T\r\nSTART WITH (TRVX_T.A IS NULL OR (TRVX_T.A = TRVX_T.ID))\r\n"
         "CONNECT BY NOCYCLE PRIOR TRVX_T.ID = TRVX_T.A AND (TRVX_T.A <> TRVX_T.ID OR TRVX_T.ID IS NULL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        Reopen(c.Source, kDbKindFirebird);
        // Unlike Open, the source T is given its fields here.
        for (const char* f : {"ID", "A", "TS", "BIG", "PRICE", "PIC", "NOTE"})
            sourceTables.Find("T")->Fields.Add(std::make_unique<TField>(TField{f, ftUnknown, 0}));
        // The Firebird target's catalogue reports T.A referring to T.ID. That self-reference makes
        // the run choose the source's tree query over the plain SELECT.
        script.Add(Rule::Exact(kFbForeignKeysSql)
                       .Returns({{Column("CHILD", ftString), Column("PARENT", ftString), Column("NAME", ftString),
                                  Column("RULE", ftString), Column("CHILD_COLUMN", ftString),
                                  Column("PARENT_COLUMN", ftString)},
                                 {{"T", "T", "FK_T_SELF", "RESTRICT", "A", "ID"}}}));
        script.Add(Rule::Exact(c.Count).Returns({{Column("COUNT", ftLargeint)}, {{2}}}));
        // Row 2's A is "1", pointing at row 1. The rows therefore come back parents first, as the
        // recursive query orders them.
        script.Add(Rule::Exact(c.Select)
                       .Returns({{Column("ID", ftInteger), Column("A", ftString, 20), Column("TS", ftTimeStamp),
                                  Column("BIG", ftLargeint), Column("PRICE", DataType::dtFmtBCD, 18, 4),
                                  Column("PIC", ftBlob), Column("NOTE", ftMemo)},
                                 {{1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                                  {2, "1", nullptr, nullptr, nullptr, nullptr, nullptr}}}));
        AddStandardRules();
        TTransferOptions o = Options();
        o.OrderByForeignKeys = true;
        Run(o);

        EXPECT_TRUE(host.Has("Перенос данных из таблицы T прошел успешно.")) << host.Joined() << script.Transcript();
        const std::vector<std::string> source = Sqls("RECSRC");
        EXPECT_NE(std::find(source.begin(), source.end(), c.Count), source.end()) << script.Transcript();
        EXPECT_NE(std::find(source.begin(), source.end(), c.Select), source.end()) << script.Transcript();
        EXPECT_EQ(std::find(source.begin(), source.end(), "SELECT * FROM T"), source.end());
        const std::vector<std::string> target = Sqls("RECTGT");
        // Immediately before the delete, the target clears every A, so no remaining row still
        // refers to one being deleted.
        const auto nulling = std::find(target.begin(), target.end(), "UPDATE T SET A = NULL WHERE A IS NOT NULL");
        ASSERT_NE(nulling, target.end()) << script.Transcript();
        EXPECT_EQ(*(nulling + 1), "delete from T");
    }
}
