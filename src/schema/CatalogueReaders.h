#pragma once
// The catalogue readers: one pair of operations per database system, called
// by the data module's GetDbTables / GetDbTblMetaData according to the DB
// kind (Oracle, MS SQL Server, and Firebird/InterBase for every other kind).
//
// The table-list readers replace the list's contents with the connection's
// tables (only when the names could be read) and then read the columns of
// every table in the list through TDM::GetFields. The metadata readers add
// indexes with their CREATE INDEX texts, triggers with their CREATE TRIGGER
// texts and the generators the triggers use to the tables already listed;
// they clear nothing. No reader raises: every failure goes once to the data
// module's error handler with a context text naming the failed step.
//
// Thread rules: called on the UI thread while nothing else uses the list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/Connection.h"
#include "schema/Lists.h"

namespace trovix {

class TDM;

// Firebird/InterBase.
void GetFbTables(TDM& dm, db::Connection& connection, TTblList& list);
void GetFbTblMetaData(TDM& dm, db::Connection& connection, TTblList& list);

// The trigger's event text for a Firebird RDB$TRIGGER_TYPE code: "BEFORE
// INSERT", "AFTER UPDATE", ...; a trigger on several events joins them with
// " OR " ("BEFORE INSERT OR UPDATE"). A code that names no table event gives
// "BEFORE INSERT".
std::string FbTriggerTypeText(std::int64_t type);

// The foreign keys of a Firebird/InterBase database, one row per key column
// in key order: child table, parent table, constraint, delete rule
// (RDB$DELETE_RULE: CASCADE, SET NULL, SET DEFAULT, NO ACTION, RESTRICT),
// child column, parent column. Names come padded with blanks (CHAR columns).
// The MS SQL Server and Oracle forms are in CatalogueSql.h.
extern const char* const kFbForeignKeysSql;

// MS SQL Server.
void GetMsTables(TDM& dm, db::Connection& connection, TTblList& list);
void GetMsTblMetaData(TDM& dm, db::Connection& connection, TTblList& list);

// The counter code an MS SQL Server trigger draws its numbers with: the
// first quoted string after a call of GETIDOBJECT (found without regard to
// letter case), in the letter case of the text, the last such call winning.
// nullopt when no call is followed by a quoted string.
std::optional<std::string> MsCounterOfSource(std::string_view triggerSource);

// Oracle.
void GetOraTables(TDM& dm, db::Connection& connection, TTblList& list);
void GetOraTblMetaData(TDM& dm, db::Connection& connection, TTblList& list);

}  // namespace trovix
