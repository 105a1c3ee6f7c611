#pragma once
// Creates what is missing of the product schema in a database and leaves
// everything that exists as it is: each table, column, primary key, index,
// generator (sequence, counter), trigger and procedure is looked up in the
// catalogue first. A second run on the same database therefore runs no DDL.
// Progress and every failure go to a log sink with the family's levels;
// one failing object is reported and the others are still attempted.
//
// Thread rules: one call works on one connection on the caller's thread.

#include <cstdint>
#include <functional>
#include <string>

#include "velumbra/SchemaModel.h"

namespace trovix::db {
class Connection;
}

namespace trovix::velumbra {

// Levels of the log callback.
enum LogLevel : int {
    kLogCritical = 1,
    kLogError = 2,
    kLogAlert = 3,
    kLogWarning = 4,
    kLogInfo = 5,
};

using LogSink = std::function<void(int level, const std::string& message)>;

struct RefreshResult {
    int Created = 0;  // objects created or rewritten
    int Errors = 0;   // objects that failed
    int Skipped = 0;  // tables this database cannot hold
};

// Refreshes the schema through an open connection. Throws what the
// connection throws while the catalogue is read (nothing has been changed
// then); DDL failures are reported and counted instead.
RefreshResult RefreshSchema(db::Connection& connection, System system, const LogSink& log);

// Result codes of RefreshDatabase.
enum RefreshCode : int {
    kRefreshOk = 0,
    kRefreshNoDatabase = 1,   // the database could not be opened or its catalogue read
    kRefreshIncomplete = 2,   // some objects could not be created
    kRefreshBadArguments = 3, // no parameter text, or a text without DriverID
};

// Opens the database that a configuration's parameter text describes
// ("DB_TYPE", "DriverID", "Database", "User_Name", ...; the system follows
// from DB_TYPE, else from DriverID), refreshes the schema and closes it.
// Drivers must be registered. Never throws.
int RefreshDatabase(const std::string& parameterText, const LogSink& log);

// The system a configuration's parameters describe: DB_TYPE 3 Oracle, 4 MS
// SQL Server, another number Firebird/InterBase; without a DB_TYPE the
// DriverID decides ("ORA", "MSSQL"/"ODBC", else Firebird/InterBase).
System SystemOfParams(const std::string& parameterText);

}  // namespace trovix::velumbra
