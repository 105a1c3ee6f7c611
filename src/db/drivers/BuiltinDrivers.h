#pragma once
// Registration of the drivers built into the program. The connection layer
// calls this once at start-up; each driver of the build adds itself to the
// DriverRegistry under its DriverID.
//
// A driver registered under one of those DriverIDs before (a test's
// recording driver, or a program embedding the layer with a driver of its
// own) stays registered: the built-in drivers only answer the DriverIDs
// nobody answers yet, and unregistering removes only what they registered.

namespace trovix::db {

void RegisterBuiltinDrivers();
void UnregisterBuiltinDrivers();

}  // namespace trovix::db
