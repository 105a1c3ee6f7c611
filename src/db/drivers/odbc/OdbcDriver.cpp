/*
 * Registers one driver object for each DriverID, "MSSQL" and "ODBC", each creating an
 * OdbcConnection with its own flag, and then installs the ODBC setup helper.
 */
#include "db/drivers/odbc/OdbcDriver.h"

#include <memory>

#include "db/Driver.h"
#include "db/drivers/odbc/OdbcConnection.h"
#include "db/drivers/odbc/OdbcInventory.h"

namespace trovix::db {

namespace {
class OdbcDriver final : public Driver {
public:
    explicit OdbcDriver(bool mssql) : mssql_(mssql) {}
    std::string Id() const override { return mssql_ ? "MSSQL" : "ODBC"; }
    std::unique_ptr<DriverConnection> CreateConnection() override {
        return std::make_unique<odbc::OdbcConnection>(mssql_);
    }

private:
    // True for "MSSQL". It selects the Id and is passed to every connection this driver creates.
    bool mssql_;
};
}  // namespace

void RegisterOdbcDrivers() {
    DriverRegistry::Register(std::make_shared<OdbcDriver>(true));
    DriverRegistry::Register(std::make_shared<OdbcDriver>(false));
    // The manager's ODBC helper lists the installation through the same
    // driver manager.
    odbc::InstallOdbcSetup();
}

}  // namespace trovix::db
