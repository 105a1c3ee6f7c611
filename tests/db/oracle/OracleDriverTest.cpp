// The Oracle driver against the stand-in client library (OciStandIn.h): the
// OCI call sequences of log-on, describe, array fetch, array DML with a
// failing row, LOBs and errors, and the error of a machine without a client.
// What a real server makes of the statements is the real-server tier's job
// (OracleServerTest.cpp).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/oracle/OracleConnection.h"
#include "db/drivers/oracle/OracleDriver.h"
#include "db/drivers/oracle/OracleTypes.h"
#include "oracle/OciStandIn.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::db;
using namespace trovix::db::oracle;

namespace {

// Bytes the application side sends and expects back; the session runs in CL8MSWIN1251, so on the
// way to the server they become kCyrillic1251, while the national-text column WIDE hands them back
// unchanged.
const char kCyrillicUtf8[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет"
// The server-side form of kCyrillicUtf8 in this session's CL8MSWIN1251: prepared CHR and CLOB
// cells hold it, and committed rows are compared against it.
const char kCyrillic1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";

bool Has(const std::vector<std::string>& calls, const std::string& line) {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}
// Matches only the start of each line, so a check such as "OCILobRead2" counts calls whatever
// arguments follow.
std::size_t CountPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

class OracleDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Overwrites any inherited value; the client-loading test shows this variable is consulted
        // before the registry and the conf file, so it decides which library is loaded.
        setenv("TROVIX_ORACLE_CLIENT", TROVIX_OCI_STANDIN, 1);
        RegisterOracleDriver();
        // Clears the call log and every prepared result and failure, so nothing from an earlier
        // test leaks into this one.
        ocistandin::Reset();
    }
    void TearDown() override {
        // The connection is destroyed first, while the client variable still names the library it
        // was opened with.
        conn_.reset();
        unsetenv("TROVIX_ORACLE_CLIENT");
    }
    // A valid log-on to an easy-connect name with port 1522 in a forced CP1251 character set;
    // passing an empty authMode leaves the AuthMode key out entirely, which the log-on test
    // expects to behave like "Normal".
    ParamText Params(const std::string& authMode = "Normal") {
        ParamText p;
        p.Set("DB_TYPE", "3");
        p.Set("DriverID", "ORA");
        p.Set("Database", "db1:1522/ORCL");
        p.Set("User_Name", "scott");
        p.Set("Password", "tiger");
        p.Set("CharacterSet", "CL8MSWIN1251");
        if (!authMode.empty()) p.Set("AuthMode", authMode);
        return p;
    }
    // Replaces conn_ before opening, so a failed Open still leaves conn_ holding the unopened
    // connection; the unreachable-server test relies on this to call Connected() after the throw.
    Connection& Open(const ParamText& params) {
        conn_ = std::make_unique<Connection>("oratest");
        conn_->SetParams(params);
        conn_->Open();
        return *conn_;
    }
    Connection& Open() { return Open(Params()); }

    std::unique_ptr<Connection> conn_;
};

// The modes include a lower-case "sysoper", so the expected OCI_SYSOPER shows that mode names are
// matched without regard to case.
TEST_F(OracleDriverTest, LogsOnInEachAuthModeWithTheForcedCharacterSet) {
    const struct {
        const char* AuthMode;
        ub4 Mode;
    } cases[] = {{"", OCI_DEFAULT}, {"Normal", OCI_DEFAULT}, {"SysDBA", OCI_SYSDBA}, {"sysoper", OCI_SYSOPER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AuthMode);
        // Cleared per case so that Calls() holds only this log-on and its close.
        ocistandin::Reset();
        Connection& conn = Open(Params(c.AuthMode));
        EXPECT_TRUE(conn.Connected());
        // Closing before reading the log puts OCISessionEnd and OCIServerDetach into it.
        conn.Close();
        const std::vector<std::string> calls = ocistandin::Calls();
        // Threaded environment in CL8MSWIN1251 (id 171) with national text as AL32UTF8.
        EXPECT_TRUE(Has(calls, "OCIEnvNlsCreate mode=1 charset=171 ncharset=873"));
        EXPECT_TRUE(Has(calls, "OCIServerAttach (DESCRIPTION=(CONNECT_TIMEOUT=15)(TRANSPORT_CONNECT_TIMEOUT=15)"
                               "(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1522))(CONNECT_DATA=(SERVICE_NAME=ORCL)))"));
        EXPECT_TRUE(Has(calls, "OCIAttrSet user=scott"));
        // Only the password's length is recorded: 5 is the length of "tiger".
        EXPECT_TRUE(Has(calls, "OCIAttrSet password length=5"));
        // The statement cache (0x40) is on in every mode.
        EXPECT_TRUE(Has(calls, "OCISessionBegin cred=1 mode=" + std::to_string(c.Mode | 0x40)));
        // The session fixes '.' as the decimal separator, and NUMBER values arrive as decimal
        // text.
        EXPECT_TRUE(Has(calls, "OCIStmtPrepare2 ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'"));
        // Closing ends the session before detaching.
        const auto end = std::find(calls.begin(), calls.end(), "OCISessionEnd");
        ASSERT_NE(end, calls.end());
        // The detach is searched for only after OCISessionEnd, so a detach recorded earlier would
        // not satisfy the check.
        EXPECT_NE(std::find(end, calls.end(), "OCIServerDetach"), calls.end());
    }
}

// Each case spoils one setting of otherwise valid parameters; the error must name the mistake, and
// the empty call log proves that not even the environment was created.
TEST_F(OracleDriverTest, ConfigurationMistakesFailBeforeTheClientIsCalled) {
    const struct {
        const char* Name;
        const char* Value;
        const char* Expected;
    } cases[] = {{"AuthMode", "Admin", "AuthMode \"Admin\""},
                 {"CharacterSet", "ZHS16GBK", "ZHS16GBK"},
                 {"LoginTimeout", "soon", "LoginTimeout"},
                 {"Database", "", "Database is empty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ocistandin::Reset();
        ParamText p = Params();
        // Overrides just one key, so only that value can cause the failure; the Database case sets
        // an empty value rather than removing the key.
        p.Set(c.Name, c.Value);
        try {
            Open(p);
            // Reaching this line means Open returned without throwing.
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ocistandin::Calls().empty());
    }
}

// ConnectString is called directly, with no connection: an easy-connect name gains a descriptor
// carrying the timeout, while a bare service name, a zero timeout or anything that is not a plain
// name is passed through unchanged.
TEST_F(OracleDriverTest, EasyConnectNamesCarryTheTimeoutOtherNamesGoUnchanged) {
    const struct {
        const char* Database;
        int Timeout;
        const char* Expected;
    } cases[] = {
        {"db1/XE", 7,
         "(DESCRIPTION=(CONNECT_TIMEOUT=7)(TRANSPORT_CONNECT_TIMEOUT=7)(ADDRESS=(PROTOCOL=TCP)(HOST=db1)(PORT=1521))"
         "(CONNECT_DATA=(SERVICE_NAME=XE)))"},
        {"//[::1]:1600/svc.example", 5,
         "(DESCRIPTION=(CONNECT_TIMEOUT=5)(TRANSPORT_CONNECT_TIMEOUT=5)(ADDRESS=(PROTOCOL=TCP)(HOST=::1)(PORT=1600))"
         "(CONNECT_DATA=(SERVICE_NAME=svc.example)))"},
        {"PRODDB", 15, "PRODDB"},
        {"db1/XE", 0, "db1/XE"},
        // Anything beyond plain names stays as written: no clause of its own
        // can be slipped into a descriptor built here.
        {"db1/XE)(SERVER=DEDICATED", 15, "db1/XE)(SERVER=DEDICATED"},
        {"(DESCRIPTION=(ADDRESS=(HOST=x)))", 15, "(DESCRIPTION=(ADDRESS=(HOST=x)))"},
    };
    // For example, "db1/XE" with timeout 7 gets the default port 1521; "//[::1]:1600/svc.example"
    // loses the leading slashes and the brackets around the host.
    for (const auto& c : cases) EXPECT_EQ(ConnectString(c.Database, c.Timeout), c.Expected) << c.Database;
}

// Five prepared rows fetched two at a time come back as 2, 2 and 1; the short third array marks
// the end, so the fourth Fetch returns 0 with only three fetch calls recorded.
TEST_F(OracleDriverTest, DescribesAndFetchesInArraysAcrossSeveralCalls) {
    unsigned char date[7] = {120, 124, 3, 15, 11, 31, 46};  // 2024-03-15 10:30:45
    // TOTAL has precision 0 and scale -127, the unconstrained NUMBER, which maps to ftFMTBcd,
    // while AMOUNT with precision 12 and scale 2 maps to ftBCD.
    ocistandin::AddResult(
        "FROM T_ALL",
        {{"ID", SQLT_NUM, 22, 9, 0, 1, false},
         {"NAME", SQLT_CHR, 20},
         {"AMOUNT", SQLT_NUM, 22, 12, 2},
         {"TOTAL", SQLT_NUM, 22, 0, -127},
         {"BORN", SQLT_DAT, 7},
         {"STAMP", SQLT_TIMESTAMP, 11, 0, 6},
         {"PIC", SQLT_BLOB, 4000},
         {"NOTE", SQLT_CLOB, 4000},
         {"TAG", SQLT_BIN, 4},
         {"WIDE", SQLT_CHR, 10, 0, 0, SQLCS_NCHAR}},
        {
            {"1", kCyrillic1251, ".5", "-.25", std::string(reinterpret_cast<char*>(date), 7),
             "2024-03-15 10:30:45.123456700", std::string("\x00\xFF\x10", 3), kCyrillic1251, "\x01\x02",
             kCyrillicUtf8},
            {"2", std::nullopt, "12.5", "1E+25", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             std::nullopt, std::nullopt},
            {"3", "c", "0", "7", std::nullopt, std::nullopt, "", "", std::nullopt, std::nullopt},
            {"4", "d", "0", "7", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {"5", "e", "0", "7", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        });
    // Opened only after AddResult, since the query must find its prepared rows.
    Open();
    auto cur = conn_->OpenCursor("SELECT * FROM T_ALL");
    const std::vector<ColumnDesc>& cols = cur->Columns();
    ASSERT_EQ(cols.size(), 10u);
    const TFieldType expected[] = {ftInteger, ftString,   ftBCD,     ftFMTBcd,  ftDateTime,
                                   ftTimeStamp, ftOraBlob, ftOraClob, ftVarBytes, ftWideString};
    for (std::size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].Type, expected[i]) << cols[i].Name;
    EXPECT_FALSE(cols[0].Nullable);
    // The reported size is the byte size the server described for NAME.
    EXPECT_EQ(cols[1].Size, 20);

    Block b;
    // The block is refilled by each call, so index 0 always refers to the first row of the latest
    // array.
    ASSERT_EQ(cur->Fetch(b, 2), 2u);
    EXPECT_EQ(b.Data[0].Int(0), 1);
    // CHR text arrives in CP1251 and is delivered converted to UTF-8; the NULL in the second row
    // stays NULL.
    EXPECT_EQ(b.Data[1].Bytes(0), kCyrillicUtf8);
    EXPECT_TRUE(b.Data[1].IsNull(1));
    EXPECT_EQ(b.Data[2].Bytes(0), "0.5");
    EXPECT_EQ(b.Data[3].Bytes(0), "-0.25");
    // Row two's TOTAL of "1E+25" is expanded into plain digits.
    EXPECT_EQ(b.Data[3].Bytes(1), "10000000000000000000000000");
    EXPECT_EQ(FormatTicks(b.Data[4].Int(0)), "2024-03-15 10:30:45");
    // The 123456700 nanoseconds are shown as seven fractional digits, with the trailing zeros
    // dropped.
    EXPECT_EQ(FormatTicks(b.Data[5].Int(0)), "2024-03-15 10:30:45.1234567");
    EXPECT_EQ(b.Data[6].Bytes(0), std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(b.Data[7].Bytes(0), kCyrillicUtf8);
    EXPECT_EQ(b.Data[8].Bytes(0), "\x01\x02");
    // WIDE is national text, which the session keeps as AL32UTF8, so its bytes pass through
    // unchanged.
    EXPECT_EQ(b.Data[9].Bytes(0), kCyrillicUtf8);
    ASSERT_EQ(cur->Fetch(b, 2), 2u);
    EXPECT_EQ(b.Data[0].Int(0), 3);
    EXPECT_FALSE(b.Data[6].IsNull(0));
    // Row three's empty BLOB is not NULL: an empty value stays distinct from a missing one.
    EXPECT_EQ(b.Data[6].Bytes(0), "");
    ASSERT_EQ(cur->Fetch(b, 2), 1u);
    EXPECT_EQ(b.Data[0].Int(0), 5);
    EXPECT_EQ(cur->Fetch(b, 2), 0u);
    EXPECT_TRUE(cur->Eof());

    const std::vector<std::string> calls = ocistandin::Calls();
    // The query runs with no rows (iters 0); rows come in arrays of two.
    EXPECT_TRUE(Has(calls, "OCIStmtExecute iters=0 mode=0"));
    EXPECT_EQ(CountPrefix(calls, "OCIStmtFetch2 rows=2"), 3u);
    // ID is defined as an 8-byte integer (dty 3), while the BLOB is defined by its locator (dty
    // 113) instead of by its bytes.
    EXPECT_TRUE(Has(calls, "OCIDefineByPos pos=1 dty=3 width=8"));
    EXPECT_TRUE(Has(calls, "OCIDefineByPos pos=7 dty=113 width=8"));
    // LOBs are read one call per non-empty value.
    EXPECT_EQ(CountPrefix(calls, "OCILobRead2"), 2u);
}

// Without the rule, an unconstrained NUMBER (precision 0, scale -127) is delivered as ftFMTBcd;
// the rule turns it into ftInteger.
TEST_F(OracleDriverTest, TypeMappingRulesChangeTheDeliveredType) {
    ocistandin::AddResult("FROM T_MAP", {{"N", SQLT_NUM, 22, 0, -127}}, {{"42"}});
    Open();
    CursorOptions options;
    options.MapRules.push_back({DataType::dtFmtBCD, -1, -1, -1, -1, DataType::dtInt32});
    auto cur = conn_->OpenCursor("SELECT N FROM T_MAP", {}, options);
    Block b;
    ASSERT_EQ(cur->Fetch(b, 10), 1u);
    EXPECT_EQ(b.Columns[0].Type, ftInteger);
    EXPECT_EQ(b.Data[0].Int(0), 42);
}

class OracleArrayTest : public OracleDriverTest {
protected:
    // IDs 0..n-1 and a name per row.
    ParamList Rows(int n) {
        ParamList p;
        Param& id = p.Add("ID");
        id.SetType(ftInteger);
        // ID switches to Int64 storage before values are appended; NAME keeps the default storage
        // that AppendBytes fills.
        id.Own().Reset(Storage::Int64);
        Param& name = p.Add("NAME");
        name.SetType(ftString);
        for (int i = 0; i < n; ++i) {
            id.Own().AppendInt(i);
            // Row 0 carries non-ASCII text so that every array test also exercises the
            // character-set conversion.
            name.Own().AppendBytes(i == 0 ? std::string(kCyrillicUtf8) : "n" + std::to_string(i));
        }
        return p;
    }
    // Named binds are sent to the server renumbered as :1 and :2.
    static constexpr const char* kInsert = "INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)";
};

// Five rows with an array size of 2 go as 2 + 2 + 1: two batch executions in mode 128
// (OCI_BATCH_ERRORS), then the single remaining row in mode 0, followed by one commit.
TEST_F(OracleArrayTest, ArrayInsertGoesInCallsOfTheArraySizeAndCommits) {
    Open();
    // Cleared after Open so the log holds only the insert's calls.
    ocistandin::Reset();
    conn_->SetArrayDmlSize(2);
    // Execute returns the number of rows it affected.
    EXPECT_EQ(conn_->Execute(kInsert, Rows(5)), 5);
    const std::vector<std::string> calls = ocistandin::Calls();
    EXPECT_TRUE(Has(calls, "OCIStmtPrepare2 INSERT INTO T (ID, NAME) VALUES (:1, :2)"));
    EXPECT_EQ(CountPrefix(calls, "OCIStmtExecute iters=2 mode=128"), 2u);
    EXPECT_EQ(CountPrefix(calls, "OCIStmtExecute iters=1 mode=128"), 0u);
    EXPECT_EQ(CountPrefix(calls, "OCIStmtExecute iters=1 mode=0"), 1u);
    EXPECT_EQ(CountPrefix(calls, "OCITransCommit"), 1u);
    const auto rows = ocistandin::Committed("INSERT INTO T");
    ASSERT_EQ(rows.size(), 5u);
    // Row 0's UTF-8 name reaches the server in CP1251.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"0", kCyrillic1251}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"4", "n4"}));
}

TEST_F(OracleArrayTest, FailingRowIsNamedAndNothingOfTheExecutionStays) {
    // Registered once before the loop and never reset inside it, so the row holding ID 3 fails in
    // both iterations.
    ocistandin::FailRowWhere("INSERT INTO T", 1, "3", 1, "ORA-00001: unique constraint (SCOTT.PK_T) violated");
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "explicit transaction" : "auto-commit");
        Open();
        if (inTransaction) {
            conn_->StartTransaction();
            // A row written earlier in the same transaction lets the test tell a rollback to the
            // savepoint apart from a full rollback.
            conn_->Execute("INSERT INTO T_OTHER (ID) VALUES (:ID)", [] {
                ParamList p;
                p.Add("ID").SetInt(9);
                return p;
            }());
        }
        try {
            // The trailing arguments pick which rows run; the error still reports the failing row
            // by its index in the full arrays, and index 3 holds ID 3.
            conn_->Execute(kInsert, Rows(6), 5, 1);
            ADD_FAILURE() << "executed";
        } catch (const DbError& e) {
            EXPECT_EQ(e.FailedRow(), 3);
            EXPECT_EQ(e.NativeCode(), 1);
            // ORA-00001 falls in the constraint-violation category.
            EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation);
            EXPECT_NE(std::string(e.what()).find("PK_T"), std::string::npos);
        }
        // The "(" keeps the prefix from also matching "INSERT INTO T_OTHER"; rows before the
        // failing one were sent too, yet none of them remain.
        EXPECT_TRUE(ocistandin::Pending("INSERT INTO T (").empty());
        EXPECT_TRUE(ocistandin::Committed("INSERT INTO T (").empty());
        if (inTransaction) {
            // Only this execution is undone: the transaction's earlier row stays.
            EXPECT_EQ(ocistandin::Pending("T_OTHER").size(), 1u);
            EXPECT_TRUE(Has(ocistandin::Calls(), "OCIStmtPrepare2 ROLLBACK TO SAVEPOINT TRVX_ARRAY"));
            // Ends the transaction that is still open before the connection closes.
            conn_->Rollback();
        }
        conn_->Close();
    }
}

// ID 7 sits at index 7 of the ten-row arrays, and that index is what is expected, not the row's
// position in the executed slice or in its array of three.
TEST_F(OracleArrayTest, OffsetRowsAreNamedByTheirIndexInTheArrays) {
    ocistandin::FailRowWhere("INSERT INTO T", 1, "7", 1, "ORA-00001: unique constraint (SCOTT.PK_T) violated");
    Open();
    conn_->SetArrayDmlSize(3);
    try {
        conn_->Execute(kInsert, Rows(10), 6, 2);
        ADD_FAILURE() << "executed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.FailedRow(), 7);
    }
    EXPECT_TRUE(ocistandin::Pending("INSERT INTO T").empty());
}

TEST_F(OracleArrayTest, ValuesTravelInTheirOracleForms) {
    Open();
    ParamList p;
    Param& d = p.Add("D");
    d.SetType(ftDateTime);
    d.Own().Reset(Storage::DateTime);
    Param& ts = p.Add("TS");
    ts.SetType(ftDateTime);
    ts.Own().Reset(Storage::DateTime);
    Param& dec = p.Add("DEC");
    dec.SetType(ftFMTBcd);
    Param& w = p.Add("W");
    w.SetType(ftWideString);
    Param& f = p.Add("F");
    f.SetType(ftFloat);
    f.Own().Reset(Storage::Double);
    // ParseTicks reports failure by its return value, hence the ASSERTs before the ticks are used.
    std::int64_t day = 0;
    ASSERT_TRUE(ParseTicks("2024-03-15 10:30:45", day));
    std::int64_t frac = 0;
    ASSERT_TRUE(ParseTicks("2024-03-15 10:30:45.25", frac));
    d.Own().AppendInt(day);
    // The NULL date must come back as "NULL".
    d.Own().AppendNull();
    // TS holds one whole-second value and one with a fraction; that fraction alone makes the whole
    // column bind as a timestamp.
    ts.Own().AppendInt(day);
    ts.Own().AppendInt(frac);
    dec.Own().AppendBytes("-12345678901234567890.125");
    dec.Own().AppendBytes("0");
    w.Own().AppendBytes(kCyrillicUtf8);
    w.Own().AppendBytes("x");
    f.Own().AppendDouble(0.5);
    f.Own().AppendDouble(-2);
    conn_->Execute("INSERT INTO T_FORMS (D, TS, DEC, W, F) VALUES (:D, :TS, :DEC, :W, :F)", p);
    const std::vector<std::string> calls = ocistandin::Calls();
    // With no fraction anywhere in the column, D binds as the 7-byte DATE (dty 12).
    EXPECT_TRUE(Has(calls, "OCIBindByPos pos=1 dty=12 width=7"));
    // A fraction of a second needs a timestamp.
    EXPECT_TRUE(Has(calls, "OCIBindByPos pos=2 dty=187 width=8"));
    // Width 25 is the length of the longest text, "-12345678901234567890.125": 1 sign, 20 digits,
    // the point and 3 decimals.
    EXPECT_TRUE(Has(calls, "OCIBindByPos pos=3 dty=1 width=25"));
    // The double binds as an 8-byte float (dty 4).
    EXPECT_TRUE(Has(calls, "OCIBindByPos pos=5 dty=4 width=8"));
    const auto rows = ocistandin::Committed("T_FORMS");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2024-03-15 10:30:45", "2024-03-15 10:30:45",
                                                 "-12345678901234567890.125", kCyrillicUtf8, "0.5"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"NULL", "2024-03-15 10:30:45.250000000", "0", "x", "-2"}));
}

// The second value has a character with no CP1251 byte, so that row is refused with index 1, the
// message names the character set, and not even the first row is committed.
TEST_F(OracleArrayTest, TextTheCharacterSetCannotHoldIsRefusedWithItsRow) {
    Open();
    ParamList p;
    Param& n = p.Add("NAME");
    n.SetType(ftString);
    n.Own().AppendBytes("plain");
    n.Own().AppendBytes("\xE2\x82\xAC\xE4\xB8\xAD");  // "€中": no CP1251 byte for 中
    try {
        conn_->Execute("INSERT INTO T (NAME) VALUES (:NAME)", p);
        ADD_FAILURE() << "executed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.FailedRow(), 1);
        EXPECT_NE(std::string(e.what()).find("CL8MSWIN1251"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ocistandin::Committed("INSERT INTO T").empty());
}

// A BLOB over kInlineLobLimit is sent as temporary LOBs, a smaller one inline by length; the text
// is judged by its converted length of 18000 bytes, not its 36000 UTF-8 bytes.
TEST_F(OracleArrayTest, SmallLobsAreBoundByLengthLargeOnesAsTemporaryLobs) {
    Open();
    const std::string small(100, '\x7F');
    std::string large(OracleConnection::kInlineLobLimit + 1000, '\0');
    // Bytes cycling through every value, zero included, let the committed-row comparison catch
    // misordered or truncated chunks.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += kCyrillicUtf8;  // 36000 bytes in UTF-8, 18000 in CP1251
    std::string text1251;
    for (int i = 0; i < 3000; ++i) text1251 += kCyrillic1251;

    const struct {
        const std::string* Blob;
        const char* BlobDty;
        bool Temporary;
    } cases[] = {{&small, "24", false}, {&large, "113", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BlobDty);
        // Cleared per case so the LOB counts cover one execution only.
        ocistandin::Reset();
        ParamList p;
        Param& pic = p.Add("PIC");
        pic.SetType(ftBlob);
        pic.Own().Reset(Storage::Bytes);
        pic.Own().AppendBytes(*c.Blob);
        pic.Own().AppendNull();
        Param& note = p.Add("NOTE");
        note.SetType(ftMemo);
        note.Own().AppendBytes(text);
        note.Own().AppendBytes("short");
        conn_->Execute("INSERT INTO T_LOB (PIC, NOTE) VALUES (:PIC, :NOTE)", p);
        const std::vector<std::string> calls = ocistandin::Calls();
        EXPECT_TRUE(Has(calls, std::string("OCIBindByPos pos=1 dty=") + c.BlobDty +
                                   (c.Temporary ? " width=8" : " width=100")));
        // The text fits by length once in CP1251.
        EXPECT_TRUE(Has(calls, "OCIBindByPos pos=2 dty=8 width=18000"));
        // Both rows get a temporary LOB, the NULL row included, but only the non-NULL value is
        // written, and every temporary is freed: 2, 1, 2.
        EXPECT_EQ(CountPrefix(calls, "OCILobCreateTemporary"), c.Temporary ? 2u : 0u);
        EXPECT_EQ(CountPrefix(calls, "OCILobWrite2"), c.Temporary ? 1u : 0u);
        EXPECT_EQ(CountPrefix(calls, "OCILobFreeTemporary"), c.Temporary ? 2u : 0u);
        const auto rows = ocistandin::Committed("T_LOB");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], *c.Blob);
        EXPECT_EQ(rows[0][1], text1251);
        EXPECT_EQ(rows[1], (std::vector<std::string>{"NULL", "short"}));
    }
}

// Each failure is set up after Open and Reset, since Reset would clear it and the log-on calls
// would otherwise fill the log.
TEST_F(OracleDriverTest, ServerErrorsCarryTheirCategory) {
    const struct {
        int Code;
        const char* Message;
        DbErrorCategory Category;
    } cases[] = {
        {3113, "ORA-03113: end-of-file on communication channel", DbErrorCategory::ConnectionLost},
        {1013, "ORA-01013: user requested cancel of current operation", DbErrorCategory::Cancelled},
        {942, "ORA-00942: table or view does not exist", DbErrorCategory::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        Open();
        ocistandin::Reset();
        ocistandin::FailExecute("UPDATE T", c.Code, c.Message);
        try {
            conn_->Execute("UPDATE T SET N = 1");
            ADD_FAILURE() << "executed";
        } catch (const DbError& e) {
            EXPECT_EQ(e.Category(), c.Category);
            EXPECT_EQ(e.NativeCode(), c.Code);
            // The server's message is passed on unchanged.
            EXPECT_STREQ(e.what(), c.Message);
        }
        const std::vector<std::string> calls = ocistandin::Calls();
        // A cancelled call resets the protocol; a lost link is not rolled back.
        EXPECT_EQ(Has(calls, "OCIReset"), c.Category == DbErrorCategory::Cancelled);
        // ORA-00942 is rolled back but not reset.
        EXPECT_EQ(Has(calls, "OCITransRollback"), c.Category != DbErrorCategory::ConnectionLost);
        conn_->Close();
    }
    // These codes are classified without any call.
    EXPECT_EQ(CategoryOfOraCode(12541), DbErrorCategory::ConnectionLost);
    EXPECT_EQ(CategoryOfOraCode(12170), DbErrorCategory::ConnectionLost);
    EXPECT_EQ(CategoryOfOraCode(3135), DbErrorCategory::ConnectionLost);
    EXPECT_EQ(CategoryOfOraCode(2291), DbErrorCategory::ConstraintViolation);
}

// The attach fails, so no session is begun and nothing is ended or detached.
TEST_F(OracleDriverTest, UnreachableServerFailsToOpenWithTheListenersError) {
    ocistandin::FailAttach(12541, "ORA-12541: TNS:no listener");
    try {
        Open();
        ADD_FAILURE() << "opened";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost);
        EXPECT_STREQ(e.what(), "ORA-12541: TNS:no listener");
    }
    // conn_ was assigned before Open threw, so it can still be asked.
    EXPECT_FALSE(conn_->Connected());
    const std::vector<std::string> calls = ocistandin::Calls();
    EXPECT_EQ(CountPrefix(calls, "OCISessionBegin"), 0u);
    // Nothing that was not begun or attached is ended.
    EXPECT_EQ(CountPrefix(calls, "OCISessionEnd"), 0u);
    EXPECT_EQ(CountPrefix(calls, "OCIServerDetach"), 0u);
}

TEST_F(OracleDriverTest, CancelFromAnotherThreadStopsTheRunningStatement) {
    Open();
    conn_->Cancel();  // nothing running: nothing happens
    // Only the next execution containing this text blocks, and only OCIBreak lets it go.
    ocistandin::BlockExecute("DELETE FROM EVENTTAB");
    std::atomic<bool> done{false};
    std::optional<DbErrorCategory> category;
    // category is written by the worker and read only after join, which orders the two accesses.
    std::thread worker([&] {
        try {
            conn_->Execute("DELETE FROM EVENTTAB");
        } catch (const DbError& e) {
            category = e.Category();
        }
        done = true;
    });
    // The stop button may come before the statement reaches the server.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until) {
        conn_->Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    EXPECT_EQ(category, DbErrorCategory::Cancelled);
    const std::vector<std::string> calls = ocistandin::Calls();
    EXPECT_TRUE(Has(calls, "OCIReset"));
    // The connection stays usable.
    EXPECT_NO_THROW(conn_->Execute("DELETE FROM DOORS"));
    EXPECT_TRUE(conn_->Connected());
}

TEST_F(OracleDriverTest, TableNamesComeFromTheUsersOwnOrTheSchemasViews) {
    // The prepared results are matched by table name, so the union over USER_TABLES and USER_VIEWS
    // receives the USER_TABLES rows.
    ocistandin::AddResult("USER_TABLES", {{"NAME", SQLT_CHR, 128}}, {{"CARTAB"}, {"DOORS"}});
    ocistandin::AddResult("ALL_TABLES", {{"NAME", SQLT_CHR, 128}}, {{"EVENTTAB"}});
    Open();
    TableListOptions own;
    own.Synonyms = false;
    EXPECT_EQ(conn_->GetTableNames(own), (std::vector<std::string>{"CARTAB", "DOORS"}));
    TableListOptions schema;
    schema.Views = schema.Synonyms = false;
    schema.Schema = "KVR";
    // Naming a schema switches to ALL_TABLES and leaves SYS and SYSTEM out; 'BIN$%' drops dropped
    // tables still held in the recycle bin.
    EXPECT_EQ(conn_->GetTableNames(schema), (std::vector<std::string>{"EVENTTAB"}));
    const std::vector<std::string> calls = ocistandin::Calls();
    EXPECT_TRUE(Has(calls,
                    "OCIStmtPrepare2 SELECT TABLE_NAME AS NAME FROM USER_TABLES WHERE 1 = 1 AND TABLE_NAME NOT LIKE "
                    "'BIN$%' UNION SELECT VIEW_NAME AS NAME FROM USER_VIEWS WHERE 1 = 1 AND VIEW_NAME NOT LIKE "
                    "'BIN$%' ORDER BY 1"));
    // The schema travels as a bound value, never inside the text.
    EXPECT_TRUE(Has(calls,
                    "OCIStmtPrepare2 SELECT TABLE_NAME AS NAME FROM ALL_TABLES WHERE 1 = 1 AND OWNER = :1 AND "
                    "TABLE_NAME NOT LIKE 'BIN$%' AND OWNER NOT IN ('SYS', 'SYSTEM') ORDER BY 1"));
}

// Zero or small rows get the full cap, a 1 MiB row gets 16, and a row of 2^40 bytes still gets 1,
// never 0.
TEST_F(OracleDriverTest, ArrayRowsShrinkWithTheBytesOfARow) {
    Open();
    EXPECT_EQ(conn_->MaxArrayRows(0), kMaxArrayRows);
    EXPECT_EQ(conn_->MaxArrayRows(100), kMaxArrayRows);
    EXPECT_EQ(conn_->MaxArrayRows(1u << 20), 16u);
    EXPECT_EQ(conn_->MaxArrayRows(std::size_t{1} << 40), 1u);
}

// A plain TEST without the fixture, so nothing sets the client variable or registers the driver
// except this body.
TEST(OracleClientLoading, NoClientGivesOneErrorNamingWhereItLookedAndWhatToInstall) {
    RegisterOracleDriver();
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("empty"));
    // The setting lives in the program folder's trovix.conf.
    test::WriteFile(dir.File("trovix.conf"), "OracleClientLib=" + dir.File("empty") + "/libclntsh.so.19.1\n");
    setenv("TROVIX_HOME", dir.Path().c_str(), 1);
    setenv("TROVIX_REGISTRY", dir.File("registry.reg").c_str(), 1);
    // The environment variable first, then the registry value, then the file.
    const struct {
        bool Env;
        bool Registry;
        std::string Place;
        const char* Source;
    } cases[] = {
        {true, true, "the folder " + dir.File("empty"), "the environment variable TROVIX_ORACLE_CLIENT"},
        {false, true, "the folder " + dir.File("empty") + "/", "the setting OracleClientLib"},
        {false, false, "the file " + dir.File("empty") + "/libclntsh.so.19.1", "the setting OracleClientLib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Place);
        if (c.Env)
            setenv("TROVIX_ORACLE_CLIENT", dir.File("empty").c_str(), 1);
        else
            unsetenv("TROVIX_ORACLE_CLIENT");
        // Removed each case so the registry value from an earlier case cannot remain; the third
        // case depends on this to reach the conf file.
        std::filesystem::remove(dir.File("registry.reg"));
        if (c.Registry)
            RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\CONFIG", true)
                ->WriteString("OracleClientLib", dir.File("empty") + "/");
        Connection conn("noclient");
        ParamText p;
        p.Set("DriverID", "ORA");
        p.Set("Database", "db1/XE");
        conn.SetParams(p);
        try {
            conn.Open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("The Oracle client library (libclntsh.so) was not found"), std::string::npos) << m;
            // The message names both where it looked and which setting pointed there.
            EXPECT_NE(m.find(c.Place + " (from " + c.Source + ")"), std::string::npos) << m;
            EXPECT_NE(m.find("Install Oracle Instant Client (the basic package)"), std::string::npos) << m;
            // A location named by the operator is the only one tried.
            EXPECT_EQ(m.find("search path"), std::string::npos) << m;
        }
        EXPECT_FALSE(conn.Connected());
    }
    // Without a fixture TearDown, the environment is cleaned up here.
    unsetenv("TROVIX_ORACLE_CLIENT");
    unsetenv("TROVIX_HOME");
    unsetenv("TROVIX_REGISTRY");
}

// A leading dot gains a 0 and an exponent is written out: "1.5E-3" becomes "0.0015", and
// "-1.25E+2" becomes "-125".
TEST(OracleTypes, NumberTextsBecomeCanonicalDecimals) {
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"},      {".5", "0.5"},       {"-.25", "-0.25"},    {"1E+25", "10000000000000000000000000"},
        {"1.5E-3", "0.0015"}, {"-1.25E+2", "-125"}, {"0", "0"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CanonicalNumber(in), out) << in;
}

TEST(OracleTypes, DatesRoundTripThroughTheSevenByteForm) {
    // The range's ends and a leap day all survive conversion to seven bytes and back.
    for (const char* text : {"0001-01-01 00:00:00", "1899-12-30 00:00:00", "2024-02-29 23:59:59", "9999-12-31 12:00:00"}) {
        std::int64_t ticks = 0;
        ASSERT_TRUE(ParseTicks(text, ticks));
        unsigned char raw[7];
        TicksToOraDate(ticks, raw);
        EXPECT_EQ(FormatTicks(OraDateToTicks(raw)), text);
    }
    unsigned char raw[7];
    // A point 800000 days before tick zero is refused with a DbError instead of being converted.
    EXPECT_THROW(TicksToOraDate(-kTicksPerDay * 800000, raw), DbError);
}

}  // namespace
