#pragma once
// The unixODBC side of db/OdbcSetup.h: installed drivers (SQLDrivers), data
// sources (SQLDataSources) and the servers of freetds.conf.

namespace trovix::db::odbc {

// Installs the unixODBC implementation as the process's OdbcSetup().
void InstallOdbcSetup();

}  // namespace trovix::db::odbc
