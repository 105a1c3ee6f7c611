#pragma once
// The Oracle driver ("ORA") of the data-access layer, over the Oracle Call
// Interface loaded at the first connection (OciApi.h).

namespace trovix::db {

// Registers the driver under DriverID "ORA"; calling it again is harmless.
void RegisterOracleDriver();

}  // namespace trovix::db
