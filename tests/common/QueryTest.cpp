// The query wrapper over the scripted driver: trace lines, counters, DB kind
// preparation, the lost-connection rule, masking, row and block access.

#include <cstdio>
#include <optional>

#include "QueryFixture.h"
#include "common/SqlMask.h"
#include "db/DateTime.h"
#include "db/DbError.h"

using namespace trovix;
using trovix::test::QueryFixture;

namespace {

class QueryTest : public QueryFixture {};

// Renders the query's instance number as decimal text, so expected trace lines can be built around
// the "id=" field that every traced line of a query carries.
std::string Id(const TUniversalQuery& q) { return std::to_string(q.InstanceId()); }

}  // namespace

// Follows one named query from binding to close and checks each trace line in order, with its
// level, what the driver received and the process-wide counters.
TEST_F(QueryTest, OpenAndCloseAreTracedWithSqlAndParameters) {
    Connect("DBT_local", "DB_TYPE=2");
    Script("FROM T", Numbers(2));
    // Totals are shared by every query in the process, so the checks below compare differences
    // against this snapshot rather than absolute values.
    const QueryTotals before = TUniversalQuery::Totals();
    {
        TUniversalQuery q("Q1");
        // The lookup ignores case, yet the trace keeps the name as passed here ("dbt_LOCAL"), not
        // as the connection was created.
        q.BindConnection("dbt_LOCAL");  // names match without regard to case
        // The kind comes from DB_TYPE=2 in the connection's parameters and is known right after
        // binding, because the connection already exists.
        EXPECT_EQ(q.DbKind(), 2);
        q.SQL().Add("SELECT * FROM T");
        q.SQL().Add("WHERE A = :A AND B = :B");
        q.ParamByName("A").SetInt(5);
        // Parameter lookup also ignores case; the dump below lists "B" as the SQL text spells it.
        q.ParamByName("b").SetText("x");
        q.OpenQuery();
        EXPECT_TRUE(q.Active());
        // Both scripted rows from Numbers(2) are in the current block after the open.
        EXPECT_EQ(q.RecordCount(), 2u);
        EXPECT_EQ(q.FieldByName("name").AsString(), "n1");
        q.CloseQuery();
        EXPECT_FALSE(q.Active());
        EXPECT_TRUE(q.QueryEof());

        const std::string id = Id(q);
        const std::string head = " id=" + id + " name=Q1";
        // The binding adds the "dbt" line with its kind. The two SQL lines are joined with two
        // blanks between them. The row-request pair brackets the fetch, and each activation change
        // gets its own line before the close line.
        EXPECT_EQ(Trace(),
                  (std::vector<std::string>{
                      "dbt2",
                      "!OPEN" + head + " connection=dbt_LOCAL sql={SELECT * FROM T  WHERE A = :A AND B = :B}" +
                          " params={A=`5`, B=`x`}",
                      "!!!BeforRowRequest" + head,
                      "!!!AfterRowRequest" + head,
                      "!SETACTIVE" + head + " : OldValue = 0 NewValue = 1",
                      "!SETACTIVE" + head + " : OldValue = 1 NewValue = 0",
                      "!CLOSE" + head,
                  }));
        // Open and close are traced at level 6 and the activation and binding lines at 10, so a
        // trace switched on at level 6 keeps only the first two.
        EXPECT_EQ(LevelOf("!OPEN"), 6);
        EXPECT_EQ(LevelOf("!CLOSE"), 6);
        EXPECT_EQ(LevelOf("!SETACTIVE"), 10);
        EXPECT_EQ(LevelOf("dbt"), 10);
        // The driver saw a single statement: parameter names in SQL order, and row 0 rendered as
        // its values joined by ", ".
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ParamNames, (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(sent[0].RowText(0), "5, x");
    }
    // Read after the block so that the destructor at the closing brace has already counted
    // Destroyed.
    const QueryTotals after = TUniversalQuery::Totals();
    EXPECT_EQ(after.Opens - before.Opens, 1u);
    EXPECT_EQ(after.Closes - before.Closes, 1u);
    EXPECT_EQ(after.Created - before.Created, 1u);
    EXPECT_EQ(after.Destroyed - before.Destroyed, 1u);
    EXPECT_EQ(after.Errors, before.Errors);
}

TEST_F(QueryTest, FailuresAreCountedTracedAndRaisedUnchanged) {
    Connect("DBT", "DB_TYPE=2");
    // The scripted message contains a line break; it must reach the caller unchanged.
    ScriptError("BROKEN", "Dynamic SQL Error\nTable unknown BROKEN");
    TUniversalQuery q;
    q.BindConnection("DBT");
    q.SetSQL("select * from BROKEN where X = :X");
    // A null parameter is dumped as empty backticks, X=``.
    q.ParamByName("X").SetNull();
    const QueryTotals before = TUniversalQuery::Totals();
    try {
        q.OpenQuery();
        FAIL() << "the open must fail";
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "Dynamic SQL Error\nTable unknown BROKEN");
        // The native code set in ScriptError passes through the query untouched.
        EXPECT_EQ(e.NativeCode(), 335544721);
    }
    EXPECT_FALSE(q.Active());
    try {
        q.ExecQuery();
        FAIL() << "the execution must fail";
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "Dynamic SQL Error\nTable unknown BROKEN");
    }
    // The activation and the open each count the failed open.
    EXPECT_EQ(TUniversalQuery::Totals().Errors - before.Errors, 3u);
    // Of the three errors counted above, two come from the failed open and one from the failed
    // exec; failed statements add nothing to Opens or Execs.
    EXPECT_EQ(TUniversalQuery::Totals().Opens, before.Opens);
    EXPECT_EQ(TUniversalQuery::Totals().Execs, before.Execs);

    const std::string id = Id(q);
    // Level 9 leaves out the level-10 binding and activation lines, so only the statement and
    // error lines remain.
    const auto trace = Trace(9);
    // A default-constructed query has an empty name, which shows as "name=" with nothing after it.
    const std::string stmt = " connection=DBT sql={select * from BROKEN where X = :X} params={X=``}";
    // The open is traced before it is tried. The activation error has its own field order (sql
    // before name, no connection or params). In every line the newline of the message becomes a
    // blank, and only the open errors put the message in backticks.
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "!OPEN id=" + id + " name=" + stmt,
                         "!ESETACTIVE id=" + id + " sql={select * from BROKEN where X = :X} name= msg=`" +
                             "Dynamic SQL Error Table unknown BROKEN`",
                         "!EOPEN id=" + id + " name=" + stmt + " msg=`Dynamic SQL Error Table unknown BROKEN`",
                         "!EXEC id=" + id + " name=" + stmt,
                         "!EEXEC id=" + id + " name=" + stmt + " msg=Dynamic SQL Error Table unknown BROKEN",
                     }));
    // Error lines sit at level 3, the exec line at 9, below the open line's 6 seen in the first
    // test.
    EXPECT_EQ(LevelOf("!EOPEN"), 3);
    EXPECT_EQ(LevelOf("!EEXEC"), 3);
    EXPECT_EQ(LevelOf("!ESETACTIVE"), 3);
    EXPECT_EQ(LevelOf("!EXEC"), 9);
    // This message carries none of the lost-connection markers and the scripted error gives no
    // lost-connection category, so the flag stays clear.
    EXPECT_FALSE(TUniversalQuery::GetQueryLostConnection());  // other errors leave the flag alone
}

// Each case binds its own connection and sends the same double-quoted text. Quotes are removed
// only for kind 2 with SQLDialect=1, whether the kind comes from DB_TYPE, from its absence or from
// a value that is not a number.
TEST_F(QueryTest, DoubleQuotesAreRemovedOnFirebirdDialectOneOnly) {
    // In dialect 1 a double-quoted text is a string; in dialect 3, and on the
    // other systems, the quotes delimit names and must stay.
    struct Case {
        // The name is both the connection name and the label for SCOPED_TRACE.
        const char* name;
        const char* params;
        // The driver ID the connection routes to; Connect registers each ID once, and every driver
        // answers from the same script.
        const char* driver;
        int kind;
        bool stripped;
    };
    // NOKIND and BADKIND show that a missing or non-numeric DB_TYPE still gives kind 2. The kind 3
    // and kind 4 cases keep the quotes despite dialect 1, and FB shows that a missing dialect
    // keeps them too.
    const Case cases[] = {
        {"FB1", "DB_TYPE=2\r\nSQLDialect=1", "REC", 2, true},
        {"FB3", "DB_TYPE=2\r\nSQLDialect=3", "REC", 2, false},
        {"FB", "DB_TYPE=2", "REC", 2, false},
        {"NOKIND", "User_Name=SYSDBA\r\nSQLDialect=1", "REC", 2, true},
        {"BADKIND", "DB_TYPE=abc\r\nSQLDialect=1", "REC", 2, true},
        {"MS", "DB_TYPE=4\r\nSQLDialect=1", "MSSQL", 4, false},
        {"ORA", "DB_TYPE=3\r\nSQLDialect=1", "REC", 3, false},
    };
    // Both quoted names must lose their quotes while the :X placeholder stays intact.
    const std::string sent = "select \"Name\" from T where \"X\" = :X";
    // One rule serves every case, because each statement contains "from T".
    Script("from T", Numbers(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.name, c.params, c.driver);
        TUniversalQuery q;
        q.BindConnection(c.name);
        EXPECT_EQ(q.DbKind(), c.kind);
        q.SetSQL(sent);
        q.ParamByName("X").SetInt(1);
        q.OpenQuery();
        const std::string expected = c.stripped ? "select Name from T where X = :X" : sent;
        // The stripped text is written back into the query, so SqlText reports what was sent.
        EXPECT_EQ(q.SqlText(), expected);          // stored back in that form
        EXPECT_EQ(Sent().back().Sql, expected);
        EXPECT_EQ(Sent().back().RowText(0), "1");  // the value is kept
        EXPECT_EQ(Sent().back().DriverId, c.driver);
        // Executing the stored text sends it again in the same form; a second pass finds no quotes
        // left to remove.
        q.ExecQuery();
        EXPECT_EQ(Sent().back().Sql, expected);
    }
}

// Binding only records the name; the connection and its kind are looked up again at each open
// until one of that name exists.
TEST_F(QueryTest, KindIsDeterminedAtTheFirstOpenWhenBoundBeforeTheConnectionExisted) {
    Script("from T", Numbers(1));
    TUniversalQuery q;
    q.BindConnection("LATE");
    // With no connection found yet, the kind stays 0 and no connection is attached.
    EXPECT_EQ(q.DbKind(), 0);
    EXPECT_EQ(q.GetConnection(), nullptr);
    q.SetSQL("select \"A\" from T");
    // A bound name with no matching connection fails as a database error, unlike the usage error
    // for a query bound to nothing (see AQueryThatWasNotOpenedRefusesToMove).
    EXPECT_THROW(q.OpenQuery(), db::DbError);  // no connection of that name yet
    Connect("LATE", "DB_TYPE=2\r\nSQLDialect=1");
    // Now the connection exists, so this open finds kind 2 with dialect 1 and strips the quotes.
    q.OpenQuery();
    EXPECT_EQ(q.DbKind(), 2);
    EXPECT_EQ(Sent().back().Sql, "select A from T");
}

TEST_F(QueryTest, OracleMapsNumericTypesToIntegerAndFloat) {
    using db::recording::Column;
    // Seven columns that differ in type, precision and scale, with one row of values for the open
    // to fetch.
    Script("from NUMS", {{Column("BCD0", DataType::dtBCD, 10, 0), Column("FMT0", DataType::dtFmtBCD, 10, 0),
                          Column("SMALL", DataType::dtInt16, 5, 0), Column("BCD2", DataType::dtBCD, 10, 2),
                          Column("FMT2", DataType::dtFmtBCD, 10, 2), Column("INT10", DataType::dtInt64, 10, 0),
                          Column("INT18", DataType::dtInt64, 18, 0)},
                         {{12, 34, 5, 6.25, "7.50", 5000000000LL, 8}}});
    struct Case {
        const char* params;
        std::vector<TFieldType> types;
    };
    // Under kind 3, scale-0 BCD, FmtBCD and Int16 become ftInteger, scale-2 BCD becomes ftFloat,
    // scale-2 FmtBCD stays ftFMTBcd, and Int64 becomes ftInteger at precision 10 but ftLargeint at
    // 18. Kinds 2 and 4 keep the driver's own types.
    const Case cases[] = {
        // NUMBER(10), the product's integer column on Oracle, is the
        // 32-bit integer of the other systems (its values stay 64 bits wide).
        {"DB_TYPE=3", {ftInteger, ftInteger, ftInteger, ftFloat, ftFMTBcd, ftInteger, ftLargeint}},
        {"DB_TYPE=2", {ftBCD, ftFMTBcd, ftSmallint, ftBCD, ftFMTBcd, ftLargeint, ftLargeint}},
        {"DB_TYPE=4", {ftBCD, ftFMTBcd, ftSmallint, ftBCD, ftFMTBcd, ftLargeint, ftLargeint}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // Names C0, C1, C2 give each case a connection of its own with its own DB_TYPE.
        const std::string name = "C" + std::to_string(n++);
        Connect(name, c.params);
        TUniversalQuery q;
        q.BindConnection(name);
        // Only kind 3 carries mapping rules (five of them); the other kinds have none, so their
        // types arrive as the driver reports them.
        EXPECT_EQ(q.MapRules().size(), q.DbKind() == 3 ? 5u : 0u);
        q.SetSQL("select * from NUMS");
        q.OpenQuery();
        ASSERT_EQ(q.FieldCount(), c.types.size());
        for (std::size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(q.Fields(i).DataType(), c.types[i]) << q.Fields(i).Name();
    }
}

TEST_F(QueryTest, LostConnectionStopsEveryLaterStatement) {
    Connect("DBS", "DB_TYPE=3");
    Script("from T", Numbers(3));
    // The message carries one of the markers that IsLostConnectionMessage recognises (see the
    // message test below).
    ScriptError("from GONE", "ORA-03113: end-of-file on communication channel");
    TUniversalQuery q("Q");
    q.BindConnection("DBS");
    q.SetSQL("select * from GONE");
    EXPECT_THROW(q.OpenQuery(), db::DbError);
    // The flag is process-wide, and TearDown clears it so later tests are not affected.
    EXPECT_TRUE(TUniversalQuery::GetQueryLostConnection());

    const auto trace = Trace(3);
    // In the level-3 trace the failed open is followed at once by the drop line naming this query,
    // and then by the flag line.
    const int eopen = Find(trace, "!EOPEN id=" + Id(q));
    const int drop = Find(trace, "!DROP CONNECT id=" + Id(q) + " name=Q");
    const int lost = Find(trace, "!LOSTCONNECTION TRUE");
    ASSERT_GE(eopen, 0);
    EXPECT_EQ(drop, eopen + 1);
    EXPECT_EQ(lost, drop + 1);
    EXPECT_EQ(trace[static_cast<std::size_t>(drop)], "!DROP CONNECT id=" + Id(q) + " name=Q");
    // The start line of SetQueryLostConnection is above level 3, so it is searched for in the full
    // trace.
    EXPECT_NE(Find(Trace(), "SetQueryLostConnection start"), -1);

    // From now on nothing is sent, traced or counted, and nothing fails.
    const std::size_t sent = Sent().size();
    const std::size_t traced = Trace().size();
    const QueryTotals before = TUniversalQuery::Totals();
    // A new query on the same connection: while the flag is set, open, exec and array exec return
    // without sending, counting or throwing.
    TUniversalQuery fresh;
    fresh.BindConnection("DBS");
    fresh.SetSQL("select * from T");
    EXPECT_NO_THROW(fresh.OpenQuery());
    EXPECT_NO_THROW(fresh.ExecQuery());
    EXPECT_NO_THROW(fresh.ExecArray(10));
    EXPECT_FALSE(fresh.Active());
    EXPECT_TRUE(fresh.QueryEof());
    // The skipped open leaves the result set closed, so moving within it is still a usage error.
    EXPECT_THROW(fresh.First(), QueryUsageError);  // a closed result set refuses to move
    EXPECT_EQ(Sent().size(), sent);
    // Binding still traces its "dbt" line; that single line is all the trace gains.
    EXPECT_EQ(Trace().size(), traced + 1);  // only the "dbt" line of the binding
    EXPECT_EQ(TUniversalQuery::Totals().Opens, before.Opens);
    EXPECT_EQ(TUniversalQuery::Totals().Execs, before.Execs);

    // Clearing the flag is itself traced, and the same query then opens normally and gets all
    // three scripted rows.
    TUniversalQuery::SetQueryLostConnection(false);
    EXPECT_FALSE(TUniversalQuery::GetQueryLostConnection());
    EXPECT_NE(Find(Trace(), "!LOSTCONNECTION FALSE"), -1);
    fresh.OpenQuery();
    EXPECT_EQ(fresh.RecordCount(), 3u);
}

TEST_F(QueryTest, AnOpenQueryReadsAsEmptyOnceTheConnectionIsLost) {
    Connect("DBS", "DB_TYPE=2");
    Script("from T", Numbers(3));
    // The markers are matched regardless of case, so this upper-case text counts as a lost
    // connection.
    ScriptError("BAD", "Error reading data from the connection. UNABLE TO COMPLETE NETWORK REQUEST to host");
    TUniversalQuery open;
    open.BindConnection("DBS");
    open.SetSQL("select * from T");
    open.OpenQuery();
    // Rows are waiting before the other query fails.
    EXPECT_FALSE(open.QueryEof());
    TUniversalQuery bad;
    bad.BindConnection("DBS");
    bad.SetSQL("update BAD set A = 1");
    EXPECT_THROW(bad.ExecQuery(), db::DbError);
    // Once the flag is set, the open query reports its end and refuses to fetch another block,
    // although rows remained.
    EXPECT_TRUE(open.QueryEof());
    EXPECT_FALSE(open.FetchNextBlock());
    open.CloseQuery();  // closing does not look at the flag
    EXPECT_NE(Find(Trace(), "!CLOSE id=" + Id(open)), -1);
}

// The driver's category decides; the message text only counts for errors
// that carry no category of a broken link.
TEST_F(QueryTest, ALostConnectionIsKnownByTheDriversCategoryWhateverItsText) {
    Connect("DBS", "DB_TYPE=2");
    Script("from T", Numbers(3));
    // The first rule matches only once, failing with a constraint category; after that the second
    // rule for the same text applies and drops the connection.
    Script().Add(db::recording::Rule::Contains("into CARDS")
                     .Fails("violation of PRIMARY KEY constraint \"PK_CARDS\" on table \"CARDS\"", 335544665, 1,
                            db::DbErrorCategory::ConstraintViolation)
                     .Once());
    Script().Add(db::recording::Rule::Contains("into CARDS").LosesConnection("Error writing data to the connection."));
    TUniversalQuery q;
    q.BindConnection("DBS");
    q.SetSQL("insert into CARDS (ID) values (:ID)");
    // Reset gives the parameter an owned Int64 column buffer, and the loop appends rows with
    // values 0 and 1.
    q.ParamByName("ID").Own().Reset(Storage::Int64);
    for (int i = 0; i < 2; ++i) q.ParamByName("ID").Own().AppendInt(i);
    // A constraint violation is not a lost connection, so the flag stays clear after the first
    // batch fails.
    EXPECT_THROW(q.ExecArray(2), db::DbError);
    EXPECT_FALSE(TUniversalQuery::GetQueryLostConnection());
    // This text contains none of the three markers, so the flag is set by the driver's
    // lost-connection category alone.
    EXPECT_THROW(q.ExecArray(2), db::DbError);
    EXPECT_TRUE(TUniversalQuery::GetQueryLostConnection());
    EXPECT_NE(Find(Trace(3), "!DROP CONNECT id=" + Id(q)), -1);
    TUniversalQuery later;
    later.BindConnection("DBS");
    later.SetSQL("select * from T");
    EXPECT_NO_THROW(later.OpenQuery());
    // Any later query then reads as empty instead of failing.
    EXPECT_TRUE(later.QueryEof());
}

// The category wins both ways. A ConnectionLost error counts even without a marker in its text,
// and the marker texts count when no category is given. The constraint and cancel categories do
// not count.
TEST(LostConnection, CategoryFirstTextAsFallback) {
    using db::DbErrorCategory;
    const struct {
        db::DbError error;
        bool lost;
    } cases[] = {
        {db::DbError("Error reading data from the connection.", 335544726, "08006", -1,
                     DbErrorCategory::ConnectionLost),
         true},
        {db::DbError("Unable to complete network request to host \"srv\"."), true},
        {db::DbError("ORA-03113: end-of-file on communication channel", 3113), true},
        {db::DbError("violation of FOREIGN KEY constraint", 335544466, "23000", 4,
                     DbErrorCategory::ConstraintViolation),
         false},
        {db::DbError("operation was cancelled", 335544794, "HY008", -1, DbErrorCategory::Cancelled), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLostConnection(c.error), c.lost) << c.error.what();
    // An exception that is not a DbError is judged by its text alone.
    EXPECT_TRUE(IsLostConnection(std::runtime_error("unable to complete network request")));
}

// Only the three marker phrases count, each matched as contiguous text in any case. An unlisted
// code, the phrase with an extra word in the middle, and an empty message do not.
TEST(LostConnectionMessage, MatchesTheThreeMarkersInAnyCase) {
    const struct {
        const char* message;
        bool lost;
    } cases[] = {
        {"unable to complete network request to host \"srv\"", true},
        {"Statement failed: Unable To Complete Network Request.", true},
        {"ORA-03113: end-of-file on communication channel", true},
        {"ora-03114: not connected to ORACLE", true},
        {"ORA-03112: something else", false},
        {"unable to complete the network request", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLostConnectionMessage(c.message), c.lost) << c.message;
}

TEST_F(QueryTest, SecretsNeverReachTheTrace) {
    Connect("DBT", "DB_TYPE=2");
    ScriptError("FAILS", "cannot do it");
    TUniversalQuery q;
    q.BindConnection("DBT");
    // The password literal of this statement is masked in the trace, though the server receives it
    // as written.
    q.SetSQL("CREATE USER BOB PASSWORD 'Secret1'");
    q.ExecQuery();
    // PassHash and NewPassword are masked by their names; NAME is shown as is.
    q.SetSQL("update USERS set PASS_HASH = :PassHash, PASSWORD_TEXT = :NewPassword, NAME = :NAME");
    q.ParamByName("PassHash").SetText("Secret2");
    q.ParamByName("NewPassword").SetText("Secret3");
    q.ParamByName("NAME").SetText("bob");
    q.ExecQuery();
    // A failing statement is masked as well, and the error line carries the masked SQL with the
    // message.
    q.SetSQL("ALTER USER FAILS PASSWORD 'Secret4'");
    EXPECT_THROW(q.ExecQuery(), db::DbError);
    q.SetSQL("select * from FAILS where P = :PASSWORD");
    // Looked up in lower case; the parameter is still the PASSWORD one, and its value is masked in
    // the error line of the failed open.
    q.ParamByName("password").SetText("Secret5");
    EXPECT_THROW(q.OpenQuery(), db::DbError);

    // The raw file bytes are searched, banners included, so no marker string may appear anywhere
    // in the trace.
    const std::string raw = Raw(sqlLog_);
    for (const char* secret : {"Secret1", "Secret2", "Secret3", "Secret4", "Secret5"})
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    const auto trace = Trace();
    EXPECT_NE(Find(trace, "!EXEC id=" + Id(q) + " name= connection=DBT sql={CREATE USER BOB PASSWORD '***'} params={}"),
              -1);
    EXPECT_NE(raw.find("params={PassHash=`***`, NewPassword=`***`, NAME=`bob`}"), std::string::npos);
    EXPECT_NE(raw.find("sql={ALTER USER FAILS PASSWORD '***'} params={} msg=cannot do it"), std::string::npos);
    // The server got the statements as written.
    EXPECT_EQ(Sent()[0].Sql, "CREATE USER BOB PASSWORD 'Secret1'");
    // Masking affects only the trace: the driver got the real parameter values.
    EXPECT_EQ(Sent()[1].RowText(0), "Secret2, Secret3, bob");
}

// A failed array execution traces the row the driver names, numbered from
// the caller's first row, with its values; a secret stays masked.
TEST_F(QueryTest, AFailedArrayRowIsTracedWithItsValues) {
    Connect("DBT", "DB_TYPE=2");
    // The driver reports row 3 of the batch as the failing one.
    Script().Add(db::recording::Rule::Contains("into USERS")
                     .Fails("violation of PRIMARY KEY constraint", 335544665, 3,
                            db::DbErrorCategory::ConstraintViolation));
    TUniversalQuery q;
    q.BindConnection("DBT");
    q.SetSQL("insert into USERS (ID, NAME, PASSWORD) values (:ID, :NAME, :PASSWORD)");
    q.ParamByName("ID").Own().Reset(Storage::Int64);
    q.ParamByName("NAME").Own().Reset(Storage::Text);
    q.ParamByName("PASSWORD").Own().Reset(Storage::Text);
    for (int i = 0; i < 5; ++i) {
        q.ParamByName("ID").Own().AppendInt(i);
        q.ParamByName("NAME").Own().AppendBytes("user " + std::to_string(i));
        q.ParamByName("PASSWORD").Own().AppendBytes("Secret" + std::to_string(i));
    }
    // With 1000 as the caller's first-row number, driver row 3 is traced as row 1003 with that
    // buffer row's values (ID=3). A summary of the batch comes first, and the password value is
    // masked.
    EXPECT_THROW(q.ExecArray(4, 1, 1000), db::DbError);
    const std::string raw = Raw(sqlLog_);
    EXPECT_NE(raw.find("params={4 rows: ID, NAME, PASSWORD} row 1003: {ID=3, NAME='user 3', PASSWORD=***} "
                       "msg=violation of PRIMARY KEY constraint"),
              std::string::npos)
        << raw;
    // The failing row's password value never appears in the file.
    EXPECT_EQ(raw.find("Secret3"), std::string::npos);
}

// Builds a parameter list with one column of each storage kind plus a scalar, appends three rows,
// and checks how each single row is rendered.
TEST(ParamRowTextTest, ShowsOneRowReadablyAndMasksSecrets) {
    db::ParamList p;
    p.Add("Val_ID").Own().Reset(Storage::Int64);
    p.Add("Val_NAME").Own().Reset(Storage::Text);
    // A blob parameter backed by byte storage is shown as a byte count, never as its content.
    p.Add("Val_PIC").SetType(ftBlob);
    p.At(2).Own().Reset(Storage::Bytes);
    // "USER_PASS" contains PASS, so every row shows *** for this column.
    p.Add("Val_USER_PASS").Own().Reset(Storage::Text);
    p.Add("Val_AT").Own().Reset(Storage::DateTime);
    p.Add("Val_AMOUNT").Own().Reset(Storage::Double);
    // KIND=7 ends every one of the three expected rows.
    p.Add("KIND").SetInt(7);  // a scalar gives its one value to every row
    // Longer than the 80 characters kept, so the third row shows 80 x's followed by "'...".
    const std::string longText(100, 'x');
    const struct {
        std::int64_t Id;
        std::optional<std::string> Name;
        std::string Pic;
        std::string Expected;
    } rows[] = {
        {1, "O'Brien", std::string("\xFF\xD8\x00", 3),
         "ID=1, NAME='O''Brien', PIC=<3 bytes>, USER_PASS=***, AT='2021-03-01 12:09:00', AMOUNT=0.5, KIND=7"},
        {2, std::nullopt, "",
         "ID=2, NAME=NULL, PIC=<0 bytes>, USER_PASS=***, AT='2021-03-01 12:09:00', AMOUNT=0.5, KIND=7"},
        {3, longText, "ab",
         "ID=3, NAME='" + std::string(80, 'x') +
             "'..., PIC=<2 bytes>, USER_PASS=***, AT='2021-03-01 12:09:00', AMOUNT=0.5, KIND=7"},
    };
    for (const auto& r : rows) {
        p.At(0).Own().AppendInt(r.Id);
        if (r.Name)
            p.At(1).Own().AppendBytes(*r.Name);
        else
            p.At(1).Own().AppendNull();
        p.At(2).Own().AppendBytes(r.Pic);
        p.At(3).Own().AppendBytes("hunter2");
        // Ticks held as an integer are shown as a quoted date-time, because the column's storage
        // kind is DateTime.
        p.At(4).Own().AppendInt(db::ToTicks(db::CivilDateTime{2021, 3, 1, 12, 9, 0, 0}));
        p.At(5).Own().AppendDouble(0.5);
    }
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(ParamRowText(p, i, "Val_"), rows[i].Expected) << i;
    EXPECT_EQ(ParamRowText(p, 0).substr(0, 16), "Val_ID=1, Val_NA");
}

// Each case lists the masked form. A doubled quote stays inside the masked literal, the N prefix
// and a bare hex value are handled, a word or quoted name after IDENTIFIED BY is masked, and so is
// OLD_PASSWORD. PASSWORD as a column name, inside a string literal or inside a comment is left
// alone.
TEST(SqlMaskTest, PasswordFormsOfTheThreeSystems) {
    const struct {
        const char* sql;
        const char* masked;
    } cases[] = {
        {"CREATE USER BOB PASSWORD 'a''b'", "CREATE USER BOB PASSWORD '***'"},
        {"create or alter user bob password 'x' firstname 'Bob'",
         "create or alter user bob password '***' firstname 'Bob'"},
        {"ALTER USER BOB SET PASSWORD 'x'", "ALTER USER BOB SET PASSWORD '***'"},
        {"CREATE LOGIN [bob] WITH PASSWORD = N'x', CHECK_POLICY = OFF",
         "CREATE LOGIN [bob] WITH PASSWORD = N'***', CHECK_POLICY = OFF"},
        {"ALTER LOGIN bob WITH PASSWORD='new' OLD_PASSWORD = 'old'",
         "ALTER LOGIN bob WITH PASSWORD='***' OLD_PASSWORD = '***'"},
        {"CREATE LOGIN bob WITH PASSWORD = 0x0200AB HASHED", "CREATE LOGIN bob WITH PASSWORD = *** HASHED"},
        {"CREATE USER bob IDENTIFIED BY Tiger DEFAULT TABLESPACE users",
         "CREATE USER bob IDENTIFIED BY *** DEFAULT TABLESPACE users"},
        {"alter user bob identified by \"Ti ger\" account unlock",
         "alter user bob identified by \"***\" account unlock"},
        {"ALTER USER bob IDENTIFIED BY VALUES 'S:ABC'", "ALTER USER bob IDENTIFIED BY VALUES '***'"},
        {"select PASSWORD, NAME from USERS where PASSWORD = :P", "select PASSWORD, NAME from USERS where PASSWORD = :P"},
        {"select 'PASSWORD ''x''' from T -- PASSWORD 'y'", "select 'PASSWORD ''x''' from T -- PASSWORD 'y'"},
        {"CREATE USER U IDENTIFIED EXTERNALLY", "CREATE USER U IDENTIFIED EXTERNALLY"},
        {"select 1 from RDB$DATABASE", "select 1 from RDB$DATABASE"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.sql), c.masked) << c.sql;
    // Names are judged in any case; "Val_PASS" counts as secret while "Val_NAME" does not.
    EXPECT_TRUE(IsSecretParamName("Password"));
    EXPECT_TRUE(IsSecretParamName("Val_PASS"));
    EXPECT_FALSE(IsSecretParamName("Val_NAME"));
}

TEST_F(QueryTest, ParameterDumpRendersWhatItCan) {
    Connect("DBT", "DB_TYPE=4");
    // Without strict parameters the driver accepts U with no value, and the dump shows it as U=``,
    // the same as the null N.
    Script().SetStrictParams(false);  // U is left without a value
    TUniversalQuery q;
    q.BindConnection("DBT");
    q.SetSQL("insert into T values (:I, :F, :D, :N, :B, :T, :U)");
    q.ParamByName("I").SetInt(-7);
    q.ParamByName("F").SetDouble(2.5);
    q.ParamByName("D").SetDateTime(0);
    q.ParamByName("N").SetNull(ftString);
    // Bytes that are not printable are dumped as `<?>`, while the printable bytes of T appear as
    // text.
    q.ParamByName("B").SetBytes(std::string("\x01\xFF\x00", 3));
    q.ParamByName("T").SetBytes("printable");
    q.ExecQuery();
    EXPECT_NE(Find(Trace(), "!EXEC id=" + Id(q) + " name= connection=DBT sql={insert into T values (:I, :F, :D, :N, :B, :T, :U)}"
                            " params={I=`-7`, F=`2.5`, D=`1899-12-30 00:00:00`, N=``, B=`<?>`, T=`printable`, U=``}"),
              -1);
    // An unknown name raises a usage error instead of creating a parameter.
    EXPECT_THROW(q.ParamByName("MISSING"), QueryUsageError);
}

TEST_F(QueryTest, RowsArriveInBlocksOnRequest) {
    Connect("DBS", "DB_TYPE=2");
    Script("from T", Numbers(5));
    TUniversalQuery q;
    q.BindConnection("DBS");
    q.SetSQL("select * from T");
    // With fetch-all off and two rows per fetch, the open fetches only the first block.
    q.SetFetchAll(false);
    q.SetRowsPerFetch(2);
    q.OpenQuery();
    EXPECT_EQ(Fetches(), 1u);
    EXPECT_EQ(q.RecordCount(), 2u);
    // Going back to the first row is allowed while the first block is still the current one.
    q.First();  // still on the first block: allowed
    std::vector<std::int32_t> ids;
    // Next crosses into later blocks on its own: 5 rows arrive as blocks of 2, 2 and 1, so there
    // are 3 fetches, and RecordCount, which counts the current block, ends at 1.
    for (; !q.QueryEof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Fetches(), 3u);
    EXPECT_EQ(q.RecordCount(), 1u);
    EXPECT_THROW(q.First(), QueryUsageError);  // forward only: the first block is gone
    q.CloseQuery();

    // Fetch-all: one block with every row, over several fetches.
    q.SetFetchAll(true);
    // With fetch-all on, one block holds all five rows, so RecordCount is 5 and Next moves within
    // it.
    q.OpenQuery();
    EXPECT_EQ(q.RecordCount(), 5u);
    EXPECT_EQ(q.FieldByName("NAME").AsString(), "n1");
    q.Next();
    EXPECT_EQ(q.FieldByName("NAME").AsString(), "n2");
    EXPECT_EQ(q.FieldByName("ID").AsLargeInt(), 2);
    EXPECT_THROW(q.FieldByName("NOPE"), QueryUsageError);
    // FindField reports an unknown name with an empty optional, where FieldByName throws.
    EXPECT_FALSE(q.FindField("NOPE").has_value());
    q.CloseQuery();
}

TEST_F(QueryTest, BlockHotPathExecutesAWholeBlockOnceWithoutCopies) {
    Connect("DBS", "DB_TYPE=2");
    Connect("DBT", "DB_TYPE=4");
    Script("from SRC", Numbers(5));
    Script().Add(db::recording::Rule::Prefix("insert into DST").Affects(2));
    TUniversalQuery source;
    source.BindConnection("DBS");
    source.SetSQL("select * from SRC");
    source.SetFetchAll(false);
    // Five rows at three per fetch arrive as blocks of 3 and 2.
    source.SetRowsPerFetch(3);
    source.OpenQuery();

    TUniversalQuery target("T");
    target.BindConnection("DBT");
    target.SetSQL("insert into DST(\"ID\",\"NAME\") values (:Val_ID,:Val_NAME)");
    const QueryTotals before = TUniversalQuery::Totals();
    std::vector<std::size_t> blockRows;
    while (!source.QueryEof()) {
        const db::Block& b = source.CurrentBlock();
        // The parameters point at the source block's own column buffers, so nothing is copied; the
        // execution has to come before FetchNextBlock, while those buffers still hold this block.
        target.ParamByName("Val_ID").Refer(&b.Data[0]);
        target.ParamByName("Val_NAME").Refer(&b.Data[1]);
        target.ExecArray(b.Rows());
        blockRows.push_back(b.Rows());
        source.FetchNextBlock();
    }
    EXPECT_EQ(blockRows, (std::vector<std::size_t>{3, 2}));
    // One execution per block, two in total.
    EXPECT_EQ(TUniversalQuery::Totals().Execs - before.Execs, 2u);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);  // the select and two executions
    EXPECT_EQ(sent[1].Rows, 3u);
    // Each block reaches the server in a single call.
    EXPECT_EQ(sent[1].ServerCalls(), 1u);
    EXPECT_EQ(sent[1].RowText(0), "1, n1");
    EXPECT_EQ(sent[1].RowText(2), "3, n3");
    EXPECT_EQ(sent[2].Rows, 2u);
    EXPECT_EQ(sent[2].RowText(1), "5, n5");
    // The rule's Affects(2) gives the last execution's row count.
    EXPECT_EQ(target.RowsAffected(), 2);
    // After the last block is consumed the current block is empty and no further block comes.
    EXPECT_TRUE(source.CurrentBlock().Rows() == 0);
    EXPECT_FALSE(source.FetchNextBlock());
    const std::string exec = "!EXEC id=" + Id(target) +
                             " name=T connection=DBT sql={insert into DST(\"ID\",\"NAME\") values (:Val_ID,:Val_NAME)}";
    // Array executions trace a row count and the parameter names rather than values.
    EXPECT_NE(Find(Trace(), exec + " params={3 rows: Val_ID, Val_NAME}"), -1);
    EXPECT_NE(Find(Trace(), exec + " params={2 rows: Val_ID, Val_NAME}"), -1);

    // A failing block is traced with the same summary, not with one row's values.
    ScriptError("into BAD", "violation of PRIMARY KEY constraint");
    db::ColumnBuffer ids(Storage::Int64);
    for (int i = 1; i <= 4; ++i) ids.AppendInt(i);
    target.SetSQL("insert into BAD(ID) values (:Val_ID)");
    target.ParamByName("Val_ID").Refer(&ids);
    // The scripted error names no row, so only the batch summary is traced.
    EXPECT_THROW(target.ExecArray(4), db::DbError);
    EXPECT_NE(Find(Trace(), "!EEXEC id=" + Id(target) +
                                " name=T connection=DBT sql={insert into BAD(ID) values (:Val_ID)}"
                                " params={4 rows: Val_ID} msg=violation of PRIMARY KEY constraint"),
              -1);
}

TEST_F(QueryTest, AQueryThatWasNotOpenedRefusesToMove) {
    TUniversalQuery q;
    EXPECT_TRUE(q.QueryEof());
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 0u);
    EXPECT_THROW(q.First(), QueryUsageError);
    EXPECT_THROW(q.Next(), QueryUsageError);
    EXPECT_THROW(q.Fields(0), QueryUsageError);
    EXPECT_THROW(q.FetchNextBlock(), QueryUsageError);
    // A query bound to nothing fails with a usage error, unlike a bound name with no connection
    // behind it.
    EXPECT_THROW(q.OpenQuery(), QueryUsageError);  // bound to nothing
    try {
        q.First();
    } catch (const QueryUsageError& e) {
        // The usage error's text says that the result set is closed.
        EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
    }
    // An empty result: open, at its end at once, no current row to read.
    Connect("DBS", "DB_TYPE=2");
    Script("from EMPTY", Numbers(0));
    q.BindConnection("DBS");
    q.SetSQL("select * from EMPTY");
    q.OpenQuery();
    // An empty result is open and at its end at once, yet its columns are described.
    EXPECT_TRUE(q.QueryEof());
    EXPECT_EQ(q.FieldCount(), 2u);
    EXPECT_EQ(q.Fields(1).Name(), "NAME");
    // With no current row, reading a value fails as a database error.
    EXPECT_THROW(q.Fields(0).AsInteger(), db::DbError);
}

TEST_F(QueryTest, InstanceNumbersAndTotalsAtShutDown) {
    Connect("DBS", "DB_TYPE=2");
    Script("from T", Numbers(1));
    // The counter is shared by every tracked object in the process, so the new query's number is
    // read relative to it.
    const std::uint32_t trackersBefore = TInnerObjectBase::InstancesCreated();
    std::int32_t firstId = 0;
    {
        TUniversalQuery q;
        firstId = q.InstanceId();
        q.BindConnection("DBS");
        q.SetSQL("select * from T");
        // Five opens but only three closes (i = 0, 1, 2), followed by two executions.
        for (int i = 0; i < 5; ++i) {
            q.OpenQuery();
            if (i < 3) q.CloseQuery();
        }
        q.ExecQuery();
        q.ExecQuery();
    }
    // The first query of a process gets number 1 (each test runs in its own
    // process under ctest); otherwise the next number.
    EXPECT_EQ(firstId, static_cast<std::int32_t>(trackersBefore + 1));
    if (trackersBefore == 0) {
        EXPECT_EQ(firstId, 1);
    }

    const std::string id = std::to_string(firstId);
    const auto inst = Records(instLog_);
    ASSERT_GE(inst.size(), 3u);
    // Record 0 is the start banner; the constructor line at level 2 and the destructor line follow
    // it.
    EXPECT_EQ(inst[1].Text, "!CTOR TUniversalQuery id=" + id);
    EXPECT_EQ(inst[1].Level, 2);
    EXPECT_EQ(inst[2].Text, "!DTOR TUniversalQuery id=" + id);

    const QueryTotals t = TUniversalQuery::Totals();
    const std::uint32_t created = TInnerObjectBase::InstancesCreated();
    const std::uint32_t destroyed = TInnerObjectBase::InstancesDestroyed();
    // Stopping writes two totals lines at level 1 to the SQL log, each count padded to five
    // places, ahead of the stop banner.
    Loggers::Stop();
    char line1[96], line2[96];
    std::snprintf(line1, sizeof line1, "total : exec %5u open %5u close %5u", t.Execs, t.Opens, t.Closes);
    std::snprintf(line2, sizeof line2, "total : ctor %5u dtor %5u error %5u", t.Created, t.Destroyed, t.Errors);
    const auto sql = Records(sqlLog_);
    ASSERT_GE(sql.size(), 3u);
    EXPECT_EQ(sql[sql.size() - 3].Text, line1);
    EXPECT_EQ(sql[sql.size() - 3].Level, 1);
    EXPECT_EQ(sql[sql.size() - 2].Text, line2);
    EXPECT_EQ(sql.back().Text, "---------- Стоп [" + Path(sqlLog_) + "]");
    // The exact text is checked only when no other query in the process has changed the totals.
    if (t.Execs == 2 && t.Opens == 5 && t.Closes == 3) {
        EXPECT_EQ(sql[sql.size() - 3].Text, "total : exec     2 open     5 close     3");
    }
    const auto instAfter = Records(instLog_);
    // The instance log's totals line comes just before its stop banner.
    EXPECT_EQ(instAfter[instAfter.size() - 2].Text,
              "total ctor=" + std::to_string(created) + " dtor=" + std::to_string(destroyed));
    // Restarted so that the Stop in TearDown has running loggers to stop.
    Loggers::Start();  // TearDown stops again
}
