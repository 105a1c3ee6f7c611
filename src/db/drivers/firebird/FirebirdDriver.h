#pragma once
// The Firebird driver ("IB") of the data-access layer: embedded files and
// remote servers through libfbclient.

namespace trovix::db {

// Registers the driver under DriverID "IB"; calling it again is harmless.
void RegisterFirebirdDriver();

}  // namespace trovix::db
