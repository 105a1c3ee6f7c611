// Whole runs between a real embedded Firebird database and an MS SQL Server
// database of the TDS test responder (CTest fixture "tdsserver",
// tests/db/tds), through the MS SQL driver (unixODBC + FreeTDS): the
// catalogue read by the MS SQL reader, the comparison, the copy with its
// transactions, the counters of GENIDTAB and the rows read back.
//
// The responder keeps the state of the indexes and triggers a run switches
// and records each switching statement, but gives them no meaning of their
// own (its triggers never run); what they do on a server is tested by
// MsSqlServerRunTest against a real one.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "CarTables.h"
#include "FirebirdFixture.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Text.h"
#include "schema/CatalogueSql.h"
#include "support/MsSqlTestServer.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
namespace ms = trovix::catalogue::mssql;

namespace {

// The car tables and a table without blobs.
const std::vector<std::string> kFirebirdSchema = [] {
    std::vector<std::string> out = test::cartab::kFirebirdSchema;
    out.push_back("CREATE TABLE DOORTAB (ID INTEGER NOT NULL, NAME VARCHAR(40), CONSTRAINT PK_DOORTAB PRIMARY KEY (ID))");
    return out;
}();
using test::cartab::kFirebirdTrigger;
// Cyrillic text, NULLs, bytes with a zero byte, a date before 1900.
const std::vector<std::string> kFirebirdRows = {
    "INSERT INTO CARTAB VALUES (1, 'C1', 'Иванов Пётр', x'00FF10', '1800-01-01 12:00:00')",
    "INSERT INTO CARTAB VALUES (2, 'C2', NULL, NULL, '2024-05-17 09:03:11')",
    "INSERT INTO CARTAB VALUES (3, 'C3', 'Ёлкин', x'FF', '1999-12-31 23:59:59')",
    "INSERT INTO \"_CARTAB\" VALUES (7, x'0AFF00')",
    "INSERT INTO DOORTAB VALUES (1, 'Вход')",
    "INSERT INTO DOORTAB VALUES (2, NULL)",
    "INSERT INTO DOORTAB VALUES (3, 'Выход')",
};

// The same tables in MS SQL Server form, in a database of a Cyrillic
// collation as the product's are: CODE unique, an index the run
// switches, one that is off before the run and a trigger that is too (both
// stay off), the trigger that draws keys from GENIDTAB, an old row; a view,
// which the catalogue lists with its columns and nothing else.
const std::vector<std::string> kMsSchema = {
    ms::kCounterTableCreate,
    "CREATE TABLE CARTAB (ID int NOT NULL PRIMARY KEY, CODE varchar(20) NULL CONSTRAINT UQ_CARTAB_CODE UNIQUE, "
    "NAME varchar(40) NULL, PHOTO varbinary(max) NULL, STAMP datetime2(3) NULL)",
    "CREATE INDEX IX_CARTAB_NAME ON CARTAB (NAME, STAMP)",
    "CREATE INDEX IX_CARTAB_OFF ON CARTAB (STAMP)",
    "ALTER INDEX IX_CARTAB_OFF ON CARTAB DISABLE",
    test::cartab::kMsTrigger,
    "CREATE TRIGGER CARTAB_AU ON CARTAB AFTER UPDATE AS RETURN",
    "DISABLE TRIGGER CARTAB_AU ON CARTAB",
    "CREATE TABLE _CARTAB (ID int NOT NULL PRIMARY KEY, PASSW varbinary(max) NULL)",
    "CREATE TABLE DOORTAB (ID int NOT NULL PRIMARY KEY, NAME varchar(40) NULL)",
    "CREATE VIEW CARNAMES AS SELECT ID, NAME FROM CARTAB",
    "INSERT INTO CARTAB (ID, CODE, NAME) VALUES (99, N'OLD', N'Старая запись')",
};
const std::vector<std::string> kSwitchedBeforeRun = {"ALTER INDEX IX_CARTAB_OFF ON CARTAB DISABLE",
                                                     "DISABLE TRIGGER CARTAB_AU ON CARTAB"};
// What a run switches off and on again, in its order.
const std::vector<std::string> kRunSwitches = {
    "DISABLE TRIGGER CARTAB_II ON CARTAB", "ALTER INDEX IX_CARTAB_NAME ON CARTAB DISABLE",
    "ENABLE TRIGGER CARTAB_II ON CARTAB", "ALTER INDEX IX_CARTAB_NAME ON CARTAB REBUILD"};
// The catalogue's state of every trigger and index of CARTAB, "1" when off,
// as it is before and after a run.
const std::string kStateAtRest = "CARTAB_AU=1 CARTAB_II=0 IX_CARTAB_NAME=0 IX_CARTAB_OFF=1 PK_CARTAB=0 UQ_CARTAB_CODE=0";

const char* kCarRows = "SELECT ID, CODE, NAME, PHOTO, STAMP FROM CARTAB ORDER BY ID";

class MsSqlResponderRunTest : public test::FirebirdFixture {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        const std::optional<ParamText> responder = test::TdsResponderParams();
        if (!responder) GTEST_SKIP() << test::kTdsResponderSkip;
        if (!db::DriverRegistry::Find("MSSQL")) GTEST_SKIP() << "this build has no MS SQL driver";
        FirebirdFixture::SetUp();
        static std::atomic<int> serial{0};
        ms_ = *responder;
        const std::string database = "run_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        ms_.Set("Database", "master");
        {
            db::Connection master("responder_master");
            master.SetParams(ms_);
            master.Open();
            master.Execute("CREATE DATABASE " + database + " COLLATE Cyrillic_General_CI_AS");
        }
        ms_.Set("Database", database);
        msCheck_ = std::make_unique<db::Connection>("responder_check");
        msCheck_->SetParams(ms_);
        msCheck_->Open();
        for (const std::string& sql : kMsSchema) msCheck_->Execute(sql);
    }
    void TearDown() override {
        msCheck_.reset();
        FirebirdFixture::TearDown();
    }

    // source.fdb with the rows, then the extra statements and the trigger.
    void MakeSource(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> source = kFirebirdSchema;
        source.insert(source.end(), kFirebirdRows.begin(), kFirebirdRows.end());
        source.insert(source.end(), extra.begin(), extra.end());
        source.push_back(kFirebirdTrigger);
        Create(Params("source.fdb"), source);
    }

    // Opens both sides through the data module and reads them as the
    // window does after opening.
    void OpenBoth(DbKind fromKind, DbKind toKind) {
        sourceKind = fromKind;
        targetKind = toKind;
        dm->DBSource.SetParams(sourceKind == kDbKindMsSql ? ms_ : Params("source.fdb"));
        dm->DBSource.Open();
        dm->DBTarget.SetParams(targetKind == kDbKindMsSql ? ms_ : Params("target.fdb"));
        dm->DBTarget.Open();
        ReadMetadata();
    }

    // The responder's catalogue state of CARTAB's triggers and indexes, as
    // the reader's own queries return it.
    std::string SwitchState() const {
        std::map<std::string, std::string> state;
        for (const char* sql : {ms::kTriggers, ms::kIndexes})
            for (const std::string& row : Rows(*msCheck_, sql)) {
                const std::size_t first = row.find('|');
                if (row.substr(0, first) != "CARTAB") continue;
                state[row.substr(first + 1, row.find('|', first + 1) - first - 1)] = row.substr(row.rfind('|') + 1);
            }
        std::string out;
        for (const auto& [name, off] : state) out += (out.empty() ? "" : " ") + name + "=" + (off == "1" || IEquals(off, "true") ? "1" : "0");
        return out;
    }

    // The switching statements the responder has taken, in order.
    std::vector<std::string> Switches() const {
        return Rows(*msCheck_, "SELECT statement FROM trovix_responder_switches ORDER BY seq");
    }

    // The responder's database as a DriverID "ODBC" configuration through
    // FreeTDS's ODBC driver, as an operator would give it.
    ParamText OdbcKind() const {
        ParamText p = ms_;
        p.Set("DriverID", "ODBC");
        p.Set("ODBCDriver", TROVIX_TDSODBC_DRIVER);
        p.Set("ODBCAdvanced", "TDS_Version=7.4");
        p.Remove("Encrypt");
        return p;
    }

    std::string CarIds(db::Connection& c) const {
        std::string out;
        for (const std::string& id : Rows(c, "SELECT ID FROM CARTAB ORDER BY ID")) out += (out.empty() ? "" : ",") + id;
        return out;
    }

    ParamText ms_;
    std::unique_ptr<db::Connection> msCheck_;  // an attachment of its own to the responder
};

}  // namespace

// Both transaction forms into the same database: the first run adds the
// counter's row to GENIDTAB, the second updates it.
TEST_F(MsSqlResponderRunTest, FirebirdToMsSqlPerTableAndPerBlock) {
    MakeSource();
    OpenBoth(kDbKindFirebird, kDbKindMsSql);
    EXPECT_EQ(restore, TRestoreResult::NoJournal);
    db::Connection fb("fb_check");
    fb.SetParams(Params("source.fdb"));
    fb.Open();

    const struct {
        bool PerBlock;
        int Counter;
    } cases[] = {{false, 42}, {true, 57}};
    std::vector<std::string> switches = kSwitchedBeforeRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PerBlock ? "a transaction per block" : "a transaction per table");
        fb.Execute("SET GENERATOR GEN_CARTAB_ID TO " + std::to_string(c.Counter));
        host.Reset();
        // Two rows a block: CARTAB's go one per server call (they have
        // blobs), DOORTAB's as an array of two.
        TTransferOptions o = Options({"CARTAB", "_CARTAB", "DOORTAB"});
        o.PerBlockTransaction = c.PerBlock;
        o.BlockRows = 2;
        o.Verify = true;
        // What another session of the database sees during the copy of
        // CARTAB: its switches off, and the old rows until the commit of the
        // table's transaction, or each block's rows once committed.
        std::set<std::string> seenIds, seenStates;
        host.OnBlock = [&] {
            const std::string state = SwitchState();
            if (state == kStateAtRest) return;
            seenStates.insert(state);
            seenIds.insert(CarIds(*msCheck_));
        };
        Run(o);

        EXPECT_TRUE(host.Has("Перенос данных из таблицы CARTAB прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы DOORTAB прошел успешно.")) << host.Joined();
        for (const TTableOutcome& out : host.Outcomes) EXPECT_EQ(out.Check, "checksum ok") << out.Name;
        EXPECT_EQ(seenStates,
                  (std::set<std::string>{"CARTAB_AU=1 CARTAB_II=1 IX_CARTAB_NAME=1 IX_CARTAB_OFF=1 PK_CARTAB=0 "
                                         "UQ_CARTAB_CODE=0"}));
        if (c.PerBlock)
            EXPECT_TRUE(seenIds.count("1,2")) << "the first block is not committed on its own";
        else
            EXPECT_EQ(seenIds, (std::set<std::string>{"99"}));  // the first run: the old row

        // Every row as the source holds it; the counter carried over.
        EXPECT_EQ(Rows(*msCheck_, kCarRows), Rows(fb, kCarRows));
        EXPECT_EQ(Rows(*msCheck_, "SELECT ID, PASSW FROM _CARTAB"), Rows(fb, "SELECT ID, PASSW FROM \"_CARTAB\""));
        EXPECT_EQ(Rows(*msCheck_, "SELECT ID, NAME FROM DOORTAB ORDER BY ID"),
                  Rows(fb, "SELECT ID, NAME FROM DOORTAB ORDER BY ID"));
        EXPECT_EQ(Rows(*msCheck_, "SELECT VInt FROM GENIDTAB WHERE Code = 'GEN_CARTAB_ID'"),
                  std::vector<std::string>{std::to_string(c.Counter)});

        // Everything the run switched off is on again; what was off before
        // is still off.
        switches.insert(switches.end(), kRunSwitches.begin(), kRunSwitches.end());
        EXPECT_EQ(Switches(), switches);
        EXPECT_EQ(SwitchState(), kStateAtRest);
        EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    }
}

// A row the target refuses (a duplicate of CODE, unique there only): the
// table's transaction is rolled back, the old rows stay, and the switches
// are on again.
TEST_F(MsSqlResponderRunTest, ARefusedRowLeavesTheTargetsRows) {
    MakeSource({"INSERT INTO CARTAB (ID, CODE) VALUES (4, 'C1')"});
    OpenBoth(kDbKindFirebird, kDbKindMsSql);
    const std::vector<std::string> before = Rows(*msCheck_, kCarRows);
    ASSERT_EQ(before.size(), 1u);

    TTransferOptions o = Options({"CARTAB"});
    o.BlockRows = 1;
    Run(o);

    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed) << host.Joined();
    EXPECT_NE(host.Joined().find("UQ_CARTAB_CODE"), std::string::npos) << host.Joined();
    EXPECT_EQ(Rows(*msCheck_, kCarRows), before);
    std::vector<std::string> switches = kSwitchedBeforeRun;
    switches.insert(switches.end(), kRunSwitches.begin(), kRunSwitches.end());
    EXPECT_EQ(Switches(), switches);
    EXPECT_EQ(SwitchState(), kStateAtRest);
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
}

// The responder's database as the source of a Firebird one: the rows come
// over as they are, the generator goes on from the counter, and the
// Firebird trigger and index are on again.
TEST_F(MsSqlResponderRunTest, MsSqlToFirebird) {
    for (const char* sql :
         {"DELETE FROM CARTAB",
          "INSERT INTO CARTAB (ID, CODE, NAME, PHOTO, STAMP) VALUES (1, N'C1', N'Иванов Пётр', 0x00FF10, "
          "'1800-01-01 12:00:00')",
          "INSERT INTO CARTAB (ID, CODE, NAME, PHOTO, STAMP) VALUES (2, N'C2', NULL, NULL, '2024-05-17 09:03:11')",
          "INSERT INTO _CARTAB (ID, PASSW) VALUES (7, 0x0AFF00)",
          "INSERT INTO GENIDTAB (Code, VInt) VALUES ('GEN_CARTAB_ID', 77)"})
        msCheck_->Execute(sql);
    std::vector<std::string> target = kFirebirdSchema;
    target.push_back(kFirebirdTrigger);
    target.push_back("INSERT INTO CARTAB (ID, CODE) VALUES (99, 'OLD')");
    Create(Params("target.fdb"), target);
    OpenBoth(kDbKindMsSql, kDbKindFirebird);
    check = std::make_unique<db::Connection>("transfer_test_check");
    check->SetParams(Params("target.fdb"));
    check->Open();

    std::string during;
    host.OnBlock = [&] {
        if (during.empty()) during = TriggerInactive("CARTAB_BI") + IndexInactive("IX_CARTAB_NAME");
    };
    TTransferOptions o = Options({"CARTAB", "_CARTAB"});
    o.Verify = true;
    Run(o);

    EXPECT_TRUE(host.Has("Перенос данных из таблицы CARTAB прошел успешно.")) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы _CARTAB прошел успешно.")) << host.Joined();
    for (const TTableOutcome& out : host.Outcomes) EXPECT_EQ(out.Check, "checksum ok") << out.Name;
    EXPECT_EQ(Rows(*check, kCarRows), Rows(*msCheck_, kCarRows));
    EXPECT_EQ(Rows(*check, "SELECT ID, PASSW FROM \"_CARTAB\""), Rows(*msCheck_, "SELECT ID, PASSW FROM _CARTAB"));
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_CARTAB_ID, 0) FROM rdb$database"), "77");
    EXPECT_EQ(during, "11");
    EXPECT_EQ(TriggerInactive("CARTAB_BI") + IndexInactive("IX_CARTAB_NAME"), "00");
    // The source is only read: nothing was switched there.
    EXPECT_EQ(Switches(), kSwitchedBeforeRun);
}

// A run killed while CARTAB's trigger and index were off: opening the
// responder's database as the target switches them on again from the
// journal before its catalogue is read.
TEST_F(MsSqlResponderRunTest, AKilledRunIsRepairedOnOpening) {
    Create(Params("source.fdb"), kFirebirdSchema);
    for (const std::string& sql : {kRunSwitches[0], kRunSwitches[1]}) msCheck_->Execute(sql);
    WriteJournalFile(JournalFile(kTargetConfig),
                     {kTargetConfig, DatabaseText(ms_), kDbKindMsSql,
                      {{TJournalEntry::Kind::Trigger, "CARTAB", "CARTAB_II", {}},
                       {TJournalEntry::Kind::Index, "CARTAB", "IX_CARTAB_NAME", {}}}});
    OpenBoth(kDbKindFirebird, kDbKindMsSql);

    EXPECT_EQ(restore, TRestoreResult::Restored);
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    std::vector<std::string> switches = kSwitchedBeforeRun;
    switches.insert(switches.end(), kRunSwitches.begin(), kRunSwitches.end());
    EXPECT_EQ(Switches(), switches);
    EXPECT_EQ(SwitchState(), kStateAtRest);
    // The reader saw them on: a run switches them off and on again.
    const TTbl* car = targetTables.Find("CARTAB");
    ASSERT_NE(car, nullptr);
    for (const TTrigger& t : car->Triggers) EXPECT_EQ(t.Active, t.Name == "CARTAB_II") << t.Name;
    ASSERT_TRUE(car->Triggers.Find("CARTAB_II") && car->Triggers.Find("CARTAB_II")->Generator);
    EXPECT_EQ(car->Triggers.Find("CARTAB_II")->Generator->Name, "GEN_CARTAB_ID");
    const TTbl* view = targetTables.Find("CARNAMES");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Fields.Count(), 2);
    EXPECT_EQ(view->Indexes.Count() + view->Triggers.Count(), 0);
}

// A target without the counter table: the run makes it before the first
// table and keeps the counter there.
TEST_F(MsSqlResponderRunTest, TheCounterTableIsMadeWhereMissing) {
    MakeSource({"SET GENERATOR GEN_CARTAB_ID TO 42"});
    msCheck_->Execute("DROP TABLE GENIDTAB");
    OpenBoth(kDbKindFirebird, kDbKindMsSql);

    Run(Options({"CARTAB"}));

    EXPECT_TRUE(host.Has("GenIdTab created")) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы CARTAB прошел успешно.")) << host.Joined();
    EXPECT_EQ(Rows(*msCheck_, "SELECT ID, Code, VInt, Descr FROM GENIDTAB"),
              std::vector<std::string>{"1|GEN_CARTAB_ID|42|<null>"});
}

// An MS SQL Server data source through DriverID "ODBC" and FreeTDS's ODBC
// driver opens as a target: the responder names itself as a server does.
TEST_F(MsSqlResponderRunTest, AnOdbcDataSourceOfTheServerOpensAsATarget) {
    store::RegisterConfigStore();
    store::SetAliasParams("ms_odbc", OdbcKind().Text());
    TTransferSession session(*dm, sourceTables, targetTables);
    session.OpenTarget("ms_odbc", JournalReportTo(host));
    EXPECT_TRUE(dm->DBTarget.Connected());
    EXPECT_EQ(dm->DBTarget.SystemName(), "Microsoft SQL Server");
    EXPECT_NE(targetTables.Find("CARTAB"), nullptr);
}

// Through DriverID "ODBC" and FreeTDS (no client character set given) into
// a database of code page 1252, which cannot hold the Cyrillic names:
// FreeTDS's own error is the table's, the refused row is named once (its
// position in the table's copy and its values) and the target keeps its
// rows.
TEST_F(MsSqlResponderRunTest, AnOdbcTargetThatCannotHoldATextFailsWithTheDriversError) {
    MakeSource();
    ms_ = OdbcKind();
    ms_.Set("Database", ms_.Value("Database") + "_latin");
    msCheck_ = std::make_unique<db::Connection>("responder_check_latin");
    msCheck_->SetParams(ms_);
    msCheck_->Open();
    for (const std::string& sql : kMsSchema) msCheck_->Execute(sql);
    const std::vector<std::string> before = Rows(*msCheck_, kCarRows);
    OpenBoth(kDbKindFirebird, kDbKindMsSql);

    Run(Options({"CARTAB"}));

    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed) << host.Joined();
    std::string reported;
    for (const std::string& l : host.Lines)
        if (l.rfind("Ошибка:  Inserting data to CARTAB(0):  ", 0) == 0) reported = l;
    EXPECT_NE(reported.find("Error converting characters into server's character set"), std::string::npos)
        << host.Joined();
    EXPECT_NE(reported.find("\nrow 0: ID=1, CODE='C1', NAME='Иванов Пётр',"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("(row"), std::string::npos) << reported;
    EXPECT_EQ(reported.find(", row"), std::string::npos) << reported;
    EXPECT_EQ(Rows(*msCheck_, kCarRows), before);
    EXPECT_EQ(SwitchState(), kStateAtRest);
}
