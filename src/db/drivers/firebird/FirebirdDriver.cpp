/*
 * Defines a Driver with id "IB" whose CreateConnection makes FirebirdConnection objects, and
 * registers one shared instance of it with the DriverRegistry.
 */
#include "db/drivers/firebird/FirebirdDriver.h"

#include <memory>

#include "db/Driver.h"
#include "db/drivers/firebird/FirebirdConnection.h"

namespace trovix::db {

namespace {
class FirebirdDriver final : public Driver {
public:
    std::string Id() const override { return "IB"; }
    // Each call makes a new connection, which the caller owns through the returned unique_ptr.
    std::unique_ptr<DriverConnection> CreateConnection() override {
        return std::make_unique<firebird::FirebirdConnection>();
    }
};
}  // namespace

void RegisterFirebirdDriver() { DriverRegistry::Register(std::make_shared<FirebirdDriver>()); }

}  // namespace trovix::db
