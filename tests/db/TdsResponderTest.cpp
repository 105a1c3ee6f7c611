// The MS SQL client path below our driver, end to end: unixODBC and FreeTDS's
// ODBC driver against the run's TDS test responder (CTest fixture
// "tdsserver", tests/db/tds). The calls are the raw ODBC calls the driver
// makes: a connection string with a login timeout, prepared statements with
// column-wise parameter arrays and per-row statuses, wide text, long binary
// values and block fetches.

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OdbcContext.h"
#include "platform/CodePage.h"

namespace {

// These are the host, port and login of the responder, as published by the fixture.
struct TdsServer {
    std::string Host, Port, User, Password;
};

// Without the fixture's environment this returns nullopt, and SetUp then skips the test.
std::optional<TdsServer> TestTdsServer() {
    const auto env = trovix::test::ReadServerEnv("tdsserver");
    if (!env) return std::nullopt;
    return TdsServer{env->at("TROVIX_TDS_HOST"), env->at("TROVIX_TDS_PORT"), env->at("TROVIX_TDS_USER"),
                     env->at("TROVIX_TDS_PASSWORD")};
}

// One diagnostic record: SQLSTATE, native error number and message text.
struct Diag {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Text;
};

// Records are numbered from 1, and the loop stops at the first number SQLGetDiagRec cannot return.
// state holds the five-character SQLSTATE plus its terminator. Longer messages are cut to fit
// text.
std::vector<Diag> Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<Diag> out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len))) break;
        out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
    }
    return out;
}

// Each record is formatted as "[SQLSTATE/native] text" on a line of its own, to be shown when a
// check fails.
std::string DiagText(SQLSMALLINT type, SQLHANDLE h) {
    std::string s;
    for (const auto& d : Diagnostics(type, h))
        s += "[" + d.State + "/" + std::to_string(d.Native) + "] " + d.Text + "\n";
    return s;
}

// Any record may match; the position of the record doesn't matter.
bool HasNative(SQLSMALLINT type, SQLHANDLE h, SQLINTEGER native) {
    for (const auto& d : Diagnostics(type, h))
        if (d.Native == native) return true;
    return false;
}

// It uses ASSERT_TRUE, so a failure returns from the enclosing function, which must return void.
// The call text and the handle's diagnostics are printed with the failure.
#define ODBC_OK(call, type, h) ASSERT_TRUE(SQL_SUCCEEDED(call)) << #call << "\n" << DiagText(type, h)

using trovix::ToUtf16;

// One environment and connection to a database of the test's own.
class TdsResponderTest : public ::testing::Test {
protected:
    // A skip in SetUp also skips the test body. TearDown still runs, which is why it checks each
    // handle before freeing it.
    void SetUp() override {
        auto s = TestTdsServer();
        if (!s) GTEST_SKIP() << "no TDS responder for this run: run these tests through ctest, whose fixture "
                                "tdsserver starts one (tests/db/tds/tdsserver.sh)";
        server_ = *s;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
        // ODBC needs the version attribute on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // The process id plus a counter gives each test in each process its own database name, so
        // tests running side by side don't see each other's tables.
        static std::atomic<int> serial{0};
        database_ = "db" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        SQLRETURN rc = Connect(dbc_, server_.User, server_.Password);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_DBC, dbc_);
    }

    // Handles are freed children first: statements, then the connection after disconnecting it,
    // then the environment.
    void TearDown() override {
        for (SQLHSTMT st : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    // Braces around PWD keep a ';' inside the password from ending the attribute.
    // ClientCharset=UTF-8 makes narrow text travel as UTF-8, which the Cyrillic test relies on.
    std::string ConnectionString(const std::string& user, const std::string& password) const {
        return std::string("Driver=") + TROVIX_TDSODBC_DRIVER + ";Server=" + server_.Host + "," + server_.Port +
               ";UID=" + user + ";PWD={" + password + "};Database=" + database_ +
               ";TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off";
    }

    // The handle is written to the caller's variable even when the login fails, so the caller can
    // read diagnostics from it and must free it. The login timeout is 5 seconds.
    SQLRETURN Connect(SQLHDBC& dbc, const std::string& user, const std::string& password) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc))) return SQL_ERROR;
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        std::string cs = ConnectionString(user, password);
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out, sizeof out,
                                &outLen, SQL_DRIVER_NOPROMPT);
    }

    // Every handle is kept in stmts_ for TearDown. EXPECT is used here because this function
    // returns a value, which ASSERT cannot do.
    SQLHSTMT Stmt() {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)));
        stmts_.push_back(st);
        return st;
    }

    // SQL_NO_DATA is accepted as well, since ODBC returns it for a searched statement that touches
    // no rows. Closing the cursor lets later calls on the connection proceed.
    void Exec(const std::string& sql) {
        SQLHSTMT st = Stmt();
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << "\n" << DiagText(SQL_HANDLE_STMT, st);
        SQLCloseCursor(st);
    }

    // The result stays -1 when the query or the fetch fails.
    std::int64_t Count(const std::string& table) {
        SQLHSTMT st = Stmt();
        std::string sql = "SELECT COUNT(*) FROM " + table;
        std::int64_t n = -1;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
            << DiagText(SQL_HANDLE_STMT, st);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SBIGINT, &n, 0, &ind)));
        SQLCloseCursor(st);
        return n;
    }

    // The whole value of a column through SQLGetData, read in pieces as the
    // driver reads long values; nullopt for NULL.
    static std::optional<std::vector<unsigned char>> GetLong(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT cType) {
        std::vector<unsigned char> out;
        unsigned char buf[7000];
        // term is the terminator the driver writes after each piece: 2 bytes for wide text, 1 for
        // narrow text, none for binary.
        const std::size_t term = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(st, col, cType, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, st);
            if (!SQL_SUCCEEDED(rc)) break;
            // A NULL value is reported on the first call, before anything has been collected.
            if (ind == SQL_NULL_DATA) return std::nullopt;
            // When the indicator is SQL_NO_TOTAL or does not fit, the piece filled the buffer
            // except for the terminator, for example 7000 - 2 = 6998 bytes for wide text.
            // Otherwise the indicator is the length still left, and all of it arrived in this
            // piece.
            std::size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf - term))
                                  ? sizeof buf - term
                                  : static_cast<std::size_t>(ind);
            // Rounds down to whole code units, so a UTF-16 unit is never split across pieces.
            got -= got % (term ? term : 1);
            out.insert(out.end(), buf, buf + got);
            // SQL_SUCCESS marks the last piece. SQL_SUCCESS_WITH_INFO means the value was
            // truncated and more pieces follow.
            if (rc == SQL_SUCCESS) break;
        }
        return out;
    }

    TdsServer server_;
    std::string database_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    std::vector<SQLHSTMT> stmts_;
};

TEST_F(TdsResponderTest, LoginIsCheckedAgainstTheRunsAccount) {
    struct Case {
        const char* Name;
        std::string User, Password;
    };
    // Every case must be refused. The last two vary one field of the right login.
    const Case cases[] = {
        {"wrong password", server_.User, server_.Password + "x"},
        {"unknown user", "sa", server_.Password},
        {"empty password", server_.User, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SQLHDBC dbc = SQL_NULL_HDBC;
        // After a refused login, the handle still holds the diagnostics read below, and it is
        // freed afterwards.
        SQLRETURN rc = Connect(dbc, c.User, c.Password);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_TRUE(HasNative(SQL_HANDLE_DBC, dbc, 18456)) << DiagText(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    // The connection made with the right login works.
    Exec("CREATE TABLE T_LOGIN (ID int)");
    EXPECT_EQ(Count("T_LOGIN"), 0);
}


// Prepared, FreeTDS sends sp_prepare and then one sp_execute per row, all in
// one request; direct, one sp_executesql per row.
class ParameterArray : public TdsResponderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ParameterArray, NamesTheRowThatBreaksThePrimaryKey) {
    const bool prepared = GetParam();
    // The existing row with ID 3 makes the third row of the array collide.
    Exec("CREATE TABLE T_ARR (ID int NOT NULL PRIMARY KEY, NAME nvarchar(40), AMOUNT decimal(18,4))");
    Exec("INSERT INTO T_ARR (ID, NAME) VALUES (3, N'taken')");
    const auto insert = (SQLCHAR*)"INSERT INTO T_ARR (ID, NAME, AMOUNT) VALUES (?, ?, ?)";

    constexpr SQLULEN kRows = 5;
    SQLINTEGER ids[kRows] = {1, 2, 3, 4, 5};
    SQLLEN idInd[kRows] = {0, 0, 0, 0, 0};
    // Each name is given with its byte length in nameInd, so no terminator is needed in its 8-unit
    // slot.
    SQLWCHAR names[kRows][8] = {};
    SQLLEN nameInd[kRows];
    SQLCHAR amounts[kRows][16] = {};
    SQLLEN amountInd[kRows];
    for (SQLULEN i = 0; i < kRows; ++i) {
        const std::u16string n = ToUtf16("r" + std::to_string(i + 1));
        std::memcpy(names[i], n.data(), n.size() * 2);
        nameInd[i] = static_cast<SQLLEN>(n.size() * 2);
        // For i = 0..4 the amounts are "0.25", "100.25", "200.25", "300.25" and "400.25", passed
        // as null-terminated text.
        std::snprintf(reinterpret_cast<char*>(amounts[i]), sizeof amounts[i], "%d.25", static_cast<int>(i) * 100);
        amountInd[i] = SQL_NTS;
    }
    // The second row's name and the fifth row's amount are NULL.
    nameInd[1] = SQL_NULL_DATA;
    amountInd[4] = SQL_NULL_DATA;
    SQLUSMALLINT status[kRows];
    // 0xEE bytes give each status a value that no SQL_PARAM_ constant has, so an entry the driver
    // never wrote cannot pass as one.
    std::memset(status, 0xEE, sizeof status);
    SQLULEN processed = 0;

    SQLHSTMT st = Stmt();
    if (prepared) {
        ODBC_OK(SQLPrepare(st, insert, SQL_NTS), SQL_HANDLE_STMT, st);
    }
    // The array attributes are set before binding and before execution: column-wise binding, five
    // parameter sets, and where to report each row's status and how many rows were processed.
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kRows, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd),
            SQL_HANDLE_STMT, st);
    // In column-wise binding, BufferLength is the stride between elements: sizeof names[0] is 16
    // bytes.
    ODBC_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, names, sizeof names[0],
                             nameInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, amounts, sizeof amounts[0],
                             amountInd),
            SQL_HANDLE_STMT, st);

    // The batch fails as a whole, or succeeds with info, depending on the path. Either way the
    // per-row statuses below tell which row broke.
    const SQLRETURN rc = prepared ? SQLExecute(st) : SQLExecDirect(st, insert, SQL_NTS);
    EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
    EXPECT_TRUE(HasNative(SQL_HANDLE_STMT, st, 2627)) << DiagText(SQL_HANDLE_STMT, st);
    // All five rows are processed; the error on the third does not stop the rest.
    EXPECT_EQ(processed, kRows);
    for (SQLULEN i = 0; i < kRows; ++i) {
        SCOPED_TRACE(i);
        // Index 2 is ID 3, the duplicate.
        if (i == 2)
            EXPECT_EQ(status[i], SQL_PARAM_ERROR);
        else
            EXPECT_TRUE(status[i] == SQL_PARAM_SUCCESS || status[i] == SQL_PARAM_SUCCESS_WITH_INFO) << status[i];
    }
    SQLFreeStmt(st, SQL_CLOSE);

    // The other rows went in with their values; the failing one left the
    // row that was there alone.
    SQLHSTMT q = Stmt();
    ODBC_OK(SQLExecDirect(q, (SQLCHAR*)"SELECT ID, NAME, AMOUNT FROM T_ARR ORDER BY ID", SQL_NTS), SQL_HANDLE_STMT, q);
    // ID 1 reads "0.2500" because the column has scale 4. ID 3 keeps 'taken' and a NULL amount
    // from the earlier insert. ID 5's amount was bound as NULL.
    const char* want[][3] = {{"1", "r1", "0.2500"},     {"2", nullptr, "100.2500"}, {"3", "taken", nullptr},
                             {"4", "r4", "300.2500"}, {"5", "r5", nullptr}};
    for (const auto& w : want) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q))) << DiagText(SQL_HANDLE_STMT, q);
        for (SQLUSMALLINT c = 0; c < 3; ++c) {
            char buf[64];
            SQLLEN ind = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(q, c + 1, SQL_C_CHAR, buf, sizeof buf, &ind)));
            if (w[c] == nullptr)
                EXPECT_EQ(ind, SQL_NULL_DATA) << w[0] << "/" << c;
            else
                EXPECT_STREQ(buf, w[c]);
        }
    }
    EXPECT_EQ(SQLFetch(q), SQL_NO_DATA);
}

// Bool() gives false and true, named Direct and Prepared.
INSTANTIATE_TEST_SUITE_P(TdsResponder, ParameterArray, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Prepared" : "Direct"; });

TEST_F(TdsResponderTest, CyrillicTextTravelsAsUtf16AndAsUtf8) {
    Exec("CREATE TABLE T_TXT (ID int NOT NULL PRIMARY KEY, SHORT_T nvarchar(100), LONG_T nvarchar(max))");
    const std::string shortText = "Пропуск №42 — Ёлкин Щ.Ю.";
    std::string longText;
    while (longText.size() < 30000) longText += "Журнал событий доступа; ";
    const std::u16string s16 = ToUtf16(shortText), l16 = ToUtf16(longText);

    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO T_TXT (ID, SHORT_T, LONG_T) VALUES (?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, st);
    SQLINTEGER id = 1;
    // Indicators for wide text count bytes: two per UTF-16 unit.
    SQLLEN sInd = static_cast<SQLLEN>(s16.size() * 2), lInd = static_cast<SQLLEN>(l16.size() * 2), idInd = 0;
    ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0, (SQLPOINTER)s16.data(), sInd,
                             &sInd),
            SQL_HANDLE_STMT, st);
    // For the long column, the column size is given in characters, which is the UTF-16 unit count.
    ODBC_OK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, l16.size(), 0,
                             (SQLPOINTER)l16.data(), lInd, &lInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLExecute(st), SQL_HANDLE_STMT, st);
    // A literal in the statement text arrives the same way.
    Exec("INSERT INTO T_TXT (ID, SHORT_T) VALUES (2, N'" + shortText + "')");

    SQLHSTMT q = Stmt();
    ODBC_OK(SQLExecDirect(q, (SQLCHAR*)"SELECT SHORT_T, LONG_T FROM T_TXT ORDER BY ID", SQL_NTS), SQL_HANDLE_STMT, q);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q)));
    auto s = GetLong(q, 1, SQL_C_WCHAR);
    auto l = GetLong(q, 2, SQL_C_WCHAR);
    ASSERT_TRUE(s && l);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s->data()), s->size() / 2), s16);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(l->data()), l->size() / 2), l16);
    // The second row is read as narrow text, which the driver converts to UTF-8; it must equal the
    // original string.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q)));
    auto s8 = GetLong(q, 1, SQL_C_CHAR);
    ASSERT_TRUE(s8);
    EXPECT_EQ(std::string(s8->begin(), s8->end()), shortText);
    // Row 2 was inserted without LONG_T, so it reads as NULL.
    EXPECT_FALSE(GetLong(q, 2, SQL_C_CHAR).has_value());
}

TEST_F(TdsResponderTest, BinaryValuesOfEverySizeComeBackWhole) {
    Exec("CREATE TABLE T_BLOB (ID int NOT NULL PRIMARY KEY, B varbinary(max), I image, S varbinary(16))");
    std::vector<unsigned char> mega(1 << 20);
    // The bytes follow a pattern that does not repeat over short spans, so a piece that is dropped
    // or repeated changes the value.
    for (std::size_t i = 0; i < mega.size(); ++i) mega[i] = static_cast<unsigned char>((i * 131 + i / 977) & 0xFF);
    const std::vector<unsigned char> small = {0x00, 0xFF, 0x10, 0x00};
    struct Case {
        const char* Name;
        const std::vector<unsigned char>* Data;  // nullptr: NULL
    };
    const std::vector<unsigned char> empty;
    // Each case's index becomes its ID, so ORDER BY ID returns the rows in the same order for the
    // read loop.
    const Case cases[] = {{"empty", &empty}, {"one megabyte", &mega}, {"null", nullptr}, {"small", &small}};

    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO T_BLOB (ID, B, I, S) VALUES (?, ?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, st);
    for (SQLINTEGER id = 0; id < static_cast<SQLINTEGER>(std::size(cases)); ++id) {
        const auto* d = cases[id].Data;
        SQLLEN idInd = 0;
        SQLLEN ind = d ? static_cast<SQLLEN>(d->size()) : SQL_NULL_DATA;
        // S is varbinary(16), so larger values are sent as NULL to that column, which the read
        // loop expects.
        SQLLEN sInd = d && d->size() <= 16 ? ind : SQL_NULL_DATA;
        // Being static, the buffer outlives the loop and keeps a fixed address across executions.
        static unsigned char none = 0;  // an empty value still needs a buffer
        SQLPOINTER p = d && !d->empty() ? (SQLPOINTER)d->data() : &none;
        // Empty and NULL values are bound with a column size of 1 instead of 0.
        const SQLULEN size = d && !d->empty() ? d->size() : 1;
        const SQLLEN len = d ? static_cast<SQLLEN>(d->size()) : 0;
        // All four parameters are rebound on each pass, because the bound indicators are locals of
        // this pass and their addresses are only read at SQLExecute.
        ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idInd),
                SQL_HANDLE_STMT, st);
        ODBC_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, p, len, &ind),
                SQL_HANDLE_STMT, st);
        ODBC_OK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, p, len, &ind),
                SQL_HANDLE_STMT, st);
        ODBC_OK(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 16, 0, p, len, &sInd),
                SQL_HANDLE_STMT, st);
        ODBC_OK(SQLExecute(st), SQL_HANDLE_STMT, st);
    }

    SQLHSTMT q = Stmt();
    ODBC_OK(SQLExecDirect(q, (SQLCHAR*)"SELECT ID, B, I, S FROM T_BLOB ORDER BY ID", SQL_NTS), SQL_HANDLE_STMT, q);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q))) << DiagText(SQL_HANDLE_STMT, q);
        for (SQLUSMALLINT col = 2; col <= 4; ++col) {
            SCOPED_TRACE(col);
            auto got = GetLong(q, col, SQL_C_BINARY);
            // NULL cases read nullopt in every column, and the megabyte case reads nullopt in S.
            if (!c.Data || (col == 4 && c.Data->size() > 16))
                EXPECT_FALSE(got.has_value());
            else
                EXPECT_TRUE(got && *got == *c.Data) << (got ? got->size() : 0);
        }
    }
    EXPECT_EQ(SQLFetch(q), SQL_NO_DATA);
}

TEST_F(TdsResponderTest, BlockFetchFillsColumnArraysOfEveryType) {
    Exec("CREATE TABLE T_FETCH (ID int NOT NULL PRIMARY KEY, BIG bigint, FLAG bit, AMOUNT decimal(12,2), "
         "RATIO float, AT datetime, AT2 datetime2(7), CODE varchar(20))");
    constexpr int kRows = 25;
    std::string sql = "INSERT INTO T_FETCH VALUES ";
    for (int i = 0; i < kRows; ++i) {
        // Rows 6, 13 and 20 have NULL in BIG, AMOUNT and CODE.
        const bool nulls = i % 7 == 6;
        // BIG is beyond the 32-bit range and alternates sign: i = 0 gives 5000000000, and i = 1
        // gives -4999999999.
        sql += (i ? ", (" : "(") + std::to_string(i) + ", " +
               (nulls ? "NULL" : std::to_string(5000000000LL * (i % 2 ? -1 : 1) + i)) + ", " + (i % 2 ? "1" : "0") +
               ", " + (nulls ? "NULL" : std::to_string(i) + ".5") + ", " + std::to_string(i) + ".25, '2024-02-" +
               std::to_string(i + 1) + " 13:14:15.123', '1899-12-31 23:59:59.1234567', " +
               (nulls ? "NULL" : "'code " + std::to_string(i) + "'") + ")";
    }
    Exec(sql);

    // A block of 10 over 25 rows gives fetches of 10, 10 and 5.
    constexpr SQLULEN kBlock = 10;
    SQLINTEGER id[kBlock];
    SQLBIGINT big[kBlock];
    unsigned char flag[kBlock];
    SQLCHAR amount[kBlock][24];
    double ratio[kBlock];
    SQL_TIMESTAMP_STRUCT at[kBlock], at2[kBlock];
    SQLCHAR code[kBlock][24];
    // There is one indicator array per column, indexed by row within the block.
    SQLLEN ind[8][kBlock];
    SQLULEN fetched = 0;
    SQLUSMALLINT rowStatus[kBlock];

    SQLHSTMT q = Stmt();
    // Column-wise binding, the block size, the fetched-row count and the row statuses are set
    // before executing.
    ODBC_OK(SQLSetStmtAttr(q, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLSetStmtAttr(q, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kBlock, 0), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLSetStmtAttr(q, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLSetStmtAttr(q, SQL_ATTR_ROW_STATUS_PTR, rowStatus, 0), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLExecDirect(q, (SQLCHAR*)"SELECT * FROM T_FETCH WHERE ID >= 0 ORDER BY ID", SQL_NTS), SQL_HANDLE_STMT, q);

    SQLSMALLINT cols = 0;
    ODBC_OK(SQLNumResultCols(q, &cols), SQL_HANDLE_STMT, q);
    ASSERT_EQ(cols, 8);
    struct Described {
        SQLSMALLINT Type;
        SQLULEN Size;
        SQLSMALLINT Scale;
    };
    // FreeTDS names decimal columns SQL_NUMERIC and float ones SQL_DOUBLE of 53 bits.
    const Described described[] = {{SQL_INTEGER, 10, 0},   {SQL_BIGINT, 19, 0},        {SQL_BIT, 1, 0},
                                   {SQL_NUMERIC, 12, 2},   {SQL_DOUBLE, 53, 0},        {SQL_TYPE_TIMESTAMP, 23, 3},
                                   {SQL_TYPE_TIMESTAMP, 27, 7}, {SQL_VARCHAR, 20, 0}};
    for (SQLUSMALLINT c = 1; c <= 8; ++c) {
        SCOPED_TRACE(c);
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        ODBC_OK(SQLDescribeCol(q, c, name, sizeof name, &nameLen, &type, &size, &scale, &nullable), SQL_HANDLE_STMT, q);
        EXPECT_EQ(type, described[c - 1].Type);
        EXPECT_EQ(size, described[c - 1].Size);
        EXPECT_EQ(scale, described[c - 1].Scale);
        // Only ID is declared NOT NULL.
        EXPECT_EQ(nullable, c == 1 ? SQL_NO_NULLS : SQL_NULLABLE);
    }

    ODBC_OK(SQLBindCol(q, 1, SQL_C_SLONG, id, 0, ind[0]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 2, SQL_C_SBIGINT, big, 0, ind[1]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 3, SQL_C_BIT, flag, 0, ind[2]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 4, SQL_C_CHAR, amount, sizeof amount[0], ind[3]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 5, SQL_C_DOUBLE, ratio, 0, ind[4]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 6, SQL_C_TYPE_TIMESTAMP, at, sizeof at[0], ind[5]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 7, SQL_C_TYPE_TIMESTAMP, at2, sizeof at2[0], ind[6]), SQL_HANDLE_STMT, q);
    ODBC_OK(SQLBindCol(q, 8, SQL_C_CHAR, code, sizeof code[0], ind[7]), SQL_HANDLE_STMT, q);

    int seen = 0;
    std::vector<SQLULEN> blocks;
    // The loop fetches until SQL_NO_DATA, and fetched is refreshed by each call.
    for (SQLRETURN rc; (rc = SQLFetch(q)) != SQL_NO_DATA;) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, q);
        blocks.push_back(fetched);
        // seen runs across blocks, so i is the row's number in the whole result and matches the
        // generator above.
        for (SQLULEN r = 0; r < fetched; ++r, ++seen) {
            SCOPED_TRACE(seen);
            const int i = seen;
            const bool nulls = i % 7 == 6;
            EXPECT_EQ(rowStatus[r], SQL_ROW_SUCCESS);
            EXPECT_EQ(id[r], i);
            if (nulls) {
                EXPECT_EQ(ind[1][r], SQL_NULL_DATA);
                EXPECT_EQ(ind[3][r], SQL_NULL_DATA);
                EXPECT_EQ(ind[7][r], SQL_NULL_DATA);
            } else {
                EXPECT_EQ(big[r], 5000000000LL * (i % 2 ? -1 : 1) + i);
                // decimal(12,2) turns the inserted "i.5" into "i.50".
                EXPECT_STREQ(reinterpret_cast<char*>(amount[r]), (std::to_string(i) + ".50").c_str());
                EXPECT_STREQ(reinterpret_cast<char*>(code[r]), ("code " + std::to_string(i)).c_str());
            }
            EXPECT_EQ(flag[r], i % 2);
            EXPECT_DOUBLE_EQ(ratio[r], i + 0.25);
            EXPECT_EQ(at[r].year, 2024);
            EXPECT_EQ(at[r].month, 2);
            EXPECT_EQ(at[r].day, i + 1);
            EXPECT_EQ(at[r].hour, 13);
            EXPECT_EQ(at[r].second, 15);
            EXPECT_NEAR(at[r].fraction, 123000000, 3500000);  // datetime keeps 1/300 s
            EXPECT_EQ(at2[r].year, 1899);
            EXPECT_EQ(at2[r].day, 31);
            // datetime2(7) keeps every digit: .1234567 s is 123456700 ns.
            EXPECT_EQ(at2[r].fraction, 123456700u);
        }
    }
    EXPECT_EQ(seen, kRows);
    EXPECT_EQ(blocks, (std::vector<SQLULEN>{10, 10, 5}));
}

TEST_F(TdsResponderTest, ManualCommitKeepsOrDropsTheWork) {
    Exec("CREATE TABLE T_TX (ID int NOT NULL PRIMARY KEY)");
    // With autocommit off, each statement joins one open transaction until SQLEndTran ends it.
    ODBC_OK(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC, dbc_);
    Exec("INSERT INTO T_TX VALUES (1)");
    ODBC_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_);
    // Row 1 was rolled back. The count itself runs inside the next transaction, which the commit
    // below ends along with row 2.
    EXPECT_EQ(Count("T_TX"), 0);
    Exec("INSERT INTO T_TX VALUES (2)");
    ODBC_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_);
    Exec("INSERT INTO T_TX VALUES (3)");
    ODBC_OK(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_);
    // Turning autocommit back on leaves only the committed row 2 visible.
    ODBC_OK(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_HANDLE_DBC, dbc_);
    SQLHSTMT q = Stmt();
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    ODBC_OK(SQLExecDirect(q, (SQLCHAR*)"SELECT ID FROM T_TX", SQL_NTS), SQL_HANDLE_STMT, q);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(q, 1, SQL_C_SLONG, &id, 0, &ind)));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(SQLFetch(q), SQL_NO_DATA);
}

TEST_F(TdsResponderTest, StatementsItCannotRunFailWithTheServersNumbers) {
    struct Case {
        const char* Sql;
        SQLINTEGER Native;
    };
    // Each statement is paired with the native number the responder must report for it. The last
    // three rely on T_ERR, which is created before the loop with ID NOT NULL.
    const Case cases[] = {
        {"SELECT * FROM NO_SUCH_TABLE", 208},
        {"SELECT NO_SUCH_COLUMN FROM T_ERR", 207},
        {"SELEC 1 FROM T_ERR", 102},
        {"INSERT INTO T_ERR VALUES (NULL)", 515},
        {"CREATE TABLE T_ERR (ID int)", 2714},
    };
    Exec("CREATE TABLE T_ERR (ID int NOT NULL)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        SQLHSTMT st = Stmt();
        EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)c.Sql, SQL_NTS), SQL_ERROR);
        EXPECT_TRUE(HasNative(SQL_HANDLE_STMT, st, c.Native)) << DiagText(SQL_HANDLE_STMT, st);
    }
    // The connection goes on working after the errors.
    EXPECT_EQ(Count("T_ERR"), 0);
}

TEST_F(TdsResponderTest, ParameterisedQueriesAreDescribedAndRerun) {
    Exec("CREATE TABLE T_Q (ID int NOT NULL PRIMARY KEY, NAME nvarchar(20), AT datetime2(7))");
    Exec("INSERT INTO T_Q VALUES (1, N'один', '2020-01-02 03:04:05.1234567'), (2, N'два', NULL), "
         "(3, N'три', '1753-01-01')");

    // Prepared: the columns are known before the first execution, and each
    // execution with new values gives its own rows.
    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"SELECT ID, NAME, AT FROM T_Q WHERE ID >= ? ORDER BY ID DESC", SQL_NTS),
            SQL_HANDLE_STMT, st);
    SQLINTEGER from = 0;
    SQLLEN fromInd = 0;
    ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, &fromInd),
            SQL_HANDLE_STMT, st);
    SQLSMALLINT cols = 0;
    // With a prepared statement, the result columns can be counted before the first execution.
    ODBC_OK(SQLNumResultCols(st, &cols), SQL_HANDLE_STMT, st);
    EXPECT_EQ(cols, 3);
    // f = 2 gives {3, 2}, f = 1 gives {3, 2, 1}, and f = 4 gives no rows. This checks re-execution
    // with both growing and empty results.
    for (SQLINTEGER f : {2, 1, 4}) {
        SCOPED_TRACE(f);
        from = f;
        ODBC_OK(SQLExecute(st), SQL_HANDLE_STMT, st);
        std::vector<SQLINTEGER> ids;
        // The loop fetches until the first call that does not succeed, normally SQL_NO_DATA.
        for (SQLINTEGER id = 0; SQL_SUCCEEDED(SQLFetch(st));) {
            SQLLEN ind = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &ind)));
            ids.push_back(id);
        }
        std::vector<SQLINTEGER> want;
        for (SQLINTEGER id = 3; id >= f; --id) want.push_back(id);
        EXPECT_EQ(ids, want);
        // The cursor must be closed before the statement is executed again.
        SQLCloseCursor(st);
    }

    // Direct, with a text and a time parameter.
    SQLHSTMT d = Stmt();
    const std::u16string name = ToUtf16("два");
    SQLLEN nameInd = static_cast<SQLLEN>(name.size() * 2);
    // The fraction is in nanoseconds, 123456700, matching row 1's AT. The name matches row 2, so
    // the result is {1, 2}.
    SQL_TIMESTAMP_STRUCT at{2020, 1, 2, 3, 4, 5, 123456700};
    SQLLEN atInd = sizeof at;
    ODBC_OK(SQLBindParameter(d, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, (SQLPOINTER)name.data(), nameInd,
                             &nameInd),
            SQL_HANDLE_STMT, d);
    // A column size of 27 and scale 7 match datetime2(7), so all seven fraction digits are
    // compared.
    ODBC_OK(SQLBindParameter(d, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 27, 7, &at, sizeof at,
                             &atInd),
            SQL_HANDLE_STMT, d);
    ODBC_OK(SQLExecDirect(d, (SQLCHAR*)"SELECT ID FROM T_Q WHERE NAME = ? OR AT = ? ORDER BY ID", SQL_NTS),
            SQL_HANDLE_STMT, d);
    std::vector<SQLINTEGER> ids;
    for (SQLINTEGER id = 0; SQL_SUCCEEDED(SQLFetch(d));) {
        SQLLEN ind = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(d, 1, SQL_C_SLONG, &id, 0, &ind)));
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<SQLINTEGER>{1, 2}));
}

TEST_F(TdsResponderTest, CatalogueListsTheTablesOfTheLoginsDatabase) {
    // The tables are created out of order, so the expected {A_TAB, B_TAB} checks that SQLTables
    // sorts by name.
    Exec("CREATE TABLE B_TAB (ID int)");
    Exec("CREATE TABLE A_TAB (ID int)");
    struct Case {
        const char* Pattern;
        const char* Types;
        std::vector<std::string> Want;
    };
    const Case cases[] = {
        {nullptr, "'TABLE'", {"A_TAB", "B_TAB"}},
        {"b%", "'TABLE'", {"B_TAB"}},
        {nullptr, "'VIEW'", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern ? c.Pattern : "(all)") + " " + c.Types);
        SQLHSTMT st = Stmt();
        // A null pattern with length 0 lists every table. The lower-case "b%" still finds B_TAB.
        // The type list is passed as quoted text.
        ODBC_OK(SQLTables(st, nullptr, 0, nullptr, 0, (SQLCHAR*)c.Pattern, c.Pattern ? SQL_NTS : 0, (SQLCHAR*)c.Types,
                          SQL_NTS),
                SQL_HANDLE_STMT, st);
        std::vector<std::string> names;
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            char name[130];
            SQLLEN ind = 0;
            // Column 3 of the SQLTables result is TABLE_NAME.
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 3, SQL_C_CHAR, name, sizeof name, &ind)));
            names.emplace_back(name);
        }
        EXPECT_EQ(names, c.Want);
    }
}

}  // namespace
