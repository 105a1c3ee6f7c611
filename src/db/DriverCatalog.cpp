/*
 * Lists every DriverID from an X-macro include, finds entries without regard to letter case after
 * trimming the ID, and explains a missing driver. MissingDriverReason gives one of three reasons:
 * the ID is unknown (the known IDs are listed), the driver is not built (the build switch is
 * named), or the driver is built but not registered.
 */
#include "db/Driver.h"

#include "platform/Text.h"

namespace trovix::db {

namespace {
// Every DriverID of the driver list, built into this program or not.
constexpr DriverCatalogEntry kCatalog[] = {
#define TROVIX_CATALOG_DRIVER(id, buildSwitch, built) {id, buildSwitch, built != 0},
#include "DriverCatalog.inc"
#undef TROVIX_CATALOG_DRIVER
};
}  // namespace

std::span<const DriverCatalogEntry> DriverCatalog() { return kCatalog; }

const DriverCatalogEntry* FindInDriverCatalog(std::string_view id) {
    for (const DriverCatalogEntry& e : kCatalog)
        if (IEquals(e.Id, Trim(id))) return &e;
    return nullptr;
}

std::string MissingDriverReason(std::string_view id) {
    const DriverCatalogEntry* e = FindInDriverCatalog(id);
    if (!e) {
        // The IDs are joined in catalog order and separated by ", ".
        std::string known;
        for (const DriverCatalogEntry& k : kCatalog) {
            if (!known.empty()) known += ", ";
            known += k.Id;
        }
        return "this program knows the DriverIDs " + known;
    }
    if (!e->Built) return "build with -D" + std::string(e->Switch) + "=ON";
    return "its driver is built into this program but was not registered (RegisterBuiltinDrivers)";
}

}  // namespace trovix::db
