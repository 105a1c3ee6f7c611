#pragma once

namespace trovix::db {

// Registers the drivers "MSSQL" (FreeTDS) and "ODBC" (any ODBC driver).
void RegisterOdbcDrivers();

}  // namespace trovix::db
