#include "db/drivers/BuiltinDrivers.h"

#include "db/Driver.h"

namespace trovix::db {

// Each driver of the build adds a line to both functions.
void RegisterBuiltinDrivers() {}

void UnregisterBuiltinDrivers() {}

}  // namespace trovix::db
