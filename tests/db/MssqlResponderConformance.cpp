// The driver conformance suite for DriverID "MSSQL": the driver, unixODBC
// and FreeTDS's ODBC driver against the run's TDS test responder (CTest
// fixture "tdsserver", tests/db/tds). Each context works in a database of its
// own, which the responder makes on the first login that names it.

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "OdbcContext.h"
#include "conformance/BackendContext.h"
#include "conformance/DriverConformance.h"
#include "db/Connection.h"
#include "db/DateTime.h"
#include "db/DbError.h"
#include "db/Params.h"
#include "db/ValueConvert.h"
#include "db/drivers/odbc/OdbcDriver.h"

namespace trovix::test {
namespace {

class MssqlResponderContext : public BackendContext {
public:
    MssqlResponderContext() {
        db::RegisterOdbcDrivers();
        const auto env = ReadServerEnv("tdsserver");
        if (!env)
            throw BackendUnavailable("no TDS responder for this run: run these tests through ctest, whose fixture "
                                     "tdsserver starts one (tests/db/tds/tdsserver.sh)");
        static std::atomic<int> serial{0};
        params_.Set("DriverID", "MSSQL");
        params_.Set("Server", env->at("TROVIX_TDS_HOST"));
        params_.Set("Port", env->at("TROVIX_TDS_PORT"));
        params_.Set("Database", "conf_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        params_.Set("User_Name", env->at("TROVIX_TDS_USER"));
        params_.Set("Password", env->at("TROVIX_TDS_PASSWORD"));
        params_.Set("Encrypt", "No");
        params_.Set("LoginTimeout", "10");
        conn_ = OpenAnother();
    }

    db::Connection& Conn() override { return *conn_; }
    std::unique_ptr<db::Connection> OpenAnother() override {
        auto c = std::make_unique<db::Connection>("mssql_conformance");
        c->SetParams(params_);
        c->Open();
        return c;
    }

    std::string TypeName(ColumnKind kind) const override {
        switch (kind) {
            case ColumnKind::Int16: return "SMALLINT";
            case ColumnKind::Int32: return "INT";
            case ColumnKind::Int64: return "BIGINT";
            case ColumnKind::Decimal: return "NUMERIC(18,4)";
            case ColumnKind::Double: return "FLOAT";
            case ColumnKind::FixedChar: return "NCHAR(10)";
            case ColumnKind::VarChar: return "NVARCHAR(60)";
            case ColumnKind::Date: return "DATE";
            case ColumnKind::Time: return "TIME(7)";
            case ColumnKind::TimeStamp: return "DATETIME2(7)";
            case ColumnKind::Memo: return "NVARCHAR(MAX)";
            case ColumnKind::Blob: return "VARBINARY(MAX)";
            case ColumnKind::Boolean: return "BIT";
        }
        return {};
    }

    TFieldType ExpectedType(ColumnKind kind) const override {
        switch (kind) {
            case ColumnKind::Int16: return ftSmallint;
            case ColumnKind::Int32: return ftInteger;
            case ColumnKind::Int64: return ftLargeint;
            case ColumnKind::Decimal: return ftBCD;
            case ColumnKind::Double: return ftFloat;
            case ColumnKind::FixedChar: return ftFixedChar;
            case ColumnKind::VarChar: return ftWideString;
            case ColumnKind::Date: return ftDate;
            case ColumnKind::Time: return ftTime;
            case ColumnKind::TimeStamp: return ftTimeStamp;
            case ColumnKind::Memo: return ftMemo;
            case ColumnKind::Blob: return ftBlob;
            case ColumnKind::Boolean: return ftBoolean;
        }
        return ftUnknown;
    }

    std::int64_t TimeResolutionTicks() const override { return 1; }
    bool ReportsFailedRow() const override { return true; }

private:
    ParamText params_;
    std::unique_ptr<db::Connection> conn_;
};

std::unique_ptr<BackendContext> Responder() { return std::make_unique<MssqlResponderContext>(); }

// Dates before 1600-03-01, which FreeTDS's date structures carry up to two
// days off, reach the server and come back exactly: in one array execution
// that mixes them with later dates and one row per server call.
TEST(MssqlEarlyDates, ReachTheServerAndComeBackExactly) {
    std::unique_ptr<BackendContext> ctx;
    try {
        ctx = Responder();
    } catch (const BackendUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    db::Connection& c = ctx->Conn();
    c.Execute("CREATE TABLE T_EARLY (ID INT NOT NULL PRIMARY KEY, D DATE, TS DATETIME2(7))");
    const db::CivilDateTime cases[] = {
        {1, 1, 1, 0, 0, 0, 0},          {1, 1, 2, 0, 0, 0, 0},
        {1, 1, 1, 23, 59, 59, 9999999}, {4, 2, 29, 12, 0, 0, 1},
        {1582, 10, 4, 6, 30, 0, 0},     {1600, 2, 29, 23, 59, 59, 9999999},
        {1600, 3, 1, 0, 0, 0, 0},       {2024, 5, 6, 7, 8, 9, 1234567},
    };
    const std::size_t rows = std::size(cases);
    db::ParamList params;
    db::Param& id = params.Add("ID");
    id.SetType(ftInteger);
    id.Own().Reset(Storage::Int64);
    db::Param& d = params.Add("D");
    d.SetType(ftDate);
    d.Own().Reset(Storage::DateTime);
    db::Param& ts = params.Add("TS");
    ts.SetType(ftTimeStamp);
    ts.Own().Reset(Storage::DateTime);
    for (std::size_t r = 0; r < rows; ++r) {
        const db::CivilDateTime& x = cases[r];
        id.Own().AppendInt(static_cast<std::int64_t>(r));
        d.Own().AppendInt(db::ToTicks({x.Year, x.Month, x.Day, 0, 0, 0, 0}));
        ts.Own().AppendInt(db::ToTicks(x));
    }
    for (const int arraySize : {2147483647, 1}) {
        c.SetArrayDmlSize(arraySize);
        c.Execute("DELETE FROM T_EARLY");
        EXPECT_EQ(c.Execute("INSERT INTO T_EARLY (ID, D, TS) VALUES (:ID, :D, :TS)", params),
                  static_cast<std::int64_t>(rows));

        // The server holds the days themselves, whatever the reading does.
        auto byText = c.OpenCursor("SELECT ID FROM T_EARLY WHERE D = '0001-01-02'");
        db::Block one;
        ASSERT_EQ(byText->Fetch(one, 10), 1u);
        EXPECT_EQ(db::ValueAsInt(one.Data[0], 0), 1);

        auto cur = c.OpenCursor("SELECT ID, D, TS FROM T_EARLY ORDER BY ID");
        db::Block got;
        ASSERT_EQ(cur->Fetch(got, 100), rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::string where = "array size " + std::to_string(arraySize) + ", row " + std::to_string(r);
            EXPECT_EQ(db::FormatTicks(got.Data[1].Int(r), true, false), db::FormatTicks(d.Values().Int(r), true, false))
                << where;
            EXPECT_EQ(db::FormatTicks(got.Data[2].Int(r)), db::FormatTicks(ts.Values().Int(r))) << where;
        }
    }
}

// FreeTDS serves one active statement per connection (MARS is never asked
// for): a statement sent while a cursor still has rows runs on a second
// connection of the same configuration, and both read what they should;
// inside an explicit transaction that would split the work between two
// transactions, so it is refused with a clear error instead.
TEST(MssqlOneActiveStatement, AStatementDuringAnOpenCursorTakesASecondConnection) {
    std::unique_ptr<BackendContext> ctx;
    try {
        ctx = Responder();
    } catch (const BackendUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    db::Connection& c = ctx->Conn();
    c.Execute("CREATE TABLE T_MANY (ID INT NOT NULL PRIMARY KEY)");
    c.Execute("CREATE TABLE T_SIDE (ID INT NOT NULL PRIMARY KEY)");
    for (int i = 0; i < 300; ++i) c.Execute("INSERT INTO T_MANY (ID) VALUES (" + std::to_string(i) + ")");

    auto cur = c.OpenCursor("SELECT ID FROM T_MANY ORDER BY ID");
    db::Block got;
    ASSERT_EQ(cur->Fetch(got, 10), 10u);
    EXPECT_EQ(c.Execute("INSERT INTO T_SIDE (ID) VALUES (1)"), 1);
    auto count = c.OpenCursor("SELECT count(*) FROM T_SIDE");
    db::Block n;
    ASSERT_EQ(count->Fetch(n, 10), 1u);
    EXPECT_EQ(db::ValueAsInt(n.Data[0], 0), 1);
    count.reset();
    // The first cursor goes on where it stood.
    std::int64_t next = 10, rows = 10;
    while (const std::size_t k = cur->Fetch(got, 100)) {
        EXPECT_EQ(db::ValueAsInt(got.Data[0], 0), next);
        next += static_cast<std::int64_t>(k);
        rows += static_cast<std::int64_t>(k);
    }
    EXPECT_EQ(rows, 300);
    cur.reset();

    c.StartTransaction();
    auto inTx = c.OpenCursor("SELECT ID FROM T_MANY ORDER BY ID");
    ASSERT_EQ(inTx->Fetch(got, 10), 10u);
    try {
        c.Execute("INSERT INTO T_SIDE (ID) VALUES (2)");
        ADD_FAILURE() << "a statement beside an open cursor ran inside the transaction";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("one active statement per connection"), std::string::npos) << e.what();
    }
    inTx.reset();
    c.Rollback();
}

// Through DriverID "ODBC" and FreeTDS's ODBC driver, as an operator gives
// it (no client character set), text that the database's code page (1252)
// cannot hold is sent empty by FreeTDS, which answers "success with
// information". That is a failure of the execution, reported with the
// driver's first error and its row, and nothing of it stays.
TEST(MssqlThroughOdbc, TextTheServerCannotHoldFailsWithTheDriversFirstError) {
    db::RegisterOdbcDrivers();
    const auto env = ReadServerEnv("tdsserver");
    if (!env) GTEST_SKIP() << "no TDS responder for this run";
    static std::atomic<int> serial{0};
    ParamText p;
    p.Set("DriverID", "ODBC");
    p.Set("ODBCDriver", TROVIX_TDSODBC_DRIVER);
    p.Set("ODBCAdvanced", "TDS_Version=7.4");
    p.Set("Server", env->at("TROVIX_TDS_HOST"));
    p.Set("Port", env->at("TROVIX_TDS_PORT"));
    p.Set("Database", "odbc_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    p.Set("User_Name", env->at("TROVIX_TDS_USER"));
    p.Set("Password", env->at("TROVIX_TDS_PASSWORD"));
    p.Set("LoginTimeout", "10");
    db::Connection c("mssql_odbc");
    c.SetParams(p);
    c.Open();
    c.Execute("CREATE TABLE T_TEXT (ID INT NOT NULL PRIMARY KEY, NAME VARCHAR(40))");
    db::ParamList params;
    db::ColumnBuffer& ids = params.Add("ID").Own();
    ids.Reset(Storage::Int64);
    db::ColumnBuffer& names = params.Add("NAME").Own();
    names.Reset(Storage::Text);
    for (int r = 0; r < 10; ++r) {
        ids.AppendInt(r);
        names.AppendBytes(r == 6 || r == 8 ? "Имя " + std::to_string(r) : "name " + std::to_string(r));
    }
    try {
        c.Execute("INSERT INTO T_TEXT (ID, NAME) VALUES (:ID, :NAME)", params);
        ADD_FAILURE() << "the text was taken";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Error converting characters into server's character set"),
                  std::string::npos) << e.what();
        EXPECT_EQ(e.FailedRow(), 6) << e.what();
    }
    auto cur = c.OpenCursor("SELECT COUNT(*) FROM T_TEXT");
    db::Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    EXPECT_EQ(db::ValueAsInt(b.Data[0], 0), 0);
}

}  // namespace
}  // namespace trovix::test

using trovix::test::BackendFactory;
using trovix::test::DriverConformance;

INSTANTIATE_TEST_SUITE_P(Mssql, DriverConformance, ::testing::Values(BackendFactory{"TdsResponder", &trovix::test::Responder}),
                         trovix::test::BackendName);
