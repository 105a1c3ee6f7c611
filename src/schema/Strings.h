#pragma once
// Texts of the schema layer that reach a person (the context texts of
// metadata errors, shown in the main window's log) or a database.

namespace trovix::schema::strings {

// Initial parameters of the data module's connections.
inline constexpr const char* kInitialUserParam = "USER NAME";
inline constexpr const char* kInitialUser = "SYSDBA";
inline constexpr const char* kInitialPasswordParam = "PASSWORD";
// The name a query is bound to when it is made without any connection.
inline constexpr const char* kDefaultConnectionName = "DBSource";
// Component name of the preview query in the SQL trace.
inline constexpr const char* kPreviewQueryName = "T";

// Context texts of metadata errors.
inline constexpr const char* kGetFieldsOn = "GetFields on ";

inline constexpr const char* kFbErrorGettingTables = "Error getting tables";
inline constexpr const char* kFbErrorGettingTableFields = "Error getting table fields";
inline constexpr const char* kFbIndexRowFor = "GetFbTblMetaData: on get indexes for ";
inline constexpr const char* kFbIndexes = "GetFbTblMetaData: Indexes";
inline constexpr const char* kFbIndexSource = "GetFbTblMetaData: Index source";
inline constexpr const char* kFbTriggerRowFor = "GetFbTblMetaData: on triggers for ";
inline constexpr const char* kFbTriggers = "GetFbTblMetaData: Triggers";

inline constexpr const char* kMsTablesOnTables = "GetMsTables on Tables";
inline constexpr const char* kMsTablesOnFields = "GetMsTables on Fields";
inline constexpr const char* kMsIndexes = "GetMsTblMetaData: Indexes";
inline constexpr const char* kMsIndexSource = "GetMsTblMetaData: Index source";
inline constexpr const char* kMsTriggers = "GetMsTblMetaData: Triggers";
inline constexpr const char* kOraTables = "GetOraTables: Tables";
inline constexpr const char* kOraFields = "GetOraTables: Fields";
inline constexpr const char* kOraIndexes = "GetOraTblMetaData: Indexes";
inline constexpr const char* kOraIndexSource = "GetOraTblMetaData: Index source";
inline constexpr const char* kOraTriggers = "GetOraTblMetaData: Triggers";
inline constexpr const char* kConnectionLost =
    "The connection to a database was lost earlier in this session, so nothing more is read from "
    "it and the table's columns were left as they were. Restart trovix and open the databases again.";
inline constexpr const char* kIndexWithoutTable = "The index has no table: ";
inline constexpr const char* kSecondDataModule =
    "A data module already exists in this process; release it before creating another";

}  // namespace trovix::schema::strings
