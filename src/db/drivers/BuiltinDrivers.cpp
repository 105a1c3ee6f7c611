#include "db/drivers/BuiltinDrivers.h"

#include "db/Driver.h"
#include "db/drivers/FirebirdDriver.h"

namespace trovix::db {

// Each driver of the build adds a line to both functions.
void RegisterBuiltinDrivers() { RegisterFirebirdDriver(); }

void UnregisterBuiltinDrivers() { DriverRegistry::Unregister("IB"); }

}  // namespace trovix::db
