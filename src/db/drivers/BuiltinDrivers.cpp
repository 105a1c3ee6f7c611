#include "db/drivers/BuiltinDrivers.h"

#include "db/Driver.h"

// The drivers come from the list in src/db/drivers/CMakeLists.txt: one line
// there adds a driver here.

namespace trovix::db {

#define TROVIX_BUILT_DRIVER(registration, ...) void registration();
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER

void RegisterBuiltinDrivers() {
#define TROVIX_BUILT_DRIVER(registration, ...) registration();
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER
}

void UnregisterBuiltinDrivers() {
#define TROVIX_BUILT_DRIVER(registration, ...) \
    for (const char* id : {__VA_ARGS__}) DriverRegistry::Unregister(id);
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER
}

}  // namespace trovix::db
