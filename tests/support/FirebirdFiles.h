#pragma once
// Embedded Firebird databases in a test's temporary folder, for the suites
// above the data-access layer: the parameters of one, and its creation with
// a list of statements. Header only: the suites link the data-access layer
// themselves.

#include <string>
#include <vector>

#include "db/Connection.h"
#include "platform/ParamText.h"

namespace trovix::test {

// Parameters of the embedded database at `path`, talking UTF8, opened as
// `user` (embedded access trusts the name).
inline ParamText EmbeddedFbParams(const std::string& path, const std::string& user = "SYSDBA") {
    ParamText p;
    p.Set("DB_TYPE", "2");
    p.Set("DriverID", "IB");
    p.Set("Database", path);
    p.Set("User_Name", user);
    p.Set("CharacterSet", "UTF8");
    return p;
}

// Runs the statements on the database, each committed alone.
inline void ExecuteOnEmbeddedFb(const ParamText& params, const std::vector<std::string>& statements) {
    db::Connection c("test_database_setup");
    c.SetParams(params);
    c.Open();
    for (const std::string& s : statements) c.Execute(s);
    c.Close();
}

// Creates the database and runs the statements, each committed alone.
inline void CreateEmbeddedFb(const ParamText& params, const std::vector<std::string>& statements) {
    ParamText p = params;
    p.Set("CreateDatabase", "Yes");
    ExecuteOnEmbeddedFb(p, statements);
}

}  // namespace trovix::test
