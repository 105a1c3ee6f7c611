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

}  // namespace
}  // namespace trovix::test

using trovix::test::BackendFactory;
using trovix::test::DriverConformance;

INSTANTIATE_TEST_SUITE_P(Mssql, DriverConformance, ::testing::Values(BackendFactory{"TdsResponder", &trovix::test::Responder}),
                         trovix::test::BackendName);
