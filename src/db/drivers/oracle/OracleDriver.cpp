/*
 * Defines the "ORA" driver, whose connections are OracleConnection objects, and registers one
 * shared instance of it with the DriverRegistry.
 */
#include "db/drivers/oracle/OracleDriver.h"

#include <memory>

#include "db/Driver.h"
#include "db/drivers/oracle/OracleConnection.h"

namespace trovix::db {

namespace {
class OracleDriver final : public Driver {
public:
    std::string Id() const override { return "ORA"; }
    std::unique_ptr<DriverConnection> CreateConnection() override {
        return std::make_unique<oracle::OracleConnection>();
    }
};
}  // namespace

void RegisterOracleDriver() { DriverRegistry::Register(std::make_shared<OracleDriver>()); }

}  // namespace trovix::db
