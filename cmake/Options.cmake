# All build switches of the project live here.
option(TROVIX_BUILD_TESTS "Build the GoogleTest suites" ON)
option(TROVIX_BUILD_BENCH "Build the benchmarks in bench/" ON)
option(TROVIX_WITH_GUI "Build the Qt 6 windows (src/app)" ON)

# Database drivers: one switch per client library, each ON, OFF or AUTO.
# AUTO builds the driver when its client library is found; ON insists on it
# (configuring fails without it); OFF leaves the driver out, and a connection
# of its DriverIDs then names the switch that brings it. The outcome is
# <switch>_RESOLVED (ON or OFF), which src/db/drivers reads.
set(TROVIX_WITH_FIREBIRD AUTO CACHE STRING "Firebird driver (IB, libfbclient): ON, OFF or AUTO")
set(TROVIX_WITH_ODBC AUTO CACHE STRING "ODBC drivers (MSSQL, ODBC; unixODBC): ON, OFF or AUTO")
set(TROVIX_WITH_OCI AUTO CACHE STRING "Oracle driver (ORA, OCI loaded at run time): ON, OFF or AUTO")
set_property(CACHE TROVIX_WITH_FIREBIRD PROPERTY STRINGS ON OFF AUTO)
set_property(CACHE TROVIX_WITH_ODBC PROPERTY STRINGS ON OFF AUTO)
set_property(CACHE TROVIX_WITH_OCI PROPERTY STRINGS ON OFF AUTO)

# trovix_resolve_driver_switch(<switch> <found> <what is missing> <how to get it>)
function(trovix_resolve_driver_switch switch found missing remedy)
  set(value "${${switch}}")
  string(TOUPPER "${value}" value)
  if(NOT value MATCHES "^(ON|OFF|AUTO)$")
    message(FATAL_ERROR "${switch} must be ON, OFF or AUTO, not \"${${switch}}\"")
  endif()
  if(value STREQUAL "OFF")
    set(${switch}_RESOLVED OFF PARENT_SCOPE)
    message(STATUS "${switch}: OFF (switched off)")
  elseif(found)
    set(${switch}_RESOLVED ON PARENT_SCOPE)
    message(STATUS "${switch}: ON")
  elseif(value STREQUAL "ON")
    message(FATAL_ERROR "${switch}=ON, but ${missing} was not found. ${remedy}, "
                        "or configure with -D${switch}=OFF (or AUTO) to build without this driver.")
  else()
    set(${switch}_RESOLVED OFF PARENT_SCOPE)
    message(STATUS "${switch}: OFF, because ${missing} was not found. ${remedy} and configure "
                   "again to build this driver.")
  endif()
endfunction()

# Firebird client: firebird/Interface.h and libfbclient.so.
find_path(FBCLIENT_INCLUDE_DIR firebird/Interface.h)
find_library(FBCLIENT_LIBRARY NAMES fbclient)
if(FBCLIENT_INCLUDE_DIR AND FBCLIENT_LIBRARY)
  set(_trovix_fbclient_found TRUE)
else()
  set(_trovix_fbclient_found FALSE)
endif()
trovix_resolve_driver_switch(TROVIX_WITH_FIREBIRD ${_trovix_fbclient_found}
  "the Firebird client (firebird/Interface.h, libfbclient)" "Install the package firebird-dev")

# unixODBC: sql.h and libodbc.so.
find_package(ODBC QUIET)
trovix_resolve_driver_switch(TROVIX_WITH_ODBC "${ODBC_FOUND}"
  "unixODBC (sql.h, libodbc)" "Install the package unixodbc-dev")

# The Oracle client is loaded when a connection opens (the driver declares
# the few OCI calls it makes itself), so building needs only dlopen.
if(CMAKE_DL_LIBS OR CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_trovix_dl_found TRUE)
else()
  set(_trovix_dl_found FALSE)
endif()
trovix_resolve_driver_switch(TROVIX_WITH_OCI ${_trovix_dl_found}
  "dlopen (libdl)" "Build on a system with dlopen")

# Sanitizer builds: TROVIX_SANITIZE=address,undefined or thread (empty: none).
# scripts/sanitize.sh configures its own build folder with this switch.
set(TROVIX_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(TROVIX_SANITIZE)
  string(REPLACE "," ";" _trovix_sanitizers "${TROVIX_SANITIZE}")
  foreach(s ${_trovix_sanitizers})
    if(NOT s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "TROVIX_SANITIZE: unknown sanitizer \"${s}\" (address, undefined or thread)")
    endif()
  endforeach()
  if("thread" IN_LIST _trovix_sanitizers AND "address" IN_LIST _trovix_sanitizers)
    message(FATAL_ERROR "TROVIX_SANITIZE: thread cannot be combined with address")
  endif()
  string(REPLACE ";" "," _trovix_sanitize_flag "${_trovix_sanitizers}")
  add_compile_options(-fsanitize=${_trovix_sanitize_flag} -fno-omit-frame-pointer)
  if("undefined" IN_LIST _trovix_sanitizers)
    # A finding stops the test that made it instead of scrolling past.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_link_options(-fsanitize=${_trovix_sanitize_flag})
  message(STATUS "Sanitizers: ${_trovix_sanitize_flag}")
endif()

# Fuzzing: TROVIX_FUZZ=ON (clang only) builds the libFuzzer targets of fuzz/
# and instruments the code they reach. scripts/fuzz.sh configures its own
# build folder with it; it is never part of an ordinary build.
option(TROVIX_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)
if(TROVIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TROVIX_FUZZ needs clang (configure with CC=clang CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
