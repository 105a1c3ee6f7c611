// The MS SQL client path below our driver, end to end: unixODBC and FreeTDS's
// ODBC driver against the run's TDS test responder (CTest fixture
// "tdsserver", tests/db/tds). The calls are the raw ODBC calls the driver
// makes: a connection string with a login timeout, prepared statements with
// column-wise parameter arrays and per-row statuses, wide text, long binary
// values and block fetches.

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TdsServer {
    std::string Host, Port, User, Password;
};

std::optional<TdsServer> TestTdsServer() {
    const char* dir = std::getenv("TROVIX_TEST_BINARY_DIR");
    if (!dir) return std::nullopt;
    std::ifstream in(std::string(dir) + "/tdsserver/server.env");
    if (!in) return std::nullopt;
    std::map<std::string, std::string> env;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return TdsServer{env["TROVIX_TDS_HOST"], env["TROVIX_TDS_PORT"], env["TROVIX_TDS_USER"],
                     env["TROVIX_TDS_PASSWORD"]};
}

struct Diag {
    std::string State;
    SQLINTEGER Native = 0;
    std::string Text;
};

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

std::string DiagText(SQLSMALLINT type, SQLHANDLE h) {
    std::string s;
    for (const auto& d : Diagnostics(type, h))
        s += "[" + d.State + "/" + std::to_string(d.Native) + "] " + d.Text + "\n";
    return s;
}

bool HasNative(SQLSMALLINT type, SQLHANDLE h, SQLINTEGER native) {
    for (const auto& d : Diagnostics(type, h))
        if (d.Native == native) return true;
    return false;
}

#define ODBC_OK(call, type, h) ASSERT_TRUE(SQL_SUCCEEDED(call)) << #call << "\n" << DiagText(type, h)

std::u16string U16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// One environment and connection to a database of the test's own.
class TdsResponderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = TestTdsServer();
        if (!s) GTEST_SKIP() << "no TDS responder for this run: run these tests through ctest, whose fixture "
                                "tdsserver starts one (tests/db/tds/tdsserver.sh)";
        server_ = *s;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        static std::atomic<int> serial{0};
        database_ = "db" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        SQLRETURN rc = Connect(dbc_, server_.User, server_.Password);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_DBC, dbc_);
    }

    void TearDown() override {
        for (SQLHSTMT st : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    std::string ConnectionString(const std::string& user, const std::string& password) const {
        return std::string("Driver=") + TROVIX_TDSODBC_DRIVER + ";Server=" + server_.Host + "," + server_.Port +
               ";UID=" + user + ";PWD={" + password + "};Database=" + database_ +
               ";TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off";
    }

    SQLRETURN Connect(SQLHDBC& dbc, const std::string& user, const std::string& password) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc))) return SQL_ERROR;
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
        std::string cs = ConnectionString(user, password);
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out, sizeof out,
                                &outLen, SQL_DRIVER_NOPROMPT);
    }

    SQLHSTMT Stmt() {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)));
        stmts_.push_back(st);
        return st;
    }

    void Exec(const std::string& sql) {
        SQLHSTMT st = Stmt();
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << "\n" << DiagText(SQL_HANDLE_STMT, st);
        SQLCloseCursor(st);
    }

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
        const std::size_t term = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0;
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(st, col, cType, buf, sizeof buf, &ind);
            if (rc == SQL_NO_DATA) break;
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, st);
            if (!SQL_SUCCEEDED(rc)) break;
            if (ind == SQL_NULL_DATA) return std::nullopt;
            std::size_t got = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf - term))
                                  ? sizeof buf - term
                                  : static_cast<std::size_t>(ind);
            got -= got % (term ? term : 1);
            out.insert(out.end(), buf, buf + got);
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
    const Case cases[] = {
        {"wrong password", server_.User, server_.Password + "x"},
        {"unknown user", "sa", server_.Password},
        {"empty password", server_.User, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLRETURN rc = Connect(dbc, c.User, c.Password);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_TRUE(HasNative(SQL_HANDLE_DBC, dbc, 18456)) << DiagText(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    // The connection made with the right login works.
    Exec("CREATE TABLE T_LOGIN (ID int)");
    EXPECT_EQ(Count("T_LOGIN"), 0);
}


TEST_F(TdsResponderTest, ParameterArrayNamesTheRowThatBreaksThePrimaryKey) {
    Exec("CREATE TABLE T_ARR (ID int NOT NULL PRIMARY KEY, NAME nvarchar(40), AMOUNT decimal(18,4))");
    Exec("INSERT INTO T_ARR (ID, NAME) VALUES (3, N'taken')");

    constexpr SQLULEN kRows = 5;
    SQLINTEGER ids[kRows] = {1, 2, 3, 4, 5};
    SQLLEN idInd[kRows] = {0, 0, 0, 0, 0};
    SQLWCHAR names[kRows][8] = {};
    SQLLEN nameInd[kRows];
    SQLCHAR amounts[kRows][16] = {};
    SQLLEN amountInd[kRows];
    for (SQLULEN i = 0; i < kRows; ++i) {
        const std::u16string n = U16("r" + std::to_string(i + 1));
        std::memcpy(names[i], n.data(), n.size() * 2);
        nameInd[i] = static_cast<SQLLEN>(n.size() * 2);
        std::snprintf(reinterpret_cast<char*>(amounts[i]), sizeof amounts[i], "%d.25", static_cast<int>(i) * 100);
        amountInd[i] = SQL_NTS;
    }
    nameInd[1] = SQL_NULL_DATA;
    amountInd[4] = SQL_NULL_DATA;
    SQLUSMALLINT status[kRows];
    std::memset(status, 0xEE, sizeof status);
    SQLULEN processed = 0;

    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO T_ARR (ID, NAME, AMOUNT) VALUES (?, ?, ?)", SQL_NTS), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kRows, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, names, sizeof names[0],
                             nameInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, amounts, sizeof amounts[0],
                             amountInd),
            SQL_HANDLE_STMT, st);

    const SQLRETURN rc = SQLExecute(st);
    EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc;
    EXPECT_TRUE(HasNative(SQL_HANDLE_STMT, st, 2627)) << DiagText(SQL_HANDLE_STMT, st);
    EXPECT_EQ(processed, kRows);
    for (SQLULEN i = 0; i < kRows; ++i) {
        SCOPED_TRACE(i);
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

TEST_F(TdsResponderTest, CyrillicTextTravelsAsUtf16AndAsUtf8) {
    Exec("CREATE TABLE T_TXT (ID int NOT NULL PRIMARY KEY, SHORT_T nvarchar(100), LONG_T nvarchar(max))");
    const std::string shortText = "Пропуск №42 — Ёлкин Щ.Ю.";
    std::string longText;
    while (longText.size() < 30000) longText += "Журнал событий доступа; ";
    const std::u16string s16 = U16(shortText), l16 = U16(longText);

    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO T_TXT (ID, SHORT_T, LONG_T) VALUES (?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, st);
    SQLINTEGER id = 1;
    SQLLEN sInd = static_cast<SQLLEN>(s16.size() * 2), lInd = static_cast<SQLLEN>(l16.size() * 2), idInd = 0;
    ODBC_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idInd),
            SQL_HANDLE_STMT, st);
    ODBC_OK(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0, (SQLPOINTER)s16.data(), sInd,
                             &sInd),
            SQL_HANDLE_STMT, st);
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
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(q)));
    auto s8 = GetLong(q, 1, SQL_C_CHAR);
    ASSERT_TRUE(s8);
    EXPECT_EQ(std::string(s8->begin(), s8->end()), shortText);
    EXPECT_FALSE(GetLong(q, 2, SQL_C_CHAR).has_value());
}

TEST_F(TdsResponderTest, BinaryValuesOfEverySizeComeBackWhole) {
    Exec("CREATE TABLE T_BLOB (ID int NOT NULL PRIMARY KEY, B varbinary(max), I image, S varbinary(16))");
    std::vector<unsigned char> mega(1 << 20);
    for (std::size_t i = 0; i < mega.size(); ++i) mega[i] = static_cast<unsigned char>((i * 131 + i / 977) & 0xFF);
    const std::vector<unsigned char> small = {0x00, 0xFF, 0x10, 0x00};
    struct Case {
        const char* Name;
        const std::vector<unsigned char>* Data;  // nullptr: NULL
    };
    const std::vector<unsigned char> empty;
    const Case cases[] = {{"empty", &empty}, {"one megabyte", &mega}, {"null", nullptr}, {"small", &small}};

    SQLHSTMT st = Stmt();
    ODBC_OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO T_BLOB (ID, B, I, S) VALUES (?, ?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, st);
    for (SQLINTEGER id = 0; id < static_cast<SQLINTEGER>(std::size(cases)); ++id) {
        const auto* d = cases[id].Data;
        SQLLEN idInd = 0;
        SQLLEN ind = d ? static_cast<SQLLEN>(d->size()) : SQL_NULL_DATA;
        SQLLEN sInd = d && d->size() <= 16 ? ind : SQL_NULL_DATA;
        static unsigned char none = 0;  // an empty value still needs a buffer
        SQLPOINTER p = d && !d->empty() ? (SQLPOINTER)d->data() : &none;
        const SQLULEN size = d && !d->empty() ? d->size() : 1;
        const SQLLEN len = d ? static_cast<SQLLEN>(d->size()) : 0;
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
            if (!c.Data || (col == 4 && c.Data->size() > 16))
                EXPECT_FALSE(got.has_value());
            else
                EXPECT_TRUE(got && *got == *c.Data) << (got ? got->size() : 0);
        }
    }
    EXPECT_EQ(SQLFetch(q), SQL_NO_DATA);
}

}  // namespace
