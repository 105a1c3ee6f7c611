#pragma once
// Embedded Firebird databases for the schema and demo tests: a new dialect 1
// WIN1251 database in a temporary folder, and a readable snapshot of the
// catalogue (tables, columns with their types, keys, indexes with their
// columns, triggers with their texts, generators with their values).

#include <string>
#include <vector>

#include "db/Connection.h"
#include "dbmanager/DemoSetup.h"

namespace trovix::test {

// The configuration text of an embedded database at the path.
inline ParamText FirebirdConfig(const std::string& path) { return demo::DemoConfig(path); }

// Creates the database file (SQL dialect 1, default character set WIN1251).
void CreateFirebirdDatabase(const std::string& path);

// Every row of a query, its cells as text (unchanged, null as NULL) joined
// by " | ". Text other than ASCII goes in as parameters, not in the SQL.
std::vector<std::string> QueryRows(db::Connection& c, const std::string& sql, const db::ParamList& params = {});
std::string QueryValue(db::Connection& c, const std::string& sql, const db::ParamList& params = {});

// The user objects of the catalogue, one sorted line each.
std::vector<std::string> CatalogueSnapshot(db::Connection& c);

}  // namespace trovix::test
