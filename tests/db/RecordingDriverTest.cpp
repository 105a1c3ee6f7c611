// The recording test driver: scripted answers, recorded statements and
// transactions, type-mapping rules on described columns.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/testing/RecordingDriver.h"

using namespace trovix;
using namespace trovix::db;
using namespace trovix::db::recording;

namespace {

// A driver registered under a DriverID of the test's own, and connections
// that use it.
class RecordingDriverTest : public ::testing::Test {
protected:
    // The script reference is bound from driver_, which works only because driver_ is declared
    // first: members are initialised in declaration order, so moving script above driver_ would
    // bind it to a driver not yet constructed.
    RecordingDriverTest() : driver_("REC_TEST"), script(driver_.Script()) {}

    // Each connection reaches the recording driver through its DriverID parameter. The Database
    // value is what rules written with WhereParam("Database", ...) compare against, as the BROKEN
    // and TARGET cases below rely on. The returned connection is already open.
    std::unique_ptr<Connection> Open(const std::string& database = "DB1") {
        auto c = std::make_unique<Connection>("rec_" + database);
        c->Params().Set("DriverID", "REC_TEST");
        c->Params().Set("Database", database);
        c->Open();
        return c;
    }

    ScopedRecordingDriver driver_;
    RecordingScript& script;
};

}  // namespace

TEST_F(RecordingDriverTest, AnswersFromTheFirstMatchingRuleAndFetchesInBlocks) {
    // Cells are given as native values, as nullptr for NULL, or as text such as "7" and
    // "2001-01-01 00:00:00" that the driver must convert to the column's storage. The value 1LL <<
    // 40 checks that integers wider than 32 bits come back whole.
    ResultSet tables{{Column("TABLE_NAME", ftString), Column("ROWS", ftInteger),
                      Column("CHANGED", ftDateTime)},
                     {{"CARTAB", 10, Value::Date(2024, 2, 29, 13, 5)},
                      {"DOORS", nullptr, nullptr},
                      {"EVENTTAB", "7", "2001-01-01 00:00:00"},
                      {"LOGTAB", 0, nullptr},
                      {"CLITAB", 1LL << 40, nullptr}}};
    const std::string kTables = "SELECT [TABLES].TABLE_NAME FROM INFORMATION_SCHEMA.[TABLES]";
    script.Add(Rule::Exact(kTables).Returns(tables));
    // "DELETE FROM CARTAB" matches this rule, the regex rule and the Contains rule alike. The
    // first call is answered by this one-shot rule with 2. Once it is spent, the second call falls
    // to the regex rule and gets 9. The order of Add therefore decides which rule wins.
    script.Add(Rule::Prefix("DELETE FROM CARTAB").Affects(2).Once());
    script.Add(Rule::Regex("^DELETE FROM [A-Z]+$").Affects(9));
    script.Add(Rule::Contains("FROM CARTAB").Affects(100));
    std::vector<std::string> hooked;
    // The hook receives the recorded event and keeps its SQL. Because of Once, only the first
    // UPDATE reaches it. The rule sets no Affects value, so the statement still reports 0 rows.
    script.Add(Rule::Prefix("UPDATE").Calls([&](const Event& e) { hooked.push_back(e.Sql); }).Once());
    auto c = Open();

    auto cursor = c->OpenCursor(kTables);
    ASSERT_EQ(cursor->Columns().size(), 3u);
    EXPECT_EQ(cursor->Columns()[1].Type, ftInteger);
    Block block;
    std::vector<std::size_t> fetched;
    std::vector<std::string> names;
    // Each Fetch overwrites block, so the checks read row indexes within the current block and not
    // within the whole result. names.size() tells which block has just arrived: 2 after the first
    // block, 4 after the second.
    while (!cursor->Eof()) {
        fetched.push_back(cursor->Fetch(block, 2));
        for (std::size_t r = 0; r < block.Rows(); ++r)
            names.emplace_back(block.Data[0].Bytes(r));
        // After the first block, row 0 is CARTAB and row 1 is DOORS, whose two nullptr cells must
        // read as NULL.
        if (block.Rows() && names.size() == 2) {
            EXPECT_EQ(block.Data[1].Int(0), 10);
            EXPECT_EQ(FormatTicks(block.Data[2].Int(0)), "2024-02-29 13:05:00");
            EXPECT_TRUE(block.Data[1].IsNull(1));
            EXPECT_TRUE(block.Data[2].IsNull(1));
        }
        // After the second block, row 0 is EVENTTAB, whose cells were given as text.
        if (names.size() == 4) {
            // Text cells are converted to the column's storage.
            EXPECT_EQ(block.Data[1].Int(0), 7);
            EXPECT_EQ(FormatTicks(block.Data[2].Int(0)), "2001-01-01 00:00:00");
        }
    }
    // Five rows fetched at up to two per call give 2, 2 and 1.
    EXPECT_EQ(fetched, (std::vector<std::size_t>{2, 2, 1}));
    // block still holds the last block, whose only row is CLITAB.
    EXPECT_EQ(block.Data[1].Int(0), 1LL << 40);
    EXPECT_EQ(names, (std::vector<std::string>{"CARTAB", "DOORS", "EVENTTAB", "LOGTAB", "CLITAB"}));
    // A Fetch past the end returns 0 and is still recorded; it is the trailing 0 checked below.
    EXPECT_EQ(cursor->Fetch(block, 2), 0u);
    cursor->Close();

    // The one-shot rule answers first, then the next matching rule.
    EXPECT_EQ(c->Execute("DELETE FROM CARTAB"), 2);
    EXPECT_EQ(c->Execute("DELETE FROM CARTAB"), 9);
    EXPECT_EQ(c->Execute("SELECT 1 FROM CARTAB"), 100);
    // Without a rule: no rows affected, an empty result.
    EXPECT_EQ(c->Execute("UPDATE GENIDTAB SET VInt=5 WHERE CODE='CarTab'"), 0);
    EXPECT_EQ(hooked, (std::vector<std::string>{"UPDATE GENIDTAB SET VInt=5 WHERE CODE='CarTab'"}));
    // No rule matches this text, so the cursor opens with no columns and no rows instead of
    // failing.
    auto empty = c->OpenCursor("select gen_id(G, 0) from rdb$database");
    EXPECT_TRUE(empty->Columns().empty());
    EXPECT_EQ(empty->Fetch(block, 100), 0u);
    EXPECT_TRUE(empty->Eof());

    // Sqls lists statements and cursor opens in call order, with the two identical DELETEs both
    // present. Fetch calls are not listed. The transcript is printed only when the comparison
    // fails.
    EXPECT_EQ(script.Sqls(), (std::vector<std::string>{
                                 kTables, "DELETE FROM CARTAB", "DELETE FROM CARTAB",
                                 "SELECT 1 FROM CARTAB",
                                 "UPDATE GENIDTAB SET VInt=5 WHERE CODE='CarTab'",
                                 "select gen_id(G, 0) from rdb$database"}))
        << script.Transcript();
    // Fetch events carry the row count of each call. Filtering on kTables keeps the three fetches
    // from the loop and the one at end of data.
    std::vector<std::size_t> fetchEvents;
    for (const Event& e : script.Events())
        if (e.Kind == EventKind::Fetch && e.Sql == kTables) fetchEvents.push_back(e.Rows);
    EXPECT_EQ(fetchEvents, (std::vector<std::size_t>{2, 2, 1, 0}));
}

TEST_F(RecordingDriverTest, ScriptedErrorsReachTheCallerAndTheRecord) {
    // The arguments are the message and a native code. Because of Once, the first open of this
    // query throws and the identical second open succeeds with an empty result.
    script.Add(Rule::Prefix("select SEQ_CARTAB.currval")
                   .Fails("ORA-08002: sequence SEQ_CARTAB.CURRVAL is not yet defined in this session",
                          8002)
                   .Once());
    // LosesConnection reports its error with the ConnectionLost category; the UPDATE matches it
    // through "GENIDTAB".
    script.Add(Rule::Contains("GENIDTAB").LosesConnection("ORA-03113: end-of-file on communication channel"));
    // Besides the message, this rule sets the native code (1), the failing row (7) and the
    // category; all three reach the caught DbError.
    script.Add(Rule::Contains("into CARDS")
                   .Fails("ORA-00001: unique constraint violated", 1, 7, DbErrorCategory::ConstraintViolation));
    auto c = Open();
    try {
        c->OpenCursor("select SEQ_CARTAB.currval from dual");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(),
                     "ORA-08002: sequence SEQ_CARTAB.CURRVAL is not yet defined in this session");
        EXPECT_EQ(e.NativeCode(), 8002);
    }
    EXPECT_NO_THROW(c->OpenCursor("select SEQ_CARTAB.currval from dual"));
    try {
        c->Execute("UPDATE GENIDTAB SET VInt=1");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost);
    }
    try {
        c->Execute("insert into CARDS (ID) values (1)");
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation);
        EXPECT_EQ(e.FailedRow(), 7);
        EXPECT_EQ(e.NativeCode(), 1);
    }

    // The four statements are the two cursor opens, the UPDATE and the INSERT. Failed statements
    // are recorded along with their error text. The second entry has none because the one-shot
    // rule was already spent.
    const auto statements = script.Statements();
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_NE(statements[0].Error.find("ORA-08002"), std::string::npos);
    EXPECT_TRUE(statements[1].Error.empty());
    EXPECT_EQ(statements[2].Error, "ORA-03113: end-of-file on communication channel");

    // A login that the server refuses, for one database only.
    script.Add(Rule::ForOperation(EventKind::Open)
                   .WhereParam("Database", "TARGET")
                   .Fails("Login failed for user 'sa'."));
    // Only this connection's Database matches the Open rule, so the later Open("SOURCE") is not
    // refused.
    Connection target("rec_target");
    target.Params().Set("DriverID", "REC_TEST");
    target.Params().Set("Database", "TARGET");
    target.Params().Set("User_Name", "sa");
    try {
        target.Open();
        FAIL() << "opened";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "Login failed for user 'sa'.");
    }
    // A refused login leaves the connection closed.
    EXPECT_FALSE(target.Connected());
    EXPECT_NO_THROW(Open("SOURCE"));
    // The refused login is found at a fixed distance from the end, so any change to the events
    // that Open("SOURCE") records moves it.
    const Event login = script.Events()[script.Events().size() - 3];
    EXPECT_EQ(login.Kind, EventKind::Open);
    // The recorded User is taken from the User_Name parameter.
    EXPECT_EQ(login.User, "sa");
    EXPECT_EQ(login.Error, "Login failed for user 'sa'.");
}

TEST_F(RecordingDriverTest, RecordsArrayExecutionsAndTransactionsInOrder) {
    // The arguments are the message, native code 2627 and failing row 1. The rule fires once, so
    // only the first INSERT fails.
    script.Add(Rule::Prefix("INSERT INTO CARTAB").Fails("Violation of PRIMARY KEY", 2627, 1).Once());
    auto c = Open();
    ParamList params;
    Param& id = params.Add("Val_ID");
    id.SetType(ftInteger);
    // Reset selects the storage of the parameter's own values before any Append call.
    id.Own().Reset(Storage::Int64);
    for (int v : {1, 2, 3, 4}) id.Own().AppendInt(v);
    Param& name = params.Add("Val_NAME");
    name.SetType(ftString);
    name.SetSize(60);
    name.Own().Reset(Storage::Text);
    for (const char* v : {"a", "b", "", "d"}) name.Own().AppendBytes(v);
    // The recorded ArraySize of 4 shows that the extra fifth name value is not counted as a row.
    name.Own().AppendNull();  // one more value than the other parameter
    // The text, with its CR-LF breaks and quoted names, is recorded unchanged (failed.Sql == sql).
    const std::string sql = "INSERT INTO CARTAB(\r\n\"ID\",\"NAME\") values (\r\n:Val_ID,:Val_NAME)";

    c->StartTransaction();
    // Called without a count, Execute takes all rows, and the one-shot rule makes it throw.
    EXPECT_THROW(c->Execute(sql, params), DbError);
    c->Rollback();
    // The ArrayDmlSize set here is recorded on later executions. The earlier failed execution
    // records 2147483647.
    c->SetArrayDmlSize(2);
    c->StartTransaction();
    // The two numbers are the row count and the start offset, as the recorded Rows 1 and Offset 3
    // show. Row index 3 is "4, d". The failing rule is already spent, so the call returns 0.
    EXPECT_EQ(c->Execute(sql, params, 1, 3), 0);  // row 3 alone
    c->Commit();
    // This runs after Commit, so its event is recorded outside a transaction.
    c->Execute("DISABLE TRIGGER TRG_CARTAB ON CARTAB");
    // A transaction cannot be started twice.
    c->StartTransaction();
    // The refused second start is still recorded as an event, inside the open transaction and with
    // an error.
    EXPECT_THROW(c->StartTransaction(), DbError);
    c->Close();

    // The event indexes are: 0 Open, 1 Start, 2 the failed Execute, 3 Rollback, 4 Start, 5 the
    // one-row Execute, 6 Commit, 7 the DISABLE statement, 8 Start, 9 the refused Start, 10 Close.
    const auto events = script.Events();
    std::vector<EventKind> kinds;
    for (const Event& e : events) kinds.push_back(e.Kind);
    using K = EventKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Open, K::StartTransaction, K::Execute, K::Rollback,
                                     K::StartTransaction, K::Execute, K::Commit, K::Execute,
                                     K::StartTransaction, K::StartTransaction, K::Close}))
        << script.Transcript();

    const Event& failed = events[2];
    EXPECT_EQ(failed.Sql, sql);
    EXPECT_TRUE(failed.InTransaction);
    EXPECT_EQ(failed.Error, "Violation of PRIMARY KEY");
    EXPECT_EQ(failed.ParamNames, (std::vector<std::string>{"Val_ID", "Val_NAME"}));
    EXPECT_EQ(failed.ParamTypes, (std::vector<TFieldType>{ftInteger, ftString}));
    // The integer parameter was given no size, so it records 0.
    EXPECT_EQ(failed.ParamSizes, (std::vector<std::int32_t>{0, 60}));
    EXPECT_EQ(failed.ArraySize, 4u);
    EXPECT_EQ(failed.Offset, 0u);
    EXPECT_EQ(failed.Rows, 4u);
    EXPECT_EQ(failed.ArrayDmlSize, 2147483647u);
    // With no array size limit in force, all four rows go to the server in one call.
    EXPECT_EQ(failed.ServerCalls(), 1u);
    ASSERT_EQ(failed.ParamRows.size(), 4u);
    EXPECT_EQ(failed.RowText(0), "1, a");
    // An empty string is recorded as a present empty value, not as NULL.
    EXPECT_EQ(failed.ParamRows[2][1], std::optional<std::string>(""));
    EXPECT_EQ(failed.RowText(3), "4, d");

    const Event& part = events[5];
    EXPECT_EQ(part.Offset, 3u);
    EXPECT_EQ(part.Rows, 1u);
    EXPECT_EQ(part.ArrayDmlSize, 2u);
    ASSERT_EQ(part.ParamRows.size(), 1u);
    EXPECT_EQ(part.RowText(0), "4, d");
    EXPECT_FALSE(events[7].InTransaction);
    EXPECT_TRUE(events[9].InTransaction);
    EXPECT_FALSE(events[9].Error.empty());
    // Close leaves no connection counted as open by the script.
    EXPECT_EQ(script.OpenConnections(), 0);
}

TEST_F(RecordingDriverTest, RefusesParametersAServerWouldRefuse) {
    auto c = Open();
    ParamList params;
    Param& a = params.Add("A");
    a.Own().Reset(Storage::Int64);
    a.Own().AppendInt(5);
    // Three rows asked, one value held.
    EXPECT_THROW(c->Execute("UPDATE T SET X=:A", params, 3), DbError);
    // A placeholder without a parameter.
    EXPECT_THROW(c->Execute("UPDATE T SET X=:A, Y=:B", params), DbError);
    // Names inside literals and quoted names are not placeholders.
    EXPECT_NO_THROW(c->Execute("UPDATE T SET X=:A, [Y:Z]=':B'", params));
    // All three executions are recorded, including the two that threw. Each error names the
    // placeholder at fault.
    const auto statements = script.Statements();
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_NE(statements[0].Error.find(":A"), std::string::npos) << statements[0].Error;
    EXPECT_NE(statements[1].Error.find(":B"), std::string::npos) << statements[1].Error;
    EXPECT_EQ(statements[2].RowText(0), "5");

    // With strict checking off, the unmatched :B placeholder no longer makes Execute throw.
    script.SetStrictParams(false);
    EXPECT_NO_THROW(c->Execute("UPDATE T SET X=:A, Y=:B", params));
}

TEST_F(RecordingDriverTest, AppliesTypeMappingRulesToDescribedColumns) {
    // Columns carry a data type with precision and scale. The decimal cells are given as text, and
    // the binary cell holds an embedded zero byte.
    script.Add(Rule::Prefix("SELECT * FROM CARTAB").Returns(
        {{Column("ID", DataType::dtBCD, 10, 0), Column("PRICE", DataType::dtBCD, 10, 2),
          Column("RATE", DataType::dtFmtBCD, 18, 2), Column("FLAGS", DataType::dtInt16),
          Column("NAME", ftString, 60), Column("PIC", ftOraBlob)},
         {{"12", "12.34", "0.50", 3, "x", Value::Bytes(std::string("\0\1", 2))}}}));
    auto c = Open();
    CursorOptions options;
    // The rules the query applies on Oracle connections.
    options.MapRules = {{DataType::dtInt16, 0, 0, 0, -1, DataType::dtInt32},
                        {DataType::dtFmtBCD, 0, 0, 0, -1, DataType::dtInt32},
                        {DataType::dtBCD, 0, 0, 0, -1, DataType::dtInt32},
                        {DataType::dtBCD, 1, -1, 0, -1, DataType::dtDouble}};
    // The empty braces pass no parameters; the mapping rules travel in options.
    auto cursor = c->OpenCursor("SELECT * FROM CARTAB WHERE ROWNUM<2", {}, options);
    std::vector<TFieldType> types;
    for (const ColumnDesc& col : cursor->Columns()) types.push_back(col.Type);
    // The expected types show which rules took effect: ID (BCD 10,0) becomes integer, PRICE (BCD
    // 10,2) becomes float, FLAGS becomes integer, and RATE keeps FMTBcd.
    EXPECT_EQ(types, (std::vector<TFieldType>{ftInteger, ftFloat, ftFMTBcd, ftInteger, ftString,
                                              ftOraBlob}));
    Block block;
    ASSERT_EQ(cursor->Fetch(block, 100), 1u);
    EXPECT_EQ(block.Data[0].Int(0), 12);
    EXPECT_DOUBLE_EQ(block.Data[1].Double(0), 12.34);
    // RATE keeps its described type, so its value is still the text it was given.
    EXPECT_EQ(block.Data[2].Bytes(0), "0.50");
    EXPECT_EQ(block.Data[3].Int(0), 3);
    // The explicit length keeps the zero byte, so this checks that binary values are not cut at a
    // zero.
    EXPECT_EQ(block.Data[5].Bytes(0), std::string("\0\1", 2));

    // Without rules every column keeps its described type.
    auto plain = c->OpenCursor("SELECT * FROM CARTAB");
    EXPECT_EQ(plain->Columns()[0].Type, ftBCD);
}

TEST_F(RecordingDriverTest, ServesTableNamesAndConnectionsOfManyThreads) {
    // GetTableNames on every connection answers with this list unless a rule refuses it, as the
    // BROKEN rule does.
    script.SetTableNames({"CARTAB", "DOORS"});
    script.Add(Rule::ForOperation(EventKind::TableNames).WhereParam("Database", "BROKEN")
                   .Fails("ORA-00942: table or view does not exist"));
    auto c = Open();
    TableListOptions options;
    options.Synonyms = false;
    EXPECT_EQ(c->GetTableNames(options), (std::vector<std::string>{"CARTAB", "DOORS"}));
    // The options passed to GetTableNames are recorded on the event.
    EXPECT_FALSE(script.Events().back().TableOptions.Synonyms);
    auto broken = Open("BROKEN");
    EXPECT_THROW(broken->GetTableNames(), DbError);

    // Statements of a worker thread are recorded while the test thread reads.
    std::atomic<bool> done{false};
    // The worker opens its own connection, so its statements are recorded under a connection of
    // their own.
    std::thread worker([&] {
        auto w = Open("WORKER");
        for (int i = 0; i < 300; ++i) w->Execute("UPDATE T SET X=" + std::to_string(i));
        done = true;
    });
    std::size_t seen = 0;
    while (!done) seen = std::max(seen, script.Statements().size());
    worker.join();
    EXPECT_LE(seen, 300u);
    const auto statements = script.Statements();
    ASSERT_EQ(statements.size(), 300u);
    EXPECT_EQ(statements.back().Sql, "UPDATE T SET X=299");
    // The recorded connection identifier looks up the parameters that connection was opened with.
    EXPECT_EQ(script.ConnectionParams(statements.back().Connection).Value("Database"), "WORKER");
}

// A cancel from another thread is recorded; the row limit of array
// executions is what the script sets.
TEST_F(RecordingDriverTest, RecordsCancelsAndAnswersTheScriptedRowLimit) {
    auto c = Open();
    // Cancel is called from a thread other than the one that opened the connection, and it is
    // still recorded.
    std::thread other([&] { c->Cancel(); });
    other.join();
    EXPECT_EQ(script.Events().back().Kind, EventKind::Cancel);
    // With no byte limit set, the row limit is the largest size_t.
    EXPECT_EQ(c->MaxArrayRows(1000), std::numeric_limits<std::size_t>::max());
    script.SetArrayBytesLimit(1 << 20);
    // 1 << 20 is 1048576 bytes. Divided by 1000 bytes a row, that gives 1048.576, which rounds
    // down to 1048 rows.
    EXPECT_EQ(c->MaxArrayRows(1000), 1048u);
    // A row of 10 << 20 bytes is larger than the whole limit, yet the answer is still 1 row, not
    // 0.
    EXPECT_EQ(c->MaxArrayRows(10 << 20), 1u);
}

TEST(ScopedRecordingDriverTest, PutsBackTheDriverItReplaced) {
    auto outer = std::make_shared<RecordingScript>();
    {
        // first uses a script owned by the test, so its events can be read through outer.
        ScopedRecordingDriver first("REC_SCOPE", outer);
        {
            // second is registered as "rec_scope" but takes over the "REC_SCOPE" lookup: the
            // connection below records on second's script. DriverID lookup therefore ignores case.
            ScopedRecordingDriver second("rec_scope");
            Connection c("scoped");
            c.Params().Set("DriverID", "REC_SCOPE");
            c.Open();
            // The single event is the Open.
            EXPECT_EQ(second.Script().Events().size(), 1u);
        }
        // Once second is gone, the same DriverID reaches first again, and its Open lands in outer.
        Connection c("scoped");
        c.Params().Set("DriverID", "REC_SCOPE");
        c.Open();
        EXPECT_EQ(outer->Events().size(), 1u);
    }
    // When the last scope ends, the ID is unregistered.
    EXPECT_EQ(DriverRegistry::Find("REC_SCOPE"), nullptr);
}
