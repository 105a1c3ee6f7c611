// The query wrapper on a real embedded Firebird database made in a temporary
// folder: what the server receives and returns, and what the trace says.

#include "QueryFixture.h"
#include "db/DbError.h"
#include "db/drivers/firebird/FirebirdDriver.h"

using namespace trovix;
using trovix::test::QueryFixture;

namespace {

class FirebirdQueryTest : public QueryFixture {
protected:
    // Base fixture first, since dir_ must exist before the database path is built from it.
    void SetUp() override {
        QueryFixture::SetUp();
        db::RegisterFirebirdDriver();
        ParamText p;
        p.Set("DB_TYPE", "2");
        p.Set("DriverID", "IB");
        p.Set("Database", dir_.File("query.fdb"));
        p.Set("User_Name", "SYSDBA");
        p.Set("CharacterSet", "WIN1251");
        {
            db::Connection create("create");
            ParamText c = p;
            c.Set("CreateDatabase", "Yes");
            create.SetParams(c);
            create.Open();
        }
        // Queries bind as "DBS_LOCAL", a different case from this name. The trace in the tests
        // still reports them on this connection.
        conn_ = std::make_unique<db::Connection>("DBS_local");
        conn_->SetParams(p);
        conn_->Open();
        conn_->Execute("create table T (A integer, B varchar(10), NAME varchar(20))");
        // Two rows: A=5 with B 'x' and NAME 'five', and A=6 with B 'y' and NAME 'six'.
        conn_->Execute("insert into T values (5, 'x', 'five')");
        conn_->Execute("insert into T values (6, 'y', 'six')");
    }
    void TearDown() override {
        // The connection goes before the base fixture's own teardown.
        conn_.reset();
        QueryFixture::TearDown();
    }

    // A query on the test database.
    std::unique_ptr<TUniversalQuery> Query(const std::string& sql) {
        auto q = std::make_unique<TUniversalQuery>();
        q->BindConnection("DBS_LOCAL");
        q->SetSQL(sql);
        return q;
    }

    std::unique_ptr<db::Connection> conn_;
};

}  // namespace

TEST_F(FirebirdQueryTest, OpenWithTwoParametersIsTracedAndFindsTheRow) {
    auto q = Query("select NAME from T where A = :A and B = :B");
    // The kind comes from the connection's DB_TYPE=2.
    EXPECT_EQ(q->DbKind(), 2);
    q->ParamByName("A").SetInt(5);
    q->ParamByName("B").SetText("x");
    q->OpenQuery();
    ASSERT_FALSE(q->QueryEof());
    EXPECT_EQ(q->FieldByName("NAME").AsString(), "five");
    EXPECT_EQ(q->FieldByName("NAME").DataType(), ftString);
    q->Next();
    EXPECT_TRUE(q->QueryEof());
    q->CloseQuery();
    const std::string id = std::to_string(q->InstanceId());
    // The open record lists each parameter as name=`value`, in the order they appear in the SQL.
    EXPECT_NE(Find(Trace(), "!OPEN id=" + id +
                                " name= connection=DBS_LOCAL sql={select NAME from T where A = :A and B = :B}"
                                " params={A=`5`, B=`x`}"),
              -1);
    EXPECT_NE(Find(Trace(), "!CLOSE id=" + id + " name="), -1);
}

TEST_F(FirebirdQueryTest, QuotedNamesReachADialectThreeServerAsTheyStand) {
    // Quoted, a lower-case name is its own name, not its upper-case twin.
    conn_->Execute("create table \"t\" (\"name\" varchar(20), \"a\" integer)");
    conn_->Execute("insert into \"t\" values ('lower', 6)");
    auto q = Query("select \"name\" from \"t\" where \"a\" = :A");
    q->ParamByName("A").SetInt(6);
    q->OpenQuery();
    // On dialect 3, the SQL text is sent with its quotes.
    EXPECT_EQ(q->SqlText(), "select \"name\" from \"t\" where \"a\" = :A");
    EXPECT_EQ(q->Fields(0).AsString(), "lower");
    EXPECT_EQ(q->Fields(0).Name(), "name");
    q->CloseQuery();
}

TEST_F(FirebirdQueryTest, QuotedNamesReachADialectOneServerWithoutQuotes) {
    ParamText p = conn_->Params();
    // Same database file as conn_, opened in dialect 1.
    p.Set("SQLDialect", "1");
    db::Connection one("DBS_DIALECT1");
    one.SetParams(p);
    one.Open();
    ASSERT_EQ(one.SqlDialect(), 1);
    // Unquoted, the server folds the names to upper case: the statement
    // works only because the quotes are gone.
    auto q = std::make_unique<TUniversalQuery>();
    q->BindConnection("DBS_DIALECT1");
    q->SetSQL("select \"name\" from \"t\" where \"a\" = :A");
    q->ParamByName("A").SetInt(6);
    q->OpenQuery();
    // With the quotes removed, the names fold to T.NAME and T.A. So A=6 reads 'six' from T rather
    // than 'lower' from "t", and the field is named NAME.
    EXPECT_EQ(q->SqlText(), "select name from t where a = :A");
    EXPECT_EQ(q->Fields(0).AsString(), "six");
    EXPECT_EQ(q->Fields(0).Name(), "NAME");
    q->CloseQuery();

    auto u = std::make_unique<TUniversalQuery>();
    u->BindConnection("DBS_DIALECT1");
    // Also reaches T, where A=5 matches exactly one row.
    u->SetSQL("update \"t\" set \"name\" = :N where \"a\" = 5");
    u->ParamByName("N").SetText("FIVE");
    u->ExecQuery();
    EXPECT_EQ(u->RowsAffected(), 1);
}

TEST_F(FirebirdQueryTest, ServerErrorsAreTracedAndRaisedUnchanged) {
    auto q = Query("select * from MISSING_TABLE");
    std::string message;
    try {
        q->OpenQuery();
        ADD_FAILURE() << "the open must fail";
    } catch (const db::DbError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("MISSING_TABLE"), std::string::npos) << message;
    // The trace holds the message with CR and LF turned into spaces.
    std::string flat = message;
    for (char& c : flat)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string id = std::to_string(q->InstanceId());
    EXPECT_NE(Find(Trace(), "!EOPEN id=" + id + " name= connection=DBS_LOCAL sql={select * from MISSING_TABLE}"
                                " params={} msg=`" + flat + "`"),
              -1);
    // A server error on a live connection is not reported as a lost connection.
    EXPECT_FALSE(TUniversalQuery::GetQueryLostConnection());
    EXPECT_FALSE(q->Active());
}

TEST_F(FirebirdQueryTest, BlocksAreCopiedByArrayExecutions) {
    conn_->Execute("create table SRC (ID integer, NAME varchar(20), AMOUNT double precision)");
    conn_->Execute("create table DST (ID integer, NAME varchar(20), AMOUNT double precision)");
    // Fills SRC with ID 0..999, NAME 'row ' || ID and AMOUNT ID*0.5.
    conn_->Execute(
        "execute block as declare i integer = 0; begin while (i < 1000) do begin "
        "insert into SRC values (:i, 'row ' || :i, :i * 0.5); i = i + 1; end end");

    auto source = Query("select ID, NAME, AMOUNT from SRC order by ID");
    // Rows arrive in blocks of up to 300 instead of all at once.
    source->SetFetchAll(false);
    source->SetRowsPerFetch(300);
    source->OpenQuery();
    auto target = Query("insert into DST (ID, NAME, AMOUNT) values (:Val_ID, :Val_NAME, :Val_AMOUNT)");
    const QueryTotals before = TUniversalQuery::Totals();
    std::vector<std::size_t> blocks;
    while (!source->QueryEof()) {
        const db::Block& b = source->CurrentBlock();
        for (std::size_t c = 0; c < b.Columns.size(); ++c) {
            // Each target parameter is named "Val_" plus the source column name. It takes that
            // column's type and size, and refers to the column's data in the current block.
            db::Param& p = target->ParamByName("Val_" + b.Columns[c].Name);
            p.SetType(b.Columns[c].Type);
            p.SetSize(b.Columns[c].Size);
            p.Refer(&b.Data[c]);
        }
        // One execution per block, covering all its rows.
        target->ExecArray(b.Rows());
        blocks.push_back(b.Rows());
        source->FetchNextBlock();
    }
    source->CloseQuery();
    // 1000 rows in blocks of 300 give 300, 300, 300 and a last block of 100.
    EXPECT_EQ(blocks, (std::vector<std::size_t>{300, 300, 300, 100}));
    EXPECT_EQ(TUniversalQuery::Totals().Execs - before.Execs, 4u);

    auto check = Query("select count(*), sum(ID), min(NAME), sum(AMOUNT) from DST");
    check->OpenQuery();
    EXPECT_EQ(check->Fields(0).AsInteger(), 1000);
    // Sum of 0..999 is 999*1000/2 = 499500. The AMOUNT sum is half of that, 249750.
    EXPECT_EQ(check->Fields(1).AsLargeInt(), 999 * 1000 / 2);
    // As text, 'row 0' is the smallest name.
    EXPECT_EQ(check->Fields(2).AsString(), "row 0");
    EXPECT_DOUBLE_EQ(check->Fields(3).AsFloat(), 999 * 1000 / 4.0);
    const std::string exec = "!EXEC id=" + std::to_string(target->InstanceId()) +
                             " name= connection=DBS_LOCAL sql={insert into DST (ID, NAME, AMOUNT) values"
                             " (:Val_ID, :Val_NAME, :Val_AMOUNT)} params={";
    // For array executions, the trace gives the row count and the parameter names instead of their
    // values.
    EXPECT_NE(Find(Trace(), exec + "300 rows: Val_ID, Val_NAME, Val_AMOUNT}"), -1);
    EXPECT_NE(Find(Trace(), exec + "100 rows: Val_ID, Val_NAME, Val_AMOUNT}"), -1);
}
