#pragma once
// Firebird backends of the driver conformance suite and the helpers the
// Firebird tests share: databases made in a temporary folder, embedded or on
// the private test server that the CTest fixture starts.

#include <memory>
#include <optional>
#include <string>

#include "conformance/BackendContext.h"
#include "db/Connection.h"
#include "platform/ParamText.h"
#include "support/FbServer.h"
#include "support/TempDir.h"

namespace trovix::test {

// Parameters of a Firebird connection to `database` (embedded when server is
// empty).
ParamText FbParams(const std::string& database, int dialect = 3, const std::string& charset = "WIN1251",
                   const FbServer* server = nullptr);
// Creates the database with the driver's CreateDatabase parameter.
void CreateFbDatabase(const ParamText& params);

class FirebirdContext : public BackendContext {
public:
    FirebirdContext(int dialect, std::optional<FbServer> server);
    ~FirebirdContext() override;

    db::Connection& Conn() override { return *conn_; }
    std::unique_ptr<db::Connection> OpenAnother() override;
    std::string TypeName(ColumnKind kind) const override;
    TFieldType ExpectedType(ColumnKind kind) const override;
    int DecimalScale() const override { return dialect_ == 1 ? 2 : 4; }
    std::string DecimalMax() const override {
        return dialect_ == 1 ? "9999999999999.99" : "99999999999999.9999";
    }
    std::int64_t TimeResolutionTicks() const override { return 1000; }
    bool ReportsFailedRow() const override { return true; }

    const ParamText& Params() const { return params_; }

private:
    int dialect_;
    TempDir dir_;
    ParamText params_;
    std::unique_ptr<db::Connection> conn_;
};

}  // namespace trovix::test
