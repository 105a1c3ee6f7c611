// The Oracle driver against a real server: the driver conformance suite and
// the array execution's all-or-nothing rule. They run only when the
// environment variable TROVIX_TEST_ORACLE holds a connection,
//   TROVIX_TEST_ORACLE=user/password@host:port/service
// to a schema kept for tests (the suite drops and creates its own tables
// there: T_TYPES, T_DEC, ...), with an Oracle client the driver can load
// (TROVIX_ORACLE_CLIENT, ORACLE_HOME or the loader's search path).
// Otherwise every case is skipped with a message saying so.

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "conformance/BackendContext.h"
#include "conformance/DriverConformance.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "db/drivers/oracle/OracleDriver.h"

using namespace trovix;
using namespace trovix::db;
using trovix::test::BackendContext;
using trovix::test::BackendFactory;
using trovix::test::BackendUnavailable;
using trovix::test::ColumnKind;
using trovix::test::DriverConformance;

namespace {

// The text is carried by the BackendUnavailable that ServerParams throws; the array test below
// turns that exception into GTEST_SKIP with this message, so a run without a server reports why it
// skipped.
constexpr const char* kHowToEnable =
    "no Oracle server for this run: set TROVIX_TEST_ORACLE=user/password@host:port/service (a schema for tests "
    "only) and make the Oracle client loadable (TROVIX_ORACLE_CLIENT or ORACLE_HOME) to run these tests";

// The objects the tests here and the conformance suite create.
constexpr const char* kTestObjects[] = {"V_A",    "T_CHILD", "T_PARENT", "A_TAB", "B_TAB",  "T_BLOCK", "T_CUR",
                                        "T_DEC",  "T_FAIL",  "T_MAP",    "T_NP",  "T_SIZES", "T_TX",   "T_TYPES",
                                        "T_ORA_ARRAY"};

// Splits TROVIX_TEST_ORACLE at the first '/' and the last '@', so the user cannot hold '/' but the
// password may hold both '/' and '@'. For example, "scott/ti@ger@db:1521/XE" gives User_Name
// "scott", Password "ti@ger" and Database "db:1521/XE". Everything after the last '@' goes into
// Database unchanged. A missing or empty variable, or an '@' before the first '/', throws
// BackendUnavailable instead of returning.
ParamText ServerParams() {
    const char* server = std::getenv("TROVIX_TEST_ORACLE");
    if (!server || !*server) throw BackendUnavailable(kHowToEnable);
    const std::string s(server);
    const std::size_t slash = s.find('/');
    const std::size_t at = s.rfind('@');
    if (slash == std::string::npos || at == std::string::npos || at < slash)
        throw BackendUnavailable("TROVIX_TEST_ORACLE must read user/password@host:port/service, not \"" + s + "\"");
    ParamText p;
    // Kind 3 with DriverID ORA is the same pairing the configuration store gives Oracle texts.
    p.Set("DB_TYPE", "3");
    p.Set("DriverID", "ORA");
    p.Set("User_Name", s.substr(0, slash));
    p.Set("Password", s.substr(slash + 1, at - slash - 1));
    p.Set("Database", s.substr(at + 1));
    p.Set("CharacterSet", "CL8MSWIN1251");
    return p;
}

// The driver is registered before the connection is built so that DriverID ORA can be resolved
// when Open runs. The name tells the suite's two connections apart (oraconf and oraconf2). If the
// variable is unusable, ServerParams throws before Open is ever reached.
std::unique_ptr<Connection> OpenServer(const std::string& name) {
    RegisterOracleDriver();
    auto c = std::make_unique<Connection>(name);
    c->SetParams(ServerParams());
    c->Open();
    return c;
}

// Names starting with V_ are dropped as views; every other name is dropped as a table. CASCADE
// CONSTRAINTS lets a referenced table such as T_PARENT go regardless of order, and PURGE keeps the
// dropped tables out of the recycle bin. Each DbError is swallowed so that one missing object does
// not stop the rest of the loop.
void DropTestObjects(Connection& c) {
    for (const char* name : kTestObjects) {
        const bool view = std::string(name).starts_with("V_");
        try {
            c.Execute(std::string(view ? "DROP VIEW " : "DROP TABLE ") + name + (view ? "" : " CASCADE CONSTRAINTS PURGE"));
        } catch (const DbError&) {
            // Not there: nothing to drop.
        }
    }
}

class OracleContext : public BackendContext {
public:
    // Dropping on construction clears objects left by an interrupted run, which would otherwise
    // make the suite's CREATE TABLE statements fail.
    OracleContext() : conn_(OpenServer("oraconf")) { DropTestObjects(*conn_); }
    // The catch-all keeps an exception from leaving the destructor, which would terminate the test
    // process.
    ~OracleContext() override {
        try {
            DropTestObjects(*conn_);
        } catch (...) {
            // The server went away; the next run drops them.
        }
    }

    Connection& Conn() override { return *conn_; }
    std::unique_ptr<Connection> OpenAnother() override { return OpenServer("oraconf2"); }
    // Time and Boolean get an empty name: this context gives those kinds no Oracle column type.
    // The return after the switch covers values outside the enumerators.
    std::string TypeName(ColumnKind kind) const override {
        switch (kind) {
            case ColumnKind::Int16: return "NUMBER(4)";
            case ColumnKind::Int32: return "NUMBER(9)";
            case ColumnKind::Int64: return "NUMBER(19)";
            case ColumnKind::Decimal: return "NUMBER(18,4)";
            case ColumnKind::Double: return "BINARY_DOUBLE";
            case ColumnKind::FixedChar: return "CHAR(10 CHAR)";
            case ColumnKind::VarChar: return "VARCHAR2(60 CHAR)";
            case ColumnKind::Date: return "DATE";
            case ColumnKind::Time: return "";
            case ColumnKind::TimeStamp: return "TIMESTAMP(7)";
            case ColumnKind::Memo: return "CLOB";
            case ColumnKind::Blob: return "BLOB";
            case ColumnKind::Boolean: return "";
        }
        return "";
    }
    // These are the field types the driver must report for the columns TypeName creates. NUMBER(4)
    // and NUMBER(9) map to the small and plain integer types, and DATE maps to a date-time. Time
    // and Boolean, which have no column here, fall through to ftUnknown.
    TFieldType ExpectedType(ColumnKind kind) const override {
        switch (kind) {
            case ColumnKind::Int16: return ftSmallint;
            case ColumnKind::Int32: return ftInteger;
            case ColumnKind::Int64: return ftFMTBcd;  // 19 digits: beyond NUMBER(18)
            case ColumnKind::Decimal: return ftBCD;
            case ColumnKind::Double: return ftFloat;
            case ColumnKind::FixedChar: return ftFixedChar;
            case ColumnKind::VarChar: return ftString;
            case ColumnKind::Date: return ftDateTime;
            case ColumnKind::TimeStamp: return ftTimeStamp;
            case ColumnKind::Memo: return ftOraClob;
            case ColumnKind::Blob: return ftOraBlob;
            case ColumnKind::Time:
            case ColumnKind::Boolean: break;
        }
        return ftUnknown;
    }
    std::int64_t TimeResolutionTicks() const override { return 1; }
    // True because this driver names the failing row of an array execution; the test below checks
    // that index.
    bool ReportsFailedRow() const override { return true; }

private:
    std::unique_ptr<Connection> conn_;
};

// The OracleContext constructor connects at once, so a missing server surfaces as
// BackendUnavailable at the moment the factory is called.
std::unique_ptr<BackendContext> MakeOracle() { return std::make_unique<OracleContext>(); }

INSTANTIATE_TEST_SUITE_P(OracleServer, DriverConformance, ::testing::Values(BackendFactory{"Server", &MakeOracle}),
                         trovix::test::BackendName);

// Five rows with IDs 1, 2, 3, 2 and 5 go in as one array. The fourth row repeats key 2, so the
// zero-based failed row is 3. Rows 0 to 2 were valid on their own, yet the count afterwards must
// be 0: the whole array is all or nothing.
TEST(OracleServer, FailingRowOfAnArrayInsertLeavesNoRowAndIsNamed) {
    std::unique_ptr<OracleContext> ctx;
    // The context is built inside try so that a run without a server skips this test rather than
    // failing it.
    try {
        ctx = std::make_unique<OracleContext>();
    } catch (const BackendUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    Connection& c = ctx->Conn();
    c.Execute("CREATE TABLE T_ORA_ARRAY (ID NUMBER(9) PRIMARY KEY, NAME VARCHAR2(20 CHAR))");
    ParamList p;
    Param& id = p.Add("ID");
    id.SetType(ftInteger);
    // ID's own storage is reset to Int64 before any value is appended. NAME is filled only through
    // AppendBytes.
    id.Own().Reset(Storage::Int64);
    Param& name = p.Add("NAME");
    name.SetType(ftString);
    // Each pass appends one value to both parameters, so the list holds five rows and a single
    // Execute sends them all.
    for (const int v : {1, 2, 3, 2, 5}) {
        id.Own().AppendInt(v);
        name.Own().AppendBytes("\xD0\x9A\xD0\xBE\xD0\xB4 " + std::to_string(v));  // "Код n"
    }
    try {
        c.Execute("INSERT INTO T_ORA_ARRAY (ID, NAME) VALUES (:ID, :NAME)", p);
        ADD_FAILURE() << "a duplicate key went in";
    } catch (const DbError& e) {
        // Index 3 is the zero-based position of the second 2 in the ID list.
        EXPECT_EQ(e.FailedRow(), 3);
        EXPECT_EQ(e.Category(), DbErrorCategory::ConstraintViolation);
    }
    // A count of zero proves that the rows before the failing one were not kept either.
    auto cur = c.OpenCursor("SELECT COUNT(*) FROM T_ORA_ARRAY");
    Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    // Column 0, row 0 of the fetched block holds the COUNT(*) result.
    EXPECT_EQ(ValueAsInt(b.Data[0], 0), 0);
}

}  // namespace
