// The ODBC drivers beyond the conformance suite: failures to connect named
// clearly and within the login timeout (+2 s) whatever the driver does,
// cancelling, large results read
// without being held whole, sqliteodbc's blob arrays, and PostgreSQL's
// grouped INSERTs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "OdbcContext.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/odbc/OdbcConnection.h"
#include "db/drivers/odbc/OdbcDriver.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::db;
using namespace trovix::test;

namespace {

// A TCP port of 127.0.0.1 held by the test: listening, it accepts
// connections and never answers; not listening, it refuses them.
class HeldPort {
public:
    // The address's port is left zero, so bind takes a free port, which getsockname then reads
    // back. A listening socket with nobody calling accept still lets the kernel complete the
    // handshake for up to the backlog of clients, so they connect but never get a byte. A socket
    // that is only bound refuses connections.
    explicit HeldPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (listening) ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closing the listening socket resets the connections still queued on it, which lets a driver
    // call stuck on them return.
    ~HeldPort() { ::close(fd_); }
    // Not copyable, so each socket is closed exactly once.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A parameter of the list that owns its values, of that storage.
ColumnBuffer& OwnColumn(ParamList& list, const std::string& name, Storage storage, TFieldType type = ftUnknown) {
    // The type is set only when one is given; ftUnknown leaves whatever Add gave the parameter.
    Param& p = list.Add(name);
    if (type != ftUnknown) p.SetType(type);
    p.Own().Reset(storage);
    return p.Own();
}

// The second field of /proc/self/statm is the resident page count; multiplied by the page size it
// gives bytes, and 0 if the file cannot be read.
std::size_t ResidentBytes() {
    std::ifstream f("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

class OdbcDriverTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterOdbcDrivers(); }

    // Opens a database of its own on the run's PostgreSQL server; skips the
    // test without the server.
    void StartPostgreSql() {
        // GTEST_SKIP inside a helper only returns from the helper, so each caller checks
        // IsSkipped() before going on.
        try {
            ctx_ = std::make_unique<OdbcServerContext>(OdbcServer::PostgreSql);
        } catch (const BackendUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
    }
    // Valid only after StartPostgreSql succeeded.
    Connection& PostgreSql() { return ctx_->Conn(); }
    const ParamText& PostgreSqlParams() const { return ctx_->Params(); }

private:
    std::unique_ptr<OdbcServerContext> ctx_;
};

}  // namespace

TEST_F(OdbcDriverTest, FailuresToConnectSayWhatFailedWithinTheLoginTimeout) {
    const auto pg = OdbcServerParams(OdbcServer::PostgreSql, "postgres");
    if (!pg) GTEST_SKIP() << "no private PostgreSQL server for this run";
    // Read so that every message can be checked for not showing it.
    const std::string password = pg->Value("Password");
    const HeldPort silent(true);
    const HeldPort closed(false);
    // Each case starts from the working configuration with a 2-second login timeout and changes
    // only the listed entries. The data source case sets ODBCDriver to an empty value next to
    // DataSource, which is why the rows go through SetKeepEmpty.
    const auto with = [&](std::initializer_list<std::pair<const char*, std::string>> rows) {
        ParamText p = *pg;
        p.Set("LoginTimeout", "2");
        for (const auto& [n, v] : rows) p.SetKeepEmpty(n, v);
        return p;
    };
    const struct {
        const char* What;
        ParamText Params;
        std::string Names;  // a text the message must hold
        std::string Also;
    } cases[] = {
        {"a data source that does not exist", with({{"ODBCDriver", ""}, {"DataSource", "trovix_no_such_dsn"}}),
         "trovix_no_such_dsn", "not found"},
        {"a driver that is not installed", with({{"ODBCDriver", "/usr/lib/x86_64-linux-gnu/odbc/trovix_missing.so"}}),
         "trovix_missing.so", "trovix_missing.so"},
        {"a server that refuses", with({{"Port", std::to_string(closed.Port())}}), "PORT=" + std::to_string(closed.Port()),
         "refused"},
        {"a server that never answers", with({{"Port", std::to_string(silent.Port())}}),
         "PORT=" + std::to_string(silent.Port()), "SERVER=127.0.0.1"},
        {"a wrong password", with({{"Password", password + "x"}}), "password", "trovix"},
        {"a database that does not exist", with({{"Database", "trovix_no_such_db"}}), "trovix_no_such_db",
         "does not exist"},
    };
    // A new Connection for each case, so one failed open does not affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Connection conn("bad_input");
        conn.SetParams(c.Params);
        const auto start = std::chrono::steady_clock::now();
        try {
            conn.Open();
            ADD_FAILURE() << "the connection opened";
        } catch (const DbError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.Names), std::string::npos) << m;
            EXPECT_NE(m.find(c.Also), std::string::npos) << m;
            // The wrong password begins with the real one, so this search also catches the wrong
            // password being echoed.
            EXPECT_EQ(m.find(password), std::string::npos) << "the password shows in: " << m;
            // Every kind of failure to connect, from a missing driver to a wrong password, is
            // expected as ConnectionLost.
            EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost) << m;
        }
        // Measured whether or not Open threw: 4 s is the 2-second timeout plus 2 s of margin.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_FALSE(conn.Connected());
    }
}

// Only a silent local port is involved, no server of that kind. The message must name host:port
// and the database.
TEST_F(OdbcDriverTest, MssqlServerThatNeverAnswersFailsWithinTheLoginTimeout) {
    const HeldPort silent(true);
    ParamText p;
    p.Set("DB_TYPE", "4");
    p.Set("DriverID", "MSSQL");
    p.Set("Server", "127.0.0.1");
    p.Set("Port", std::to_string(silent.Port()));
    p.Set("Database", "ACS");
    p.Set("User_Name", "sa");
    p.Set("Password", "Secret;1");
    p.Set("LoginTimeout", "2");
    Connection conn("mssql_silent");
    conn.SetParams(p);
    const auto start = std::chrono::steady_clock::now();
    try {
        conn.Open();
        FAIL() << "the connection opened";
    } catch (const DbError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("127.0.0.1:" + std::to_string(silent.Port())), std::string::npos) << m;
        EXPECT_NE(m.find("ACS"), std::string::npos) << m;
        // Searching for "Secret" rather than the whole password also catches a message that shows
        // only the part before the ';'.
        EXPECT_EQ(m.find("Secret"), std::string::npos) << m;
        EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost) << m;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// MariaDB Connector/ODBC ignores SQL_ATTR_LOGIN_TIMEOUT: it is told the
// login timeout as CONN_TIMEOUT. Told to wait without end (CONN_TIMEOUT=0)
// it honours nothing, and the connection gives the login up at its own
// deadline; the attempt left behind holds nothing the program needs (the
// real server opens meanwhile) and frees its handles once the driver's call
// returns (here when the silent port goes and resets the connection).
TEST_F(OdbcDriverTest, MariaDbLoginEndsWithinTheLoginTimeoutWhateverTheDriverDoes) {
    // The administrative parameters give a working MariaDB login. Each case points them at a
    // silent port instead.
    const auto my = OdbcServerParams(OdbcServer::MariaDb, "mysql");
    if (!my) GTEST_SKIP() << "no private MariaDB server for this run";
    const std::string password = my->Value("Password");
    const struct {
        const char* What;
        const char* Advanced;
        const char* Says;
        bool Abandoned;
    } cases[] = {
        {"the driver told by CONN_TIMEOUT", "", "handshake", false},
        {"a driver that honours nothing", "CONN_TIMEOUT=0", "did not answer the login within 2 s", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Compared as a difference, so logins abandoned before this case do not matter.
        const int before = odbc::OdbcConnection::AbandonedLogins();
        // Held through a pointer so the port can be closed partway through the case, after the
        // real server has been used.
        auto silent = std::make_unique<HeldPort>(true);
        ParamText p = *my;
        p.Set("Port", std::to_string(silent->Port()));
        p.Set("LoginTimeout", "2");
        // An empty Advanced sets no ODBCAdvanced at all, since OdbcServerParams gives MariaDB
        // none; the driver is then given only the login timeout.
        if (*c.Advanced) p.Set("ODBCAdvanced", c.Advanced);
        Connection conn("mariadb_silent");
        conn.SetParams(p);
        const auto start = std::chrono::steady_clock::now();
        try {
            conn.Open();
            ADD_FAILURE() << "the connection opened";
        } catch (const DbError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.Says), std::string::npos) << m;
            EXPECT_NE(m.find("PORT=" + std::to_string(silent->Port())), std::string::npos) << m;
            EXPECT_EQ(m.find(password), std::string::npos) << "the password shows in: " << m;
            EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost) << m;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // At least 2 s shows the login waited out its timeout rather than failing early.
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(4));
        EXPECT_FALSE(conn.Connected());
        // Only the CONN_TIMEOUT=0 case leaves its login abandoned behind the connection.
        EXPECT_EQ(odbc::OdbcConnection::AbandonedLogins(), before + (c.Abandoned ? 1 : 0));

        // Opened while the abandoned attempt may still be pending, to show it blocks nothing.
        Connection real("mariadb_real");
        real.SetParams(*my);
        real.Open();
        auto cur = real.OpenCursor("SELECT 41 + 1");
        Block b;
        ASSERT_EQ(cur->Fetch(b, 1), 1u);
        EXPECT_EQ(ValueAsInt(b.Data[0], 0), 42);

        // Closing the port resets the pending connection. The loop then polls every 20 ms for up
        // to 20 s until the count is back where it started.
        silent.reset();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (odbc::OdbcConnection::AbandonedLogins() != before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(odbc::OdbcConnection::AbandonedLogins(), before) << "the abandoned login never returned";
    }
}

TEST_F(OdbcDriverTest, CancelStopsTheRunningStatementAndKeepsTheConnection) {
    StartPostgreSql();
    if (IsSkipped()) return;
    Connection& c = PostgreSql();
    // Cancel runs from another thread on the same connection while Execute is blocked in the
    // 30-second sleep.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        c.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        c.Execute("SELECT pg_sleep(30)");
        ADD_FAILURE() << "the statement was not cancelled";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::Cancelled) << e.what();
    }
    // Joined before the connection is used again.
    stopper.join();
    // Well under the 30-second sleep, so the statement ended early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The same connection answers a new query after the cancel.
    auto cur = c.OpenCursor("SELECT 41 + 1");
    Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    EXPECT_EQ(ValueAsInt(b.Data[0], 0), 42);
}

// A statement waiting for a row another session holds ends at the
// configuration's LockTimeout with a lock-wait error (never waits without
// limit), and the connection stays usable; a LockTimeout that is not a
// positive number of seconds refuses the open, naming the setting.
TEST(OdbcLockWait, WaitsEndAtTheLockTimeout) {
    // A plain TEST, so it registers the drivers itself. It runs each server whose fixture ran and
    // skips only when neither did.
    RegisterOdbcDrivers();
    bool ran = false;
    for (const OdbcServer server : {OdbcServer::PostgreSql, OdbcServer::MariaDb}) {
        std::unique_ptr<OdbcServerContext> ctx;
        try {
            ctx = std::make_unique<OdbcServerContext>(server);
        } catch (const BackendUnavailable& e) {
            std::cout << "skipped one server: " << e.what() << "\n";
            continue;
        }
        ran = true;
        const char* name = server == OdbcServer::PostgreSql ? "PostgreSQL" : "MariaDB";
        Connection& holder = ctx->Conn();
        holder.Execute("CREATE TABLE T_LOCKED (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)");
        holder.Execute("INSERT INTO T_LOCKED (ID, V) VALUES (1, 1)");
        // The open transaction keeps row 1 locked until the Rollback below.
        holder.StartTransaction();
        holder.Execute("UPDATE T_LOCKED SET V = 2 WHERE ID = 1");

        // Same database and login as the holder, with a one-second lock wait.
        ParamText p = ctx->Params();
        p.Set("LockTimeout", "1");
        Connection waiter("lockwait");
        waiter.SetParams(p);
        waiter.Open();
        const auto start = std::chrono::steady_clock::now();
        try {
            waiter.Execute("DELETE FROM T_LOCKED WHERE ID = 1");
            ADD_FAILURE() << name << ": the delete did not wait for the held row";
        } catch (const DbError& e) {
            EXPECT_EQ(e.Category(), DbErrorCategory::LockWait) << name << ": " << e.what();
        }
        // Ten seconds bounds a wait that would otherwise last as long as the holder's transaction.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << name;
        holder.Rollback();
        // Once the rollback frees the lock, the same waiter deletes the still existing row.
        EXPECT_EQ(waiter.Execute("DELETE FROM T_LOCKED WHERE ID = 1"), 1) << name;

        // Zero and a non-number are both refused at Open, with the setting named in the message.
        for (const char* bad : {"0", "soon"}) {
            p.Set("LockTimeout", bad);
            Connection refused("lockbad");
            refused.SetParams(p);
            try {
                refused.Open();
                ADD_FAILURE() << name << ": LockTimeout=" << bad << " was taken";
            } catch (const DbError& e) {
                EXPECT_NE(std::string(e.what()).find("LockTimeout"), std::string::npos) << e.what();
            }
        }
    }
    if (!ran) GTEST_SKIP() << "no private PostgreSQL or MariaDB server for this run";
}

// The table list holds the user's own objects: those of the default
// schema, not a table of another schema that a plain name would not reach;
// that schema's tables are listed when it is named.
TEST_F(OdbcDriverTest, TableNamesAreTheDefaultSchemasUnlessAnotherIsNamed) {
    StartPostgreSql();
    if (IsSkipped()) return;
    Connection& c = PostgreSql();
    c.Execute("CREATE SCHEMA elsewhere");
    c.Execute("CREATE TABLE elsewhere.hidden_tab (id integer)");
    c.Execute("CREATE TABLE shown_tab (id integer)");
    // The database is fresh, so the default schema holds only shown_tab.
    EXPECT_EQ(c.GetTableNames(), std::vector<std::string>{"shown_tab"});
    TableListOptions other;
    other.Schema = "elsewhere";
    EXPECT_EQ(c.GetTableNames(other), std::vector<std::string>{"hidden_tab"});
}

// 200,000 rows of about 1 KB: reading them in blocks of 1000 keeps one
// block (and the driver's fetch window) in memory, not the 200 MB result.
TEST_F(OdbcDriverTest, LargeResultIsReadWithoutBeingHeldWhole) {
    StartPostgreSql();
    if (IsSkipped()) return;
    Connection& c = PostgreSql();
    c.Execute("CREATE TABLE T_BIG (ID INTEGER, NAME VARCHAR(1100))");
    c.Execute("INSERT INTO T_BIG SELECT g, repeat(chr(1040 + g % 32), 1000) FROM generate_series(1, 200000) g");
    // Ordered by ID so that each block can be checked to continue where the previous one ended.
    auto cur = c.OpenCursor("SELECT ID, NAME FROM T_BIG ORDER BY ID");
    Block b;
    // Taken after the cursor opens, so only growth while fetching counts against the 64 MB bound
    // below.
    const std::size_t before = ResidentBytes();
    std::size_t peak = before, rows = 0;
    std::int64_t next = 1;
    // Fetch returns 0 at the end, which ends the loop; the peak is sampled after every block.
    while (std::size_t n = cur->Fetch(b, 1000)) {
        rows += n;
        ASSERT_EQ(b.Data[0].Int(0), next);
        ASSERT_EQ(b.Data[1].Bytes(0).size(), 2000u);  // 1000 Cyrillic letters in UTF-8
        next += static_cast<std::int64_t>(n);
        peak = std::max(peak, ResidentBytes());
    }
    EXPECT_EQ(rows, 200000u);
    EXPECT_LT(peak - before, std::size_t{64} << 20) << "grew by " << ((peak - before) >> 20) << " MB";
}

// sqliteodbc fixes a binary parameter's length at the first row of an
// array and cuts every later value to it; the driver sends such arrays a
// row at a time, so every blob arrives whole.
TEST_F(OdbcDriverTest, SqliteBlobArraysArriveWhole) {
    // A file database in a temporary directory, so this test needs no server and is never skipped.
    TempDir dir;
    ParamText p;
    p.Set("DB_TYPE", "4");
    p.Set("DriverID", "ODBC");
    p.Set("ODBCDriver", kSqliteOdbcDriver);
    p.Set("Database", dir.File("blobs.db"));
    Connection c("sqlite_blobs");
    c.SetParams(p);
    c.Open();
    c.Execute("CREATE TABLE T_BLOB (ID INTEGER PRIMARY KEY, DATA BLOB, NOTE TEXT)");
    ParamList params;
    ColumnBuffer& ids = params.Add("Val_ID").Own();
    ids.Reset(Storage::Int64);
    Param& data = params.Add("Val_DATA");
    data.SetType(ftBlob);
    data.Own().Reset(Storage::Bytes);
    ColumnBuffer& notes = params.Add("Val_NOTE").Own();
    notes.Reset(Storage::Text);
    // The short first row is the length that would cut the 1 MB, 70,000-byte and 5-byte rows after
    // it; the empty row checks a zero length.
    const std::size_t sizes[] = {3, 1 << 20, 0, 70000, 5};
    for (std::size_t r = 0; r < std::size(sizes); ++r) {
        ids.AppendInt(static_cast<std::int64_t>(r));
        std::string v(sizes[r], '\0');
        // Each row's byte pattern is shifted by its row number, so a value cut short, swapped or
        // shifted between rows fails the comparison.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>((i * 7 + r) & 0xFF);
        data.Own().AppendBytes(v);
        // Odd rows carry a longer Unicode text padded with 100·r letters, and even rows a single
        // letter.
        notes.AppendBytes(r % 2 ? "Текст " + std::to_string(r) + std::string(r * 100, 'z') : "x");
    }
    // The :Val_ placeholders are bound by name to the list's parameters. The count of affected
    // rows is 5, one per array row.
    EXPECT_EQ(c.Execute("INSERT INTO T_BLOB (ID, DATA, NOTE) VALUES (:Val_ID, :Val_DATA, :Val_NOTE)", params), 5);
    auto cur = c.OpenCursor("SELECT ID, DATA, NOTE FROM T_BLOB ORDER BY ID");
    Block b;
    // Ten is more than the five rows, so one block holds them all.
    ASSERT_EQ(cur->Fetch(b, 10), std::size(sizes));
    for (std::size_t r = 0; r < std::size(sizes); ++r) {
        EXPECT_EQ(b.Data[1].Bytes(r).size(), sizes[r]) << "row " << r;
        EXPECT_TRUE(b.Data[1].Bytes(r) == data.Values().Bytes(r)) << "row " << r;
        EXPECT_EQ(b.Data[2].Bytes(r), notes.Bytes(r)) << "row " << r;
    }
}

TEST(OdbcRepeatedInsert, RepeatsTheValuesTupleOfPlainInsertsOnly) {
    const struct {
        const char* Sql;
        const char* Want;  // "" when the statement is not repeated
    } cases[] = {
        {"INSERT INTO T (A, B) VALUES (:A, :B)", "INSERT INTO T (A, B) VALUES (:A, :B), (:A, :B), (:A, :B)"},
        // Parentheses and commas inside literals and calls, a closing ";".
        {"insert into \"T(1)\" (A, B) values (COALESCE(:A, 0), ':x,)' || :B);",
         "insert into \"T(1)\" (A, B) values (COALESCE(:A, 0), ':x,)' || :B), (COALESCE(:A, 0), ':x,)' || :B), "
         "(COALESCE(:A, 0), ':x,)' || :B)"},
        {"INSERT INTO T (A) VALUES (:A) RETURNING A", ""},
        {"INSERT INTO T (A) VALUES (:A) ON CONFLICT DO NOTHING", ""},
        {"INSERT INTO T (A, B) VALUES (:A, 1) -- :B", ""},
        {"INSERT INTO T VALUES (:A)", ""},
        {"INSERT INTO T (A) SELECT :A", ""},
        {"UPDATE T SET A = :A", ""},
    };
    // The tests call RepeatedInsertSql directly, with no connection to any server.
    odbc::OdbcConnection c(false);
    for (const auto& tc : cases) {
        odbc::Statement st;
        st.Sql = tc.Sql;
        // The statement is filled in from the SQL text: its placeholder names, and IsInsert when
        // the text begins with INSERT in any letter case.
        st.Names = PlaceholderNames(tc.Sql);
        st.IsInsert = UpperAscii(tc.Sql).rfind("INSERT", 0) == 0;
        // A plain INSERT repeats its values tuple once per group row, here 3, and drops a trailing
        // ';'. Every other form gives an empty string.
        EXPECT_EQ(c.RepeatedInsertSql(st, 3), tc.Want) << tc.Sql;
    }
}

// psqlODBC runs an array as one statement per row; whole groups of rows go
// as one INSERT instead (counted here by a statement trigger), the rest as
// the array. Values cross the groups' borders intact, and a failing row in
// a group is still named, with none or all of the execution's rows kept.
TEST_F(OdbcDriverTest, PostgreSqlInsertsGroupsOfRowsAsOneStatement) {
    StartPostgreSql();
    if (IsSkipped()) return;
    Connection& c = PostgreSql();
    c.Execute("CREATE TABLE T_GROUP (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), DATA BYTEA, AT TIMESTAMP)");
    c.Execute("CREATE TABLE T_STATEMENTS (N INTEGER)");
    c.Execute("CREATE FUNCTION COUNT_STATEMENT() RETURNS trigger LANGUAGE plpgsql AS "
              "'BEGIN INSERT INTO T_STATEMENTS VALUES (1); RETURN NULL; END'");
    c.Execute("CREATE TRIGGER T_GROUP_STATEMENTS AFTER INSERT ON T_GROUP FOR EACH STATEMENT "
              "EXECUTE FUNCTION COUNT_STATEMENT()");
    // The two full groups go as two statements, while each remainder row goes as its own
    // statement. With a group of 100 that would be 233 rows and 2 + 33 = 35 trigger rows.
    const std::size_t g = odbc::OdbcConnection::kInsertGroupRows;
    const std::size_t rows = 2 * g + g / 3;
    ParamList params;
    ColumnBuffer& ids = OwnColumn(params, "ID", Storage::Int64);
    ColumnBuffer& names = OwnColumn(params, "NAME", Storage::Text);
    ColumnBuffer& data = OwnColumn(params, "DATA", Storage::Bytes, ftBlob);
    ColumnBuffer& at = OwnColumn(params, "AT", Storage::DateTime, ftTimeStamp);
    // The values vary from row to row. Every eleventh name and every seventh blob are NULL, blob
    // lengths run from 0 to 299, and the timestamps vary in every field, including a fraction
    // growing by 10 per row.
    for (std::size_t r = 0; r < rows; ++r) {
        ids.AppendInt(static_cast<std::int64_t>(r));
        if (r % 11 == 5) names.AppendNull();
        else names.AppendBytes("Строка № " + std::to_string(r));
        if (r % 7 == 2) {
            data.AppendNull();
        } else {
            std::string v(r % 300, '\0');
            for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>((i * 13 + r) & 0xFF);
            data.AppendBytes(v);
        }
        at.AppendInt(ToTicks(CivilDateTime{2024, 1 + static_cast<int>(r % 12), 1 + static_cast<int>(r % 28), 7, 5,
                                                 static_cast<int>(r % 60), static_cast<std::int64_t>(r) * 10}));
    }
    const std::string sql = "INSERT INTO T_GROUP (ID, NAME, DATA, AT) VALUES (:ID, :NAME, :DATA, :AT)";
    const auto count = [&](const std::string& table) {
        auto cur = c.OpenCursor("SELECT COUNT(*) FROM " + table);
        Block b;
        cur->Fetch(b, 1);
        return ValueAsInt(b.Data[0], 0);
    };

    // One call inserts every row and returns the total count across groups and remainder.
    ASSERT_EQ(c.Execute(sql, params), static_cast<std::int64_t>(rows));
    EXPECT_EQ(count("T_STATEMENTS"), static_cast<std::int64_t>(rows / g + rows % g));
    {
        auto cur = c.OpenCursor("SELECT ID, NAME, DATA, AT FROM T_GROUP ORDER BY ID");
        Block b;
        std::size_t r = 0;
        // HasFailure stops the checks after the first mismatch, so one wrong row does not report
        // thousands.
        while (std::size_t n = cur->Fetch(b, 1000))
            for (std::size_t i = 0; i < n && !HasFailure(); ++i, ++r) {
                EXPECT_EQ(b.Data[0].Int(i), static_cast<std::int64_t>(r));
                EXPECT_EQ(b.Data[1].IsNull(i), names.IsNull(r)) << "row " << r;
                if (!names.IsNull(r)) EXPECT_EQ(b.Data[1].Bytes(i), names.Bytes(r)) << "row " << r;
                EXPECT_EQ(b.Data[2].IsNull(i), data.IsNull(r)) << "row " << r;
                if (!data.IsNull(r)) EXPECT_TRUE(b.Data[2].Bytes(i) == data.Bytes(r)) << "row " << r;
                EXPECT_EQ(ValueAsTicks(b.Data[3], i), at.Int(r)) << "row " << r;
            }
        EXPECT_EQ(r, rows);
    }

    // An offset and a row count: the groups start at the offset.
    c.Execute("DELETE FROM T_GROUP");
    // Count g + 7 from offset 3: the IDs must run from 3 to 3 + (g + 7) − 1 = g + 9.
    EXPECT_EQ(c.Execute(sql, params, g + 7, 3), static_cast<std::int64_t>(g + 7));
    {
        auto cur = c.OpenCursor("SELECT MIN(ID), MAX(ID), COUNT(*) FROM T_GROUP");
        Block b;
        cur->Fetch(b, 1);
        EXPECT_EQ(ValueAsInt(b.Data[0], 0), 3);
        EXPECT_EQ(ValueAsInt(b.Data[1], 0), static_cast<std::int64_t>(g + 9));
        EXPECT_EQ(ValueAsInt(b.Data[2], 0), static_cast<std::int64_t>(g + 7));
    }
    c.Execute("DELETE FROM T_GROUP");

    // Without server-side prepare psqlODBC writes the values into the text:
    // the rows then go one statement each, as the driver batches them.
    {
        ParamText p = PostgreSqlParams();
        // Appended after the UseServerSidePrepare=1 that OdbcServerParams sets.
        p.Set("ODBCAdvanced", p.Value("ODBCAdvanced") + ";UseServerSidePrepare=0");
        Connection plain("pg_text_values");
        plain.SetParams(p);
        plain.Open();
        // Deleted through the first session; the second session sees this, and then counts one
        // trigger row per inserted row.
        c.Execute("DELETE FROM T_STATEMENTS");
        EXPECT_EQ(plain.Execute(sql, params), static_cast<std::int64_t>(rows));
        EXPECT_EQ(count("T_STATEMENTS"), static_cast<std::int64_t>(rows));
        EXPECT_EQ(count("T_GROUP"), static_cast<std::int64_t>(rows));
    }
    c.Execute("DELETE FROM T_GROUP");

    // A key repeated inside the second group: under auto-commit nothing
    // stays; inside the caller's transaction its earlier rows stay.
    const std::size_t bad = g + g / 2;
    // The ID of row bad becomes 12, so it repeats row 12 of the first group and fails inside the
    // second group.
    ids.Clear();
    for (std::size_t r = 0; r < rows; ++r) ids.AppendInt(r == bad ? 12 : static_cast<std::int64_t>(r));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "under auto-commit");
        if (inTransaction) {
            c.StartTransaction();
            ParamList one;
            // A row with ID −1 inserted first, inside the caller's transaction, so that the
            // transaction holds a row before the failing call.
            one.Add("ID").SetInt(-1);
            one.Add("NAME").SetNull(ftString);
            one.Add("DATA").SetNull(ftBlob);
            one.Add("AT").SetNull(ftTimeStamp);
            c.Execute(sql, one);
        }
        try {
            c.Execute(sql, params);
            ADD_FAILURE() << "the repeated key was accepted";
        } catch (const DbError& e) {
            // The failed row is given as its index in the array, even though it went inside a
            // grouped statement.
            EXPECT_EQ(e.FailedRow(), static_cast<std::int64_t>(bad)) << e.what();
            EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation) << e.what();
        }
        EXPECT_EQ(c.InTransaction(), inTransaction);
        // None of the failing call's rows remain in either mode. The one row inside the
        // transaction is the −1 row, which stays with the transaction still open, and commits
        // below.
        EXPECT_EQ(count("T_GROUP"), inTransaction ? 1 : 0);
        if (inTransaction) c.Commit();
    }
    EXPECT_EQ(count("T_GROUP"), 1);

    // Every kind of value arrives in a group as it does in a small array
    // (which goes ungrouped): the server compares the two tables.
    {
        const char* columns = "(ID INTEGER, AMOUNT NUMERIC(12,3), DAY DATE, TM TIME(6), OK BOOLEAN, "
                              "F DOUBLE PRECISION, FC CHAR(10))";
        c.Execute(std::string("CREATE TABLE T_KINDS ") + columns);
        c.Execute(std::string("CREATE TABLE T_KINDS_REF ") + columns);
        ParamList kinds;
        ColumnBuffer& id = OwnColumn(kinds, "ID", Storage::Int64);
        ColumnBuffer& amount = OwnColumn(kinds, "AMOUNT", Storage::Text);
        ColumnBuffer& day = OwnColumn(kinds, "DAY", Storage::DateTime);
        ColumnBuffer& tm = OwnColumn(kinds, "TM", Storage::DateTime);
        ColumnBuffer& ok = OwnColumn(kinds, "OK", Storage::Int64);
        ColumnBuffer& f = OwnColumn(kinds, "F", Storage::Double);
        ColumnBuffer& fc = OwnColumn(kinds, "FC", Storage::Text);
        const std::size_t n = 2000;
        for (std::size_t r = 0; r < n; ++r) {
            const int i = static_cast<int>(r);
            id.AppendInt(i);
            amount.AppendBytes((r % 2 ? "-" : "") + std::to_string(r * 37 % 100000 / 1000) + "." + std::to_string(r % 10));
            day.AppendInt(ToTicks(CivilDateTime{1850 + i % 300, 1 + i % 12, 1 + i % 28, 0, 0, 0, 0}));
            tm.AppendInt(ToTicks(CivilDateTime{1899, 12, 30, i % 24, i % 60, i * 7 % 60, i * 1234 % 10000000}));
            if (r % 9 == 4) ok.AppendNull();
            else ok.AppendInt(i % 2);
            f.AppendDouble(static_cast<double>(r) / 7);
            fc.AppendBytes("Ж" + std::to_string(r % 100));
        }
        const std::string into = " (ID, AMOUNT, DAY, TM, OK, F, FC) VALUES (:ID, :AMOUNT, :DAY, :TM, :OK, :F, :FC)";
        EXPECT_EQ(c.Execute("INSERT INTO T_KINDS" + into, kinds), static_cast<std::int64_t>(n));
        // Four calls of 500 rows each, at offsets 0, 500, 1000 and 1500, fill the reference table.
        for (std::size_t from = 0; from < n; from += 500)
            c.Execute("INSERT INTO T_KINDS_REF" + into, kinds, 500, from);
        EXPECT_EQ(count("T_KINDS_REF"), static_cast<std::int64_t>(n));
        // Only row 1 matches. It has the negative amount 0.1, year 1851 with month and day 2, time
        // 1:01:07 with its 1234 fraction read back as .000123, OK true, and FC 'Ж1'.
        EXPECT_EQ(count("T_KINDS WHERE AMOUNT = -0.1 AND DAY = '1851-02-02' AND TM = '01:01:07.000123' AND OK "
                        "AND FC = 'Ж1'"),
                  1);
        // EXCEPT taken in both directions: the two tables must hold the same rows.
        EXPECT_EQ(count("(SELECT * FROM T_KINDS EXCEPT SELECT * FROM T_KINDS_REF) d"), 0);
        EXPECT_EQ(count("(SELECT * FROM T_KINDS_REF EXCEPT SELECT * FROM T_KINDS) d"), 0);
    }

    // A wide row makes the groups smaller: libpq drops the connection on a
    // statement of more than about 7500 parameters.
    std::string create = "CREATE TABLE T_WIDE (C0 INTEGER";
    std::string insert = "INSERT INTO T_WIDE (C0", values = ") VALUES (:C0";
    ParamList wide;
    // Twelve integer columns of 2000 rows is 24,000 parameters, more than one statement may take,
    // so each group must hold fewer rows. C0 is already in the texts, so only later columns are
    // appended.
    for (int k = 0; k < 12; ++k) {
        const std::string n = "C" + std::to_string(k);
        if (k > 0) {
            create += ", " + n + " INTEGER";
            insert += ", " + n;
            values += ", :" + n;
        }
        ColumnBuffer& b = OwnColumn(wide, n, Storage::Int64);
        for (std::size_t r = 0; r < 2000; ++r) b.AppendInt(static_cast<std::int64_t>(r * 12 + k));
    }
    c.Execute(create + ")");
    EXPECT_EQ(c.Execute(insert + values + ")", wide), 2000);
    auto cur = c.OpenCursor("SELECT COUNT(*), SUM(C11) FROM T_WIDE");
    Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    EXPECT_EQ(ValueAsInt(b.Data[0], 0), 2000);
    // C11 holds 12·r + 11 for r from 0 to 1999, so the sum is 12·1,999,000 + 22,000 = 24,010,000.
    EXPECT_EQ(ValueAsInt(b.Data[1], 0), 12 * 1999 * 2000 / 2 + 11 * 2000);
}
