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

}  // namespace
