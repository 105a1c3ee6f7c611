// The Firebird driver against a real server: the conformance suite over TCP
// and what only a server shows (remote paths, logins, a lost connection).
// The server is the run's private instance (CTest fixture "fbserver").

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FirebirdContext.h"
#include "conformance/DriverConformance.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/drivers/firebird/FirebirdDriver.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::db;
using trovix::test::BackendContext;
using trovix::test::BackendFactory;
using trovix::test::BackendUnavailable;
using trovix::test::CreateFbDatabase;
using trovix::test::DriverConformance;
using trovix::test::FbParams;
using trovix::test::FbServer;
using trovix::test::FirebirdContext;
using trovix::test::TempDir;

namespace {

FbServer RequireServer() {
    auto s = trovix::test::TestFbServer();
    if (!s)
        throw BackendUnavailable("no private Firebird server for this run: run these tests through ctest, "
                                 "whose fixture fbserver starts one (scripts/fbserver.sh)");
    return *s;
}

std::unique_ptr<BackendContext> Remote3() { return std::make_unique<FirebirdContext>(3, RequireServer()); }
std::unique_ptr<BackendContext> Remote1() { return std::make_unique<FirebirdContext>(1, RequireServer()); }

class FirebirdServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFirebirdDriver();
        try {
            server_ = RequireServer();
        } catch (const BackendUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
    }
    // Opens c on a new dialect 3 database of the server, named after c.
    void OpenNewDatabase(Connection& c, const char* charset) {
        const ParamText p = FbParams(dir_.File(c.Name() + ".fdb"), 3, charset, &server_);
        CreateFbDatabase(p);
        c.SetParams(p);
        c.Open();
    }

    FbServer server_;
    TempDir dir_;
};

TEST_F(FirebirdServerTest, DatabasesAreReachedByEveryFormOfRemotePath) {
    const std::string path = dir_.File("пути.fdb");
    CreateFbDatabase(FbParams(path, 3, "WIN1251", &server_));
    const std::string hostPort = server_.Host + "/" + server_.Port;
    struct Form {
        std::string Server, Port, Database;
    };
    const Form forms[] = {
        {server_.Host, server_.Port, path},      // Server and Port
        {hostPort, "", path},                    // port inside Server
        {"", "", hostPort + ":" + path},         // host and port inside Database
    };
    for (const Form& f : forms) {
        ParamText p = FbParams(path);
        p.Set("Database", f.Database);
        p.Set("Server", f.Server);
        p.Set("Port", f.Port);
        p.Set("Password", server_.Password);
        Connection c("remote");
        c.SetParams(p);
        ASSERT_NO_THROW(c.Open()) << f.Server << " | " << f.Port << " | " << f.Database;
        auto cur = c.OpenCursor("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        Block b;
        ASSERT_EQ(cur->Fetch(b, 1), 1u);
        EXPECT_EQ(Trim(b.Data[0].Bytes(0)), "TCPv4");
    }
}

// Forced writes go through the server's services manager, whichever form
// names the server; the mode read back is the one switched to.
TEST_F(FirebirdServerTest, ForcedWritesAreSwitchedThroughTheServersServices) {
    const std::string path = dir_.File("fw.fdb");
    CreateFbDatabase(FbParams(path, 3, "WIN1251", &server_));
    const std::string hostPort = server_.Host + "/" + server_.Port;
    const std::pair<std::string, std::string> forms[] = {
        {hostPort, path},                 // Server with its port, Database a path
        {"", hostPort + ":" + path},      // host and port inside Database
    };
    for (const auto& [server, database] : forms) {
        SCOPED_TRACE(server + " | " + database);
        ParamText p = FbParams(path);
        p.Set("Database", database);
        p.Set("Server", server);
        p.Set("Password", server_.Password);
        Connection c("remote");
        c.SetParams(p);
        ASSERT_NO_THROW(c.Open());
        ASSERT_TRUE(c.ForcedWrites());
        ASSERT_NO_THROW(c.SetForcedWrites(false));
        EXPECT_FALSE(c.ForcedWrites());
        ASSERT_NO_THROW(c.SetForcedWrites(true));
        EXPECT_TRUE(c.ForcedWrites());
    }
}

TEST_F(FirebirdServerTest, WrongPasswordGivesTheServersError) {
    const std::string path = dir_.File("login.fdb");
    CreateFbDatabase(FbParams(path, 3, "WIN1251", &server_));
    Connection c("login");
    ParamText p = FbParams(path, 3, "WIN1251", &server_);
    p.Set("Password", server_.Password + "x");
    c.SetParams(p);
    try {
        c.Open();
        FAIL() << "a wrong password was accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"), std::string::npos) << e.what();
        EXPECT_NE(e.NativeCode(), 0);
    }
    // The password given to Open wins over the list's.
    EXPECT_NO_THROW(c.Open("", server_.Password));
    EXPECT_TRUE(c.Connected());
}

TEST_F(FirebirdServerTest, MissingDatabaseOnTheServerGivesItsMessage) {
    Connection c("missing");
    c.SetParams(FbParams(dir_.File("absent.fdb"), 3, "WIN1251", &server_));
    try {
        c.Open();
        FAIL() << "a missing database opened";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("I/O error"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(dir_.File("absent.fdb")), std::string::npos) << e.what();
    }
}

// A long read over TCP declares the blobs' inline room from the first rows;
// later values that outgrow it, or the driver's limit, must still arrive
// whole (through the blob calls), and nulls stay nulls.
TEST_F(FirebirdServerTest, LongReadKeepsBlobsLargerThanTheFirstRows) {
    Connection c("blobs");
    OpenNewDatabase(c, "WIN1251");
    c.Execute("CREATE TABLE T (ID INTEGER, PIC BLOB SUB_TYPE BINARY, TXT BLOB SUB_TYPE TEXT)");
    // The first 1000 rows hold at most 49 bytes; rows 1100 and 1200 far more.
    c.Execute(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE N INTEGER; BEGIN WHILE (I < 1300) DO BEGIN "
        "N = IIF(I = 1100, 3000, IIF(I = 1200, 20000, MOD(I, 50))); "
        "IF (MOD(I, 7) = 3) THEN INSERT INTO T VALUES (:I, NULL, NULL); "
        "ELSE INSERT INTO T VALUES (:I, LPAD('', :N, 'x'), LPAD('', :N, 'Ж')); I = I + 1; END END");
    CursorOptions o;
    o.FitInlineBlobs = true;
    auto cur = c.OpenCursor("SELECT ID, PIC, TXT FROM T ORDER BY ID", {}, o);
    std::size_t seen = 0;
    for (;;) {
        Block b;
        const std::size_t n = cur->Fetch(b, 300);
        if (n == 0) break;
        for (std::size_t r = 0; r < n; ++r, ++seen) {
            const int id = static_cast<int>(b.Data[0].Int(r));
            ASSERT_EQ(id, static_cast<int>(seen));
            if (id % 7 == 3) {
                EXPECT_TRUE(b.Data[1].IsNull(r)) << id;
                EXPECT_TRUE(b.Data[2].IsNull(r)) << id;
                continue;
            }
            const std::size_t len = id == 1100 ? 3000 : id == 1200 ? 20000 : static_cast<std::size_t>(id % 50);
            std::string text;
            for (std::size_t k = 0; k < len; ++k) text += "Ж";
            ASSERT_EQ(b.Data[1].Bytes(r), std::string(len, 'x')) << id;
            ASSERT_EQ(b.Data[2].Bytes(r), text) << id;
        }
    }
    EXPECT_EQ(seen, 1300u);
}

TEST_F(FirebirdServerTest, WideRowsTravelInBlocksWhoseTextTheServerTakes) {
    // On a server a block takes up to 255 rows; 40 columns of long names
    // make the text of so many rows far longer than the 64 KB Firebird 3
    // prepares, so the blocks must hold fewer rows and still every value.
    Connection c("wide");
    OpenNewDatabase(c, "WIN1251");
    constexpr int kCols = 40;
    constexpr int kRows = 600;
    std::string create = "CREATE TABLE T (ID INTEGER NOT NULL";
    std::string insert = "INSERT INTO T (ID", values = ") VALUES (:ID";
    ParamList params;
    ColumnBuffer& ids = params.Add("ID").Own();
    ids.Reset(Storage::Int64);
    std::vector<ColumnBuffer*> texts;
    for (int k = 1; k < kCols; ++k) {
        const std::string name = "A_RATHER_LONG_COLUMN_NAME_" + std::to_string(k);
        create += ", " + name + " VARCHAR(24)";
        insert += ", " + name;
        values += ", :" + name;
        texts.push_back(&params.Add(name).Own());
        texts.back()->Reset(Storage::Text);
    }
    c.Execute(create + ")");
    const auto value = [](int row, int col) {
        return "Ж" + std::to_string(row) + "_" + std::to_string(col) + (row % 3 == 0 ? " ёлка" : "");
    };
    for (int r = 0; r < kRows; ++r) {
        ids.AppendInt(r);
        for (int k = 1; k < kCols; ++k) {
            if ((r + k) % 11 == 0)
                texts[static_cast<std::size_t>(k - 1)]->AppendNull();
            else
                texts[static_cast<std::size_t>(k - 1)]->AppendBytes(value(r, k));
        }
    }
    c.StartTransaction();
    EXPECT_EQ(c.Execute(insert + values + ")", params), kRows);
    c.Commit();

    auto cur = c.OpenCursor("SELECT * FROM T ORDER BY ID", {}, {});
    int seen = 0;
    Block b;
    while (cur->Fetch(b, 1000) > 0) {
        for (std::size_t r = 0; r < b.Rows(); ++r, ++seen) {
            ASSERT_EQ(b.Data[0].Int(r), seen);
            for (int k = 1; k < kCols; ++k) {
                if ((seen + k) % 11 == 0)
                    EXPECT_TRUE(b.Data[static_cast<std::size_t>(k)].IsNull(r)) << seen << " " << k;
                else
                    EXPECT_EQ(b.Data[static_cast<std::size_t>(k)].Bytes(r), value(seen, k)) << seen << " " << k;
            }
        }
    }
    EXPECT_EQ(seen, kRows);
}

// Over a server blobs up to the largest VARCHAR travel inside the insert
// blocks and the fetched rows; larger ones through the blob calls, in the
// same blocks. A long read also fetches larger binary blobs as up to eight
// VARCHAR pieces (here: many of the rows have one); beyond eight pieces the
// blob calls read them. Every size around those limits comes back as it
// went, for binary blobs and for text in a character set of up to 4 bytes a
// character.
TEST_F(FirebirdServerTest, BlobsOfEverySizeAroundTheInlineLimitsComeBackWhole) {
    Connection c("sizes");
    OpenNewDatabase(c, "UTF8");
    c.Execute("CREATE TABLE T (ID INTEGER NOT NULL, PIC BLOB SUB_TYPE BINARY, TXT BLOB SUB_TYPE TEXT)");
    const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 32764, 32765, 32766, 70000, 150000,
                                 8 * 32765, 8 * 32765 + 1};
    constexpr int kRows = 300;
    const auto size = [&](int r) { return sizes[static_cast<std::size_t>(r) % std::size(sizes)]; };
    // Binary bytes of every value (a zero byte too); text of two-byte letters
    // and one-byte digits, so that byte and character counts differ.
    const auto pic = [&](int r) {
        std::string b(size(r), '\0');
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(r)) % 256);
        return b;
    };
    const auto txt = [&](int r) {
        std::string t;
        while (t.size() + 2 <= size(r)) t += (t.size() / 2) % 5 == 0 ? "1Ж" : "Ё";
        return t;
    };
    ParamList params;
    ColumnBuffer& ids = params.Add("ID").Own();
    ids.Reset(Storage::Int64);
    ColumnBuffer& pics = params.Add("PIC").Own();
    pics.Reset(Storage::Bytes);
    ColumnBuffer& txts = params.Add("TXT").Own();
    txts.Reset(Storage::Text);
    for (int r = 0; r < kRows; ++r) {
        ids.AppendInt(r);
        if (r % 13 == 5) {
            pics.AppendNull();
            txts.AppendNull();
            continue;
        }
        pics.AppendBytes(pic(r));
        txts.AppendBytes(txt(r));
    }
    c.StartTransaction();
    EXPECT_EQ(c.Execute("INSERT INTO T (ID, PIC, TXT) VALUES (:ID, :PIC, :TXT)", params), kRows);
    c.Commit();

    for (const bool fit : {true, false}) {
        CursorOptions o;
        o.FitInlineBlobs = fit;
        auto cur = c.OpenCursor("SELECT ID, PIC, TXT FROM T ORDER BY ID", {}, o);
        int seen = 0;
        Block b;
        while (cur->Fetch(b, 100) > 0) {
            for (std::size_t r = 0; r < b.Rows(); ++r, ++seen) {
                ASSERT_EQ(b.Data[0].Int(r), seen);
                if (seen % 13 == 5) {
                    EXPECT_TRUE(b.Data[1].IsNull(r)) << seen;
                    EXPECT_TRUE(b.Data[2].IsNull(r)) << seen;
                    continue;
                }
                ASSERT_EQ(b.Data[1].Bytes(r), pic(seen)) << "row " << seen << ", " << size(seen) << " bytes, fit " << fit;
                ASSERT_EQ(b.Data[2].Bytes(r), txt(seen)) << "row " << seen << ", " << size(seen) << " bytes, fit " << fit;
            }
        }
        EXPECT_EQ(seen, kRows) << fit;
    }
}

// A row of four 30 KB blobs among rows of a few bytes: every row of a block
// declares the block's largest, so such blocks are cut to keep their message
// within the driver's bound, and every row still arrives as it went.
TEST_F(FirebirdServerTest, BlocksWithRowsOfLargeBlobsAreCutAndKeepEveryRow) {
    Connection c("mixed");
    OpenNewDatabase(c, "WIN1251");
    c.Execute("CREATE TABLE T (ID INTEGER NOT NULL, B1 BLOB, B2 BLOB, B3 BLOB, B4 BLOB)");
    constexpr int kRows = 700;
    const auto value = [](int r, int k) {
        const std::size_t n = r % 40 == 7 ? 30000 + static_cast<std::size_t>(k) : 3 + static_cast<std::size_t>(r % 5);
        return std::string(n, static_cast<char>('a' + (r + k) % 26));
    };
    ParamList params;
    ColumnBuffer& ids = params.Add("ID").Own();
    ids.Reset(Storage::Int64);
    std::vector<ColumnBuffer*> blobs;
    for (int k = 1; k <= 4; ++k) {
        blobs.push_back(&params.Add("B" + std::to_string(k)).Own());
        blobs.back()->Reset(Storage::Bytes);
    }
    for (int r = 0; r < kRows; ++r) {
        ids.AppendInt(r);
        for (int k = 1; k <= 4; ++k) blobs[static_cast<std::size_t>(k - 1)]->AppendBytes(value(r, k));
    }
    c.StartTransaction();
    EXPECT_EQ(c.Execute("INSERT INTO T (ID, B1, B2, B3, B4) VALUES (:ID, :B1, :B2, :B3, :B4)", params), kRows);
    c.Commit();

    auto cur = c.OpenCursor("SELECT ID, B1, B2, B3, B4 FROM T ORDER BY ID", {}, {});
    int seen = 0;
    Block b;
    while (cur->Fetch(b, 200) > 0) {
        for (std::size_t r = 0; r < b.Rows(); ++r, ++seen) {
            ASSERT_EQ(b.Data[0].Int(r), seen);
            for (int k = 1; k <= 4; ++k)
                ASSERT_EQ(b.Data[static_cast<std::size_t>(k)].Bytes(r), value(seen, k)) << seen << " " << k;
        }
    }
    EXPECT_EQ(seen, kRows);
}

// Starts a server of its own (scripts/fbserver.sh) and stops it at the end,
// for a test that kills it.
class OwnServer {
public:
    explicit OwnServer(const std::string& dir) : dir_(dir) {
        const std::string cmd = std::string("'") + TROVIX_FBSERVER_SCRIPT + "' start '" + dir_ + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot start a Firebird server: " + cmd);
        server = trovix::test::ReadFbServer(dir_ + "/server.env");
        if (!server) throw std::runtime_error("the server wrote no server.env");
    }
    ~OwnServer() {
        const std::string cmd = std::string("'") + TROVIX_FBSERVER_SCRIPT + "' stop '" + dir_ + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot stop the server: " << cmd;
    }
    std::optional<FbServer> server;

private:
    std::string dir_;
};

// A killed server is reported with the category of a broken link, whichever
// of the client's network errors comes back; its text stays the client's.
TEST_F(FirebirdServerTest, LostConnectionIsReportedByItsCategory) {
    OwnServer own(dir_.File("own-server"));
    const std::string path = dir_.File("lost.fdb");
    const ParamText p = FbParams(path, 3, "WIN1251", &*own.server);
    CreateFbDatabase(p);
    Connection c("doomed");
    c.SetParams(p);
    c.Open();
    c.Execute("CREATE TABLE T (ID INTEGER)");
    c.StartTransaction();
    c.Execute("INSERT INTO T VALUES (1)");

    ASSERT_EQ(::kill(own.server->Pid, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    try {
        c.Execute("INSERT INTO T VALUES (2)");
        FAIL() << "a statement went through to a dead server";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost) << e.what();
        EXPECT_EQ(e.SqlState().substr(0, 2), "08") << e.what();
    }
    try {
        auto cur = c.OpenCursor("SELECT ID FROM T");
        FAIL() << "a query opened on a dead server";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Category(), DbErrorCategory::ConnectionLost) << e.what();
        EXPECT_EQ(e.SqlState().substr(0, 2), "08") << e.what();
    }
    EXPECT_NO_THROW(c.Close());
    EXPECT_FALSE(c.Connected());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(FirebirdServer, DriverConformance,
                         ::testing::Values(BackendFactory{"Dialect3", &Remote3}, BackendFactory{"Dialect1", &Remote1}),
                         trovix::test::BackendName);
