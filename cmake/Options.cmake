# All build switches of the project live here.
option(TROVIX_BUILD_TESTS "Build the GoogleTest suites" ON)
option(TROVIX_BUILD_BENCH "Build the benchmarks in bench/" ON)
option(TROVIX_WITH_GUI "Build the Qt 6 windows (src/app)" ON)
set(TROVIX_WITH_ODBC AUTO CACHE STRING "ODBC drivers (MSSQL, ODBC): ON, OFF or AUTO")
set(TROVIX_WITH_OCI ON CACHE STRING "Oracle driver (ORA, OCI loaded at run time): ON or OFF")
set_property(CACHE TROVIX_WITH_ODBC PROPERTY STRINGS ON OFF AUTO)
set_property(CACHE TROVIX_WITH_OCI PROPERTY STRINGS ON OFF)
