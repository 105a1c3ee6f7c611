#pragma once
// The catalogue queries of Oracle and MS SQL Server in one place: those the
// catalogue readers of the transfer run (table lists, indexes, triggers, the
// one-row probes) and those the product schema library runs to see what a
// database already holds. Header only, so that the schema library, which
// carries its own copy of the data-access layer, and the readers include
// the same texts without linking each other.
//
// Names that go into a query's text are string literals built with
// SqlStringLiteral, never pasted in as they are.

#include <string>
#include <string_view>

namespace trovix::catalogue {

// The tablespace of the product's Oracle tables, and the counter table that
// MS SQL Server databases of the product use in place of generators.
inline constexpr std::string_view kOracleTablespace = "TSVORKA";
inline constexpr std::string_view kCounterTable = "GENIDTAB";
// The procedure that MS SQL Server triggers call with a counter's code as
// a quoted string to draw numbers from GENIDTAB.
inline constexpr std::string_view kCounterProcedure = "GETIDOBJECT";

// 'text' with each quote doubled.
inline std::string SqlStringLiteral(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

namespace oracle {

// --- the transfer's reader
// The queries of indexes and triggers also read the catalogue's STATUS, so
// that an object already off before a run (an UNUSABLE index, a DISABLED
// trigger) is left off after it.
inline constexpr const char* kCurrentSchema = "select sys_context('USERENV', 'CURRENT_SCHEMA') from dual";
// The one-row probe of a table's columns: "SELECT * FROM " + name + kProbeTail.
inline constexpr const char* kProbeTail = " WHERE ROWNUM<2";
inline constexpr const char* kIndexes =
    "SELECT TB.TABLE_NAME, IX.INDEX_NAME, IC.COLUMN_NAME,\r\n"
    "IC.COLUMN_POSITION, IX.UNIQUENESS, CS.CONSTRAINT_TYPE, IX.STATUS\r\n"
    "FROM ALL_TABLES TB\r\n"
    "INNER JOIN ALL_INDEXES IX ON TB.TABLE_NAME = IX.TABLE_NAME AND IX.TABLESPACE_NAME = 'TSVORKA'\r\n"
    "INNER JOIN ALL_IND_COLUMNS IC ON TB.TABLE_NAME = IC.TABLE_NAME AND IX.INDEX_NAME = IC.INDEX_NAME\r\n"
    "LEFT JOIN ALL_CONSTRAINTS CS ON IX.INDEX_NAME = CS.INDEX_NAME\r\n"
    "WHERE TB.TABLESPACE_NAME = 'TSVORKA'\r\n"
    "ORDER BY TB.TABLE_NAME, IX.INDEX_NAME, IC.COLUMN_POSITION";
inline constexpr const char* kTriggers =
    "SELECT TB.TABLE_NAME, TR.TRIGGER_NAME, TR.DESCRIPTION, TR.TRIGGER_BODY, TR.STATUS\r\n"
    "FROM ALL_TABLES TB\r\n"
    "INNER JOIN ALL_TRIGGERS TR ON TB.TABLE_NAME=TR.TABLE_NAME AND TB.OWNER=TR.OWNER\r\n"
    "WHERE TB.TABLESPACE_NAME = 'TSVORKA'\r\n"
    "ORDER BY TB.TABLE_NAME, TR.TRIGGER_NAME";

// --- the schema library's look at a database
inline std::string TablespaceExists(std::string_view tablespace) {
    return "SELECT TABLESPACE_NAME FROM USER_TABLESPACES WHERE TABLESPACE_NAME = " + SqlStringLiteral(tablespace);
}
inline constexpr const char* kUserTables = "SELECT TABLE_NAME FROM USER_TABLES";
inline constexpr const char* kUserColumns =
    "SELECT TABLE_NAME, COLUMN_NAME FROM USER_TAB_COLUMNS ORDER BY TABLE_NAME, COLUMN_ID";
inline constexpr const char* kUserPrimaryKeys = "SELECT TABLE_NAME FROM USER_CONSTRAINTS WHERE CONSTRAINT_TYPE = 'P'";
inline constexpr const char* kUserIndexes = "SELECT TABLE_NAME, INDEX_NAME FROM USER_INDEXES";
inline constexpr const char* kUserSequences = "SELECT SEQUENCE_NAME FROM USER_SEQUENCES";
inline constexpr const char* kUserTriggers = "SELECT TRIGGER_NAME FROM USER_TRIGGERS";

// The foreign keys among the current schema's tables that the server
// enforces, one row per key column in key order: child table, parent
// table, constraint, delete rule (CASCADE, SET NULL, NO ACTION), child
// column, parent column.
inline constexpr const char* kForeignKeys =
    "SELECT C.TABLE_NAME, P.TABLE_NAME, C.CONSTRAINT_NAME, C.DELETE_RULE, CC.COLUMN_NAME, PC.COLUMN_NAME\r\n"
    "FROM ALL_CONSTRAINTS C\r\n"
    "INNER JOIN ALL_CONSTRAINTS P ON P.OWNER = C.R_OWNER AND P.CONSTRAINT_NAME = C.R_CONSTRAINT_NAME\r\n"
    "INNER JOIN ALL_CONS_COLUMNS CC ON CC.OWNER = C.OWNER AND CC.CONSTRAINT_NAME = C.CONSTRAINT_NAME\r\n"
    "INNER JOIN ALL_CONS_COLUMNS PC ON PC.OWNER = P.OWNER AND PC.CONSTRAINT_NAME = P.CONSTRAINT_NAME\r\n"
    "AND PC.POSITION = CC.POSITION\r\n"
    "WHERE C.CONSTRAINT_TYPE = 'R' AND C.STATUS = 'ENABLED'\r\n"
    "AND C.OWNER = sys_context('USERENV', 'CURRENT_SCHEMA')\r\n"
    "ORDER BY C.TABLE_NAME, C.CONSTRAINT_NAME, CC.POSITION";

}  // namespace oracle

namespace mssql {

// --- the transfer's reader
inline constexpr const char* kTables = "SELECT [TABLES].TABLE_NAME FROM INFORMATION_SCHEMA.[TABLES]";
// The one-row probe of a table's columns: kProbeHead + name.
inline constexpr const char* kProbeHead = "SELECT TOP 1 * FROM ";
inline constexpr const char* kIndexes =
    "SELECT TB.NAME AS TABLE_NAME, IX.NAME AS INDEX_NAME, CL.NAME AS COLUMN_NAME,IX.TYPE_DESC AS INDEX_TYPE,\r\n"
    "IC.INDEX_COLUMN_ID AS INDEX_COLUMN_ID, IX.IS_PRIMARY_KEY AS PRIMARY_KEY, IX.IS_UNIQUE AS UNIQUENESS,\r\n"
    "IX.IS_DISABLED AS INDEX_DISABLED\r\n"
    "FROM SYS.[TABLES] TB\r\n"
    "INNER JOIN SYS.[INDEXES] IX ON IX.OBJECT_ID = TB.OBJECT_ID\r\n"
    "INNER JOIN SYS.[INDEX_COLUMNS] IC ON IC.OBJECT_ID = TB.OBJECT_ID AND IC.INDEX_ID = IX.INDEX_ID\r\n"
    "INNER JOIN SYS.[COLUMNS] CL ON CL.OBJECT_ID = TB.OBJECT_ID AND CL.COLUMN_ID = IC.COLUMN_ID\r\n"
    "WHERE IX.TYPE<>0\r\n"
    "AND TB.TYPE='U' AND TB.SCHEMA_ID=SCHEMA_ID()";
inline constexpr const char* kTriggers =
    "SELECT TBL.NAME AS TABLE_NAME, TRG.NAME AS TRIGGER_NAME,\r\n"
    "CAST(SMD.[DEFINITION] AS TEXT) AS TRIGGER_BODY, TRG.IS_DISABLED AS TRIGGER_DISABLED\r\n"
    "FROM [SYS].[TABLES] TBL\r\n"
    "INNER JOIN [SYS].[TRIGGERS] TRG ON TBL.[OBJECT_ID]=TRG.[PARENT_ID]\r\n"
    "INNER JOIN [SYS].[SQL_MODULES] SMD ON TRG.[OBJECT_ID]=SMD.[OBJECT_ID]\r\n"
    "WHERE TBL.TYPE='U' AND TBL.SCHEMA_ID=SCHEMA_ID()";
// The transfer's check for the counter table.
inline constexpr const char* kCounterTableExists =
    "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME='GENIDTAB'";
// The counter table, as the transfer run and the schema library create it.
inline constexpr const char* kCounterTableCreate =
    "CREATE TABLE GENIDTAB(\r\n"
    "ID int IDENTITY(1,1) PRIMARY KEY NOT NULL,\r\n"
    "Code varchar(16) NOT NULL,\r\n"
    "VInt int NULL,\r\n"
    "Descr varchar(120) NULL)";

// --- the schema library's look at a database
inline constexpr const char* kSchemaTables = "SELECT name FROM sys.tables WHERE schema_id = SCHEMA_ID()";
inline constexpr const char* kSchemaColumns =
    "SELECT t.name, c.name, CASE WHEN c.is_identity = 1 OR c.is_computed = 1 OR "
    "TYPE_NAME(c.system_type_id) = 'timestamp' THEN 0 ELSE 1 END\n"
    "FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id\n"
    "WHERE t.schema_id = SCHEMA_ID() ORDER BY t.name, c.column_id";
inline constexpr const char* kSchemaPrimaryKeys =
    "SELECT t.name FROM sys.key_constraints k JOIN sys.tables t ON t.object_id = "
    "k.parent_object_id WHERE k.type = 'PK' AND t.schema_id = SCHEMA_ID()";
inline constexpr const char* kSchemaIndexes =
    "SELECT t.name, i.name FROM sys.indexes i JOIN sys.tables t ON t.object_id = "
    "i.object_id WHERE i.type <> 0 AND t.schema_id = SCHEMA_ID()";
inline constexpr const char* kSchemaTriggers =
    "SELECT tr.name FROM sys.triggers tr JOIN sys.tables t ON t.object_id = "
    "tr.parent_id WHERE t.schema_id = SCHEMA_ID()";
inline constexpr const char* kSchemaProcedures = "SELECT name FROM sys.procedures WHERE schema_id = SCHEMA_ID()";
inline constexpr const char* kCounterCodes = "SELECT Code FROM GENIDTAB";

// The foreign keys the server enforces (a disabled one binds nothing), one
// row per key column in key order: child table, parent table, constraint,
// delete rule (NO_ACTION, CASCADE, SET_NULL, SET_DEFAULT), child column,
// parent column.
inline constexpr const char* kForeignKeys =
    "SELECT OBJECT_NAME(FK.parent_object_id) AS CHILD_TABLE, OBJECT_NAME(FK.referenced_object_id) AS PARENT_TABLE,\r\n"
    "FK.name AS CONSTRAINT_NAME, FK.delete_referential_action_desc AS DELETE_RULE,\r\n"
    "COL_NAME(FKC.parent_object_id, FKC.parent_column_id) AS CHILD_COLUMN,\r\n"
    "COL_NAME(FKC.referenced_object_id, FKC.referenced_column_id) AS PARENT_COLUMN\r\n"
    "FROM sys.foreign_keys FK\r\n"
    "INNER JOIN sys.foreign_key_columns FKC ON FKC.constraint_object_id = FK.object_id\r\n"
    "WHERE FK.is_disabled = 0\r\n"
    "ORDER BY CHILD_TABLE, CONSTRAINT_NAME, FKC.constraint_column_id";

}  // namespace mssql

}  // namespace trovix::catalogue
