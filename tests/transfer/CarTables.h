#pragma once
// The product's car table in the small form the MS SQL Server runs copy: its
// generator, an index and the trigger in Firebird, the byte column table
// _CARTAB that another variant keeps as hex text, and the MS SQL Server
// trigger that draws keys from GENIDTAB.

#include <string>
#include <vector>

namespace trovix::test::cartab {

inline const std::vector<std::string> kFirebirdSchema = {
    "CREATE GENERATOR GEN_CARTAB_ID",
    "CREATE TABLE CARTAB (ID INTEGER NOT NULL, CODE VARCHAR(20), NAME VARCHAR(40), PHOTO BLOB SUB_TYPE 0, "
    "STAMP TIMESTAMP, CONSTRAINT PK_CARTAB PRIMARY KEY (ID))",
    "CREATE INDEX IX_CARTAB_NAME ON CARTAB (NAME)",
    "CREATE TABLE \"_CARTAB\" (ID INTEGER NOT NULL, PASSW BLOB SUB_TYPE 0, CONSTRAINT PK__CARTAB PRIMARY KEY (ID))",
};
// Made after the rows, so that they are as written; it marks every row that
// goes in while it is on.
inline const std::string kFirebirdTrigger =
    "CREATE TRIGGER CARTAB_BI FOR CARTAB ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
    "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARTAB_ID, 1); NEW.NAME = 'TRIGGERED'; END";

inline const std::string kMsTrigger =
    "CREATE TRIGGER CARTAB_II ON CARTAB INSTEAD OF INSERT\r\nAS\r\nBEGIN\r\n"
    "  DECLARE @Count int, @Last int;\r\n"
    "  SELECT @Count = COUNT(*) FROM inserted WHERE ID IS NULL;\r\n"
    "  IF @Count > 0\r\n    EXEC GETIDOBJECT 'GEN_CARTAB_ID', @Last OUTPUT, @Count;\r\nEND";

}  // namespace trovix::test::cartab
