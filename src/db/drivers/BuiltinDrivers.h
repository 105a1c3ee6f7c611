#pragma once
// Registration of the drivers built into the program. The connection layer
// calls this once at start-up; each driver of the build adds itself to the
// DriverRegistry under its DriverID.

namespace trovix::db {

void RegisterBuiltinDrivers();
void UnregisterBuiltinDrivers();

}  // namespace trovix::db
