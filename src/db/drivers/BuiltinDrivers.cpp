#include "db/drivers/BuiltinDrivers.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/Driver.h"

// The drivers come from the list in src/db/drivers/CMakeLists.txt: one line
// there adds a driver here.

namespace trovix::db {

#define TROVIX_BUILT_DRIVER(registration, ...) void registration();
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER

namespace {

// The built-in drivers that registration put into the registry, so that
// unregistering leaves every other driver under the same DriverIDs alone.
std::mutex builtinMutex;
std::vector<std::shared_ptr<Driver>> registeredBuiltins;

}  // namespace

void RegisterBuiltinDrivers() {
    std::lock_guard<std::mutex> lock(builtinMutex);
    std::vector<std::shared_ptr<Driver>> standing;
    for (const std::string& id : DriverRegistry::Ids()) {
        std::shared_ptr<Driver> d = DriverRegistry::Find(id);
        bool ours = false;
        for (const std::shared_ptr<Driver>& b : registeredBuiltins) ours = ours || b == d;
        if (d && !ours) standing.push_back(std::move(d));
    }

#define TROVIX_BUILT_DRIVER(registration, ...) registration();
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER

    registeredBuiltins.clear();
#define TROVIX_BUILT_DRIVER(registration, ...)                                             \
    for (const char* id : {__VA_ARGS__})                                                   \
        if (std::shared_ptr<Driver> d = DriverRegistry::Find(id)) registeredBuiltins.push_back(d);
#include "BuiltinDriverList.inc"
#undef TROVIX_BUILT_DRIVER

    for (const std::shared_ptr<Driver>& d : standing) DriverRegistry::Register(d);
}

void UnregisterBuiltinDrivers() {
    std::lock_guard<std::mutex> lock(builtinMutex);
    for (const std::shared_ptr<Driver>& d : registeredBuiltins) {
        const std::string id = d->Id();
        if (DriverRegistry::Find(id) == d) DriverRegistry::Unregister(id);
    }
    registeredBuiltins.clear();
}

}  // namespace trovix::db
