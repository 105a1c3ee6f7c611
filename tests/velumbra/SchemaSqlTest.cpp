// The product schema on MS SQL Server and Oracle, through the recording
// driver: the statements sent to an empty database, none to a complete one,
// what is added to a partial one, and how failures are reported. Also the
// model's agreement with the transfer's column rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db/Connection.h"
#include "db/testing/RecordingDriver.h"
#include "platform/Text.h"
#include "transfer/ColumnRules.h"
#include "velumbra/SchemaBuilder.h"
#include "velumbra/SchemaModel.h"
#include "velumbra/SystemSql.h"

using namespace trovix;
using namespace trovix::velumbra;
using namespace trovix::db::recording;

namespace {

// One call to a log sink as it arrived: the level it was given and its text, kept in the order of
// the calls.
struct LogLine {
    int Level;
    std::string Text;
};

// Collects every line the schema refresh logs, so a test can count lines of one level and print
// the whole log as the message of a failed expectation.
struct Captured {
    std::vector<LogLine> Lines;
    // The returned lambda captures this, so the Captured object must outlive every call made
    // through the sink; in these tests that is the single Run call it is passed to.
    LogSink Sink() {
        return [this](int level, const std::string& text) { Lines.push_back({level, text}); };
    }
    // Counts lines whose level equals the given one exactly, e.g. Count(kLogError) is 1 when the
    // refresh logged exactly one error line.
    int Count(int level) const {
        return static_cast<int>(std::count_if(Lines.begin(), Lines.end(),
                                              [&](const LogLine& l) { return l.Level == level; }));
    }
    // Renders each entry as "level text" on its own line, e.g. "3 Creating table ...", for use
    // after << in expectations.
    std::string All() const {
        std::string s;
        for (const auto& l : Lines) s += std::to_string(l.Level) + " " + l.Text + "\n";
        return s;
    }
};

// The statements that change the database (everything but catalogue reads).
std::vector<std::string> Ddl(const RecordingScript& script) {
    // Only Execute events are kept, in the order they were recorded, so the tests compare the
    // exact sequence of statements that change the database.
    std::vector<std::string> out;
    for (const Event& e : script.Statements())
        if (e.Kind == EventKind::Execute) out.push_back(e.Sql);
    return out;
}

// Cuts each statement at its first CR or LF so that a multi-line CREATE TABLE compares by its
// head, e.g. "CREATE TABLE EVENTTAB ("; a one-line statement has no break, find_first_of gives
// npos and substr keeps all of it.
std::vector<std::string> FirstLines(const std::vector<std::string>& statements) {
    std::vector<std::string> out;
    for (const std::string& s : statements) out.push_back(s.substr(0, s.find_first_of("\r\n")));
    return out;
}

// Returns the first statement that starts with the prefix (rfind at position 0 only matches at the
// start), or nullptr if none does. The pointer points into the vector, so it stays valid only
// while that vector lives unchanged.
const std::string* Find(const std::vector<std::string>& statements, std::string_view prefix) {
    for (const std::string& s : statements)
        if (s.rfind(prefix, 0) == 0) return &s;
    return nullptr;
}

// A result set whose columns all have the given names and string type, with no rows yet; callers
// append the rows they want the catalogue query to answer.
ResultSet Names(std::initializer_list<const char*> columns) {
    ResultSet r;
    for (const char* c : columns) r.Columns.push_back(Column(c, ftString));
    return r;
}

// Catalogue answers that report every object of the product schema present.
void ScriptCompleteCatalogue(RecordingScript& script, System sys) {
    // One result set per catalogue query, filled from the schema model so the answers match
    // whatever ProductTables holds.
    ResultSet tables = Names({"NAME"}), columns = Names({"T", "C", "INS"}), keys = Names({"T"}),
              indexes = Names({"T", "I"}), generators = Names({"G"}), triggers = Names({"TR"});
    for (const TableDef& t : ProductTables()) {
        tables.Rows.push_back({t.Name});
        // Columns are reported under the name the target system uses (ColumnName), with "1" in INS
        // for every one of them.
        for (const ColumnDef& c : t.Columns) columns.Rows.push_back({t.Name, ColumnName(c, sys), "1"});
        keys.Rows.push_back({t.Name});
        // The primary key index is listed under PrimaryKeyName next to the table's own indexes, so
        // it too counts as present.
        indexes.Rows.push_back({t.Name, t.PrimaryKeyName()});
        for (const IndexDef& ix : t.Indexes) indexes.Rows.push_back({t.Name, ix.Name});
        // Only tables with a generator get a counter and a trigger, so only those add rows here;
        // tables without one add nothing to either list.
        if (!t.Generator.empty()) {
            generators.Rows.push_back({t.Generator});
            triggers.Rows.push_back({t.Trigger});
        }
    }
    // On MS SQL Server the counter table GENIDTAB, its unique index and the procedure GETIDOBJECT
    // must also be reported, since the empty-database test shows them created first. Generators
    // are answered as Code rows of GENIDTAB, not as separate objects. The partial test adds its
    // own answers for three of these prefixes before calling this function and expects those to be
    // used.
    if (sys == System::MsSql) {
        tables.Rows.push_back({"GENIDTAB"});
        indexes.Rows.push_back({"GENIDTAB", "UX_GENIDTAB_CODE"});
        script.Add(Rule::Prefix("SELECT name FROM sys.tables").Returns(tables));
        script.Add(Rule::Prefix("SELECT t.name, c.name").Returns(columns));
        script.Add(Rule::Prefix("SELECT t.name FROM sys.key_constraints").Returns(keys));
        script.Add(Rule::Prefix("SELECT t.name, i.name").Returns(indexes));
        script.Add(Rule::Prefix("SELECT tr.name").Returns(triggers));
        ResultSet procedures = Names({"NAME"});
        procedures.Rows.push_back({"GETIDOBJECT"});
        script.Add(Rule::Prefix("SELECT name FROM sys.procedures").Returns(procedures));
        script.Add(Rule::Prefix("SELECT Code FROM GENIDTAB").Returns(generators));
    } else {
        // Oracle also needs the tablespace TSVORKA reported; the failure test shows that without
        // it nothing is attempted. Generators are answered as sequence names.
        ResultSet space = Names({"TABLESPACE_NAME"});
        space.Rows.push_back({"TSVORKA"});
        script.Add(Rule::Prefix("SELECT TABLESPACE_NAME").Returns(space));
        script.Add(Rule::Prefix("SELECT TABLE_NAME FROM USER_TABLES").Returns(tables));
        script.Add(Rule::Prefix("SELECT TABLE_NAME, COLUMN_NAME").Returns(columns));
        script.Add(Rule::Prefix("SELECT TABLE_NAME FROM USER_CONSTRAINTS").Returns(keys));
        script.Add(Rule::Prefix("SELECT TABLE_NAME, INDEX_NAME").Returns(indexes));
        script.Add(Rule::Prefix("SELECT SEQUENCE_NAME").Returns(generators));
        script.Add(Rule::Prefix("SELECT TRIGGER_NAME").Returns(triggers));
    }
}

// Only the tablespace answer is given; with no other rules the catalogue reads find nothing, which
// is how the Oracle empty-database test gets the whole schema.
void ScriptTablespace(RecordingScript& script) {
    ResultSet space = Names({"TABLESPACE_NAME"});
    space.Rows.push_back({"TSVORKA"});
    script.Add(Rule::Prefix("SELECT TABLESPACE_NAME").Returns(space));
}

// Owns one recording driver per driver ID that Run can name; each test gets fresh scripts because
// the fixture is built anew for each test.
class SchemaSqlTest : public ::testing::Test {
protected:
    SchemaSqlTest() : mssql_("MSSQL"), ora_("ORA") {
        // Oracle trigger bodies use :NEW, which is PL/SQL, not a parameter.
        ora_.Script().SetStrictParams(false);
    }

    // Opens a connection whose DriverID picks the recording driver, so the statements land in
    // mssql_ or ora_, then refreshes the schema for sys, logging into log.
    RefreshResult Run(System sys, Captured& log) {
        db::Connection c("schema_test");
        // "MSSQL" and "ORA" are the same names the two ScopedRecordingDriver objects are
        // constructed with.
        c.Params().Set("DriverID", sys == System::MsSql ? "MSSQL" : "ORA");
        c.Open();
        return RefreshSchema(c, sys, log.Sink());
    }

    // Each test reads the statements from these scripts after the run.
    ScopedRecordingDriver mssql_;
    ScopedRecordingDriver ora_;
};

}  // namespace

// Checks every table and column of the schema model against the transfer's column rules, for both
// Oracle and MS SQL Server.
TEST(SchemaModelTest, AgreesWithTheTransferRulesAndTheCounterTable) {
    // Collects generator names across all tables so that a second table using the same name fails
    // the insert check below.
    std::set<std::string> generators;
    for (const TableDef& t : ProductTables()) {
        for (const ColumnDef& c : t.Columns) {
            // The renamed columns are exactly those the transfer maps to.
            for (DbKind kind : {kDbKindOracle, kDbKindMsSql})
                EXPECT_EQ(ColumnName(c, SystemOfKind(kind)), TargetFieldName(kind, t.Name, c.Name))
                    << t.Name << "." << c.Name;
            // Firebird keeps every column under its model name, renamed or not.
            EXPECT_EQ(ColumnName(c, System::Firebird), c.Name);
            // Hex-text columns are the ones the transfer converts for Oracle.
            EXPECT_EQ(c.Kind == ColumnKind::HexBytes, IsHexTextColumn(t.Name, c.Name))
                << t.Name << "." << c.Name;
        }
        // Oracle indexes are made again from unquoted texts, in which a
        // quoted lower-case column name would not be found.
        for (const IndexDef& ix : t.Indexes)
            for (const std::string& col : ix.Columns) {
                // ASSERT ends the test here, so the dereference on the next line never sees a null
                // pointer.
                ASSERT_NE(t.FindColumn(col), nullptr) << ix.Name << " " << col;
                EXPECT_TRUE(t.FindColumn(col)->MappedName.empty()) << ix.Name << " " << col;
            }
        // For each table with a generator: the name fits kMaxGeneratorName, no other table uses
        // it, and the trigger is named after the table, e.g. CARTAB gets CARTAB_BI.
        if (!t.Generator.empty()) {
            EXPECT_LE(t.Generator.size(), kMaxGeneratorName) << t.Generator;
            EXPECT_TRUE(generators.insert(t.Generator).second) << t.Generator;
            EXPECT_EQ(t.Trigger, t.Name + "_BI");
        }
        // This loop sits inside the loop over tables, so these lookups run once for every table.
        for (const char* name : {"CARTAB", "CLITAB", "EVENTTAB", "DOORS", "LOGTAB", "_CARTAB"})
            EXPECT_NE(FindTable(name), nullptr) << name;
    }
}

// On an empty database each statement sent counts once in Created. The order is the counter table,
// its index and the procedure, then per table: the table, its indexes, its counter row and its
// trigger. Tables without a generator, such as CLIDOORACCESS, _CARTAB and _CLIDOORACCESS, get only
// CREATE TABLE. The counter code comes from the model, e.g. PASSOFFICE uses GEN_PASSOFF_ID.
TEST_F(SchemaSqlTest, MsSqlEmptyDatabaseGetsTheWholeSchema) {
    Captured log;
    const RefreshResult r = Run(System::MsSql, log);
    const auto ddl = Ddl(mssql_.Script());
    EXPECT_EQ(r.Errors, 0) << log.All();
    EXPECT_EQ(r.Created, static_cast<int>(ddl.size()));
    EXPECT_EQ(FirstLines(ddl), (std::vector<std::string>{
        "CREATE TABLE GENIDTAB(",
        "CREATE UNIQUE INDEX UX_GENIDTAB_CODE ON GENIDTAB (Code)",
        "CREATE PROCEDURE GETIDOBJECT",
        "CREATE TABLE COMPTAB (",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_COMPTAB_ID', 0, 'COMPTAB.ID')",
        "CREATE TRIGGER COMPTAB_BI ON COMPTAB INSTEAD OF INSERT",
        "CREATE TABLE DEVTAB (",
        "CREATE INDEX IX_DEVTAB_COMP ON DEVTAB (COMPID)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_DEVTAB_ID', 0, 'DEVTAB.ID')",
        "CREATE TRIGGER DEVTAB_BI ON DEVTAB INSTEAD OF INSERT",
        "CREATE TABLE DOORS (",
        "CREATE INDEX IX_DOORS_DEV ON DOORS (DEVID)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_DOORS_ID', 0, 'DOORS.ID')",
        "CREATE TRIGGER DOORS_BI ON DOORS INSTEAD OF INSERT",
        "CREATE TABLE CAMERAS (",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_CAMERAS_ID', 0, 'CAMERAS.ID')",
        "CREATE TRIGGER CAMERAS_BI ON CAMERAS INSTEAD OF INSERT",
        "CREATE TABLE CLITAB (",
        "CREATE INDEX IX_CLITAB_NAME ON CLITAB (LASTNAME, FIRSTNAME)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_CLITAB_ID', 0, 'CLITAB.ID')",
        "CREATE TRIGGER CLITAB_BI ON CLITAB INSTEAD OF INSERT",
        "CREATE TABLE CARTAB (",
        "CREATE INDEX IX_CARTAB_CARDNUM ON CARTAB (CARDNUM)",
        "CREATE INDEX IX_CARTAB_CLIENT ON CARTAB (CLIENTID)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_CARTAB_ID', 0, 'CARTAB.ID')",
        "CREATE TRIGGER CARTAB_BI ON CARTAB INSTEAD OF INSERT",
        "CREATE TABLE CLIDOORACCESS (",
        "CREATE TABLE EVENTTAB (",
        "CREATE INDEX IX_EVENTTAB_DATE ON EVENTTAB (EVDATE)",
        "CREATE INDEX IX_EVENTTAB_DOORDATE ON EVENTTAB (DOORID, EVDATE)",
        "CREATE INDEX IX_EVENTTAB_CARD ON EVENTTAB (CARDID)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_EVENTTAB_ID', 0, 'EVENTTAB.ID')",
        "CREATE TRIGGER EVENTTAB_BI ON EVENTTAB INSTEAD OF INSERT",
        "CREATE TABLE LOGTAB (",
        "CREATE INDEX IX_LOGTAB_DATE ON LOGTAB (LOGDATE)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_LOGTAB_ID', 0, 'LOGTAB.ID')",
        "CREATE TRIGGER LOGTAB_BI ON LOGTAB INSTEAD OF INSERT",
        "CREATE TABLE ACTIONTAB (",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_ACTIONTAB_ID', 0, 'ACTIONTAB.ID')",
        "CREATE TRIGGER ACTIONTAB_BI ON ACTIONTAB INSTEAD OF INSERT",
        "CREATE TABLE PASSOFFICE (",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_PASSOFF_ID', 0, 'PASSOFFICE.ID')",
        "CREATE TRIGGER PASSOFFICE_BI ON PASSOFFICE INSTEAD OF INSERT",
        "CREATE TABLE RULESTAB (",
        "CREATE INDEX IX_RULESTAB_DOOR ON RULESTAB (DOORID)",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_RULESTAB_ID', 0, 'RULESTAB.ID')",
        "CREATE TRIGGER RULESTAB_BI ON RULESTAB INSTEAD OF INSERT",
        "CREATE TABLE _CARTAB (",
        "CREATE TABLE _CLIDOORACCESS (",
    })) << mssql_.Script().Transcript();

    // The counter table as the transfer creates it when it is missing.
    EXPECT_EQ(ddl[0],
              "CREATE TABLE GENIDTAB(\r\nID int IDENTITY(1,1) PRIMARY KEY NOT NULL,\r\n"
              "Code varchar(16) NOT NULL,\r\nVInt int NULL,\r\nDescr varchar(120) NULL)");
    // Renamed columns carry the mapped names; bytes are varbinary, dates datetime.
    EXPECT_EQ(*Find(ddl, "CREATE TABLE EVENTTAB"),
              "CREATE TABLE EVENTTAB (\n"
              "  ID int NOT NULL,\n"
              "  eventtype int NOT NULL,\n"
              "  EVDATE datetime NOT NULL,\n"
              "  DOORID int NULL,\n"
              "  CARDID int NULL,\n"
              "  CLIENTID int NULL,\n"
              "  DEVID int NULL,\n"
              "  DIRECTION smallint NULL,\n"
              "  INFO varchar(120) NULL,\n"
              "  CONSTRAINT PK_EVENTTAB PRIMARY KEY (ID)\n"
              ")");
    // The trigger draws keys only for rows that come without one, and inserts
    // every column itself.
    EXPECT_EQ(*Find(ddl, "CREATE TRIGGER LOGTAB_BI"),
              "CREATE TRIGGER LOGTAB_BI ON LOGTAB INSTEAD OF INSERT\n"
              "AS\n"
              "BEGIN\n"
              "  SET NOCOUNT ON;\n"
              "  DECLARE @Count int, @Last int;\n"
              "  SELECT @Count = COUNT(*) FROM inserted WHERE ID IS NULL;\n"
              "  IF @Count > 0\n"
              "    EXEC GETIDOBJECT 'GEN_LOGTAB_ID', @Last OUTPUT, @Count;\n"
              "  INSERT INTO LOGTAB (ID, logtype, number_, LOGDATE, COMPID, USERNAME, MSGTEXT)\n"
              "  SELECT CASE WHEN ID IS NULL\n"
              "           THEN @Last - @Count + ROW_NUMBER() OVER (PARTITION BY CASE WHEN ID IS "
              "NULL THEN 0 ELSE 1 END ORDER BY (SELECT NULL))\n"
              "           ELSE ID END,\n"
              "         logtype,\n"
              "         number_,\n"
              "         LOGDATE,\n"
              "         COMPID,\n"
              "         USERNAME,\n"
              "         MSGTEXT\n"
              "  FROM inserted;\n"
              "END");
    // The procedure adds @Count to the counter row in one UPDATE. In the trigger, with VInt at 10
    // and three rows inserted without an ID, @Last becomes 13 and ROW_NUMBER gives 1 to 3, so the
    // keys are 13 - 3 + 1 = 11, then 12 and 13. Rows that bring an ID keep it through the ELSE
    // branch.
    EXPECT_NE(Find(ddl, "CREATE PROCEDURE GETIDOBJECT")
                  ->find("UPDATE GENIDTAB SET @ID = VInt = ISNULL(VInt, 0) + @Count WHERE Code = @Code;"),
              std::string::npos);
}

// Oracle needs the tablespace answer before anything is built. There is no counter table and no
// procedure; each generator is a sequence. Indexes and tables are placed in TSVORKA, and table
// names that begin with an underscore are quoted.
TEST_F(SchemaSqlTest, OracleEmptyDatabaseGetsTheWholeSchema) {
    ScriptTablespace(ora_.Script());
    Captured log;
    const RefreshResult r = Run(System::Oracle, log);
    const auto ddl = Ddl(ora_.Script());
    EXPECT_EQ(r.Errors, 0) << log.All();
    EXPECT_EQ(r.Created, static_cast<int>(ddl.size()));
    // Every sequence is created with this same tail, so the expected list appends it to each
    // CREATE SEQUENCE head.
    const std::string seq = " START WITH 1 INCREMENT BY 1 NOMAXVALUE MINVALUE 0 NOCYCLE CACHE 20 NOORDER";
    EXPECT_EQ(FirstLines(ddl), (std::vector<std::string>{
        "CREATE TABLE COMPTAB (",
        "CREATE SEQUENCE GEN_COMPTAB_ID" + seq,
        "CREATE TRIGGER COMPTAB_BI BEFORE INSERT ON COMPTAB FOR EACH ROW",
        "CREATE TABLE DEVTAB (",
        "CREATE INDEX IX_DEVTAB_COMP ON DEVTAB (COMPID) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_DEVTAB_ID" + seq,
        "CREATE TRIGGER DEVTAB_BI BEFORE INSERT ON DEVTAB FOR EACH ROW",
        "CREATE TABLE DOORS (",
        "CREATE INDEX IX_DOORS_DEV ON DOORS (DEVID) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_DOORS_ID" + seq,
        "CREATE TRIGGER DOORS_BI BEFORE INSERT ON DOORS FOR EACH ROW",
        "CREATE TABLE CAMERAS (",
        "CREATE SEQUENCE GEN_CAMERAS_ID" + seq,
        "CREATE TRIGGER CAMERAS_BI BEFORE INSERT ON CAMERAS FOR EACH ROW",
        "CREATE TABLE CLITAB (",
        "CREATE INDEX IX_CLITAB_NAME ON CLITAB (LASTNAME, FIRSTNAME) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_CLITAB_ID" + seq,
        "CREATE TRIGGER CLITAB_BI BEFORE INSERT ON CLITAB FOR EACH ROW",
        "CREATE TABLE CARTAB (",
        "CREATE INDEX IX_CARTAB_CARDNUM ON CARTAB (CARDNUM) TABLESPACE TSVORKA",
        "CREATE INDEX IX_CARTAB_CLIENT ON CARTAB (CLIENTID) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_CARTAB_ID" + seq,
        "CREATE TRIGGER CARTAB_BI BEFORE INSERT ON CARTAB FOR EACH ROW",
        "CREATE TABLE CLIDOORACCESS (",
        "CREATE TABLE EVENTTAB (",
        "CREATE INDEX IX_EVENTTAB_DATE ON EVENTTAB (EVDATE) TABLESPACE TSVORKA",
        "CREATE INDEX IX_EVENTTAB_DOORDATE ON EVENTTAB (DOORID, EVDATE) TABLESPACE TSVORKA",
        "CREATE INDEX IX_EVENTTAB_CARD ON EVENTTAB (CARDID) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_EVENTTAB_ID" + seq,
        "CREATE TRIGGER EVENTTAB_BI BEFORE INSERT ON EVENTTAB FOR EACH ROW",
        "CREATE TABLE LOGTAB (",
        "CREATE INDEX IX_LOGTAB_DATE ON LOGTAB (LOGDATE) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_LOGTAB_ID" + seq,
        "CREATE TRIGGER LOGTAB_BI BEFORE INSERT ON LOGTAB FOR EACH ROW",
        "CREATE TABLE ACTIONTAB (",
        "CREATE SEQUENCE GEN_ACTIONTAB_ID" + seq,
        "CREATE TRIGGER ACTIONTAB_BI BEFORE INSERT ON ACTIONTAB FOR EACH ROW",
        "CREATE TABLE PASSOFFICE (",
        "CREATE SEQUENCE GEN_PASSOFF_ID" + seq,
        "CREATE TRIGGER PASSOFFICE_BI BEFORE INSERT ON PASSOFFICE FOR EACH ROW",
        "CREATE TABLE RULESTAB (",
        "CREATE INDEX IX_RULESTAB_DOOR ON RULESTAB (DOORID) TABLESPACE TSVORKA",
        "CREATE SEQUENCE GEN_RULESTAB_ID" + seq,
        "CREATE TRIGGER RULESTAB_BI BEFORE INSERT ON RULESTAB FOR EACH ROW",
        "CREATE TABLE \"_CARTAB\" (",
        "CREATE TABLE \"_CLIDOORACCESS\" (",
    })) << ora_.Script().Transcript();

    // Renamed columns are quoted lower-case names (the transfer quotes every
    // column); CLOB memo, BLOB bytes, DATE, NUMBER integers, in TSVORKA.
    EXPECT_EQ(*Find(ddl, "CREATE TABLE LOGTAB"),
              "CREATE TABLE LOGTAB (\n"
              "  ID NUMBER(10) NOT NULL,\n"
              "  \"logtype\" NUMBER(5),\n"
              "  \"number_\" NUMBER(10),\n"
              "  LOGDATE DATE,\n"
              "  COMPID NUMBER(10),\n"
              "  USERNAME VARCHAR2(40 CHAR),\n"
              "  MSGTEXT VARCHAR2(250 CHAR),\n"
              "  CONSTRAINT PK_LOGTAB PRIMARY KEY (ID) USING INDEX TABLESPACE TSVORKA\n"
              ") TABLESPACE TSVORKA");
    // A reference into ddl, valid as long as ddl lives.
    const std::string& cartab = *Find(ddl, "CREATE TABLE CARTAB");
    // Each column is searched as a whole line, with its indentation and trailing comma, so a
    // longer type that merely starts the same way does not match.
    for (const char* column : {"  PASSW BLOB,\n", "  PHOTO BLOB,\n", "  REMARK CLOB,\n", "  VALIDTO DATE,\n"})
        EXPECT_NE(cartab.find(column), std::string::npos) << column << cartab;
    // The hex-text variant keeps two hexadecimal digits per byte.
    EXPECT_NE(Find(ddl, "CREATE TABLE \"_CARTAB\"")->find("  PASSW VARCHAR2(32),\n"), std::string::npos);
    // The trigger fills ID from the sequence only when the insert leaves it null, so keys supplied
    // with the rows are kept as given.
    EXPECT_EQ(*Find(ddl, "CREATE TRIGGER CARTAB_BI"),
              "CREATE TRIGGER CARTAB_BI BEFORE INSERT ON CARTAB FOR EACH ROW\n"
              "BEGIN\n"
              "  IF :NEW.ID IS NULL THEN\n"
              "    SELECT GEN_CARTAB_ID.NEXTVAL INTO :NEW.ID FROM DUAL;\n"
              "  END IF;\n"
              "END;");
}

// For each system the catalogue reports every object, so no changing statement is sent, nothing is
// counted as created and the last log line says so. The two systems use separate scripts, so Ddl
// of the Oracle pass sees only Oracle statements.
TEST_F(SchemaSqlTest, CompleteDatabaseGetsNoStatement) {
    for (System sys : {System::MsSql, System::Oracle}) {
        RecordingScript& script = sys == System::MsSql ? mssql_.Script() : ora_.Script();
        ScriptCompleteCatalogue(script, sys);
        Captured log;
        const RefreshResult r = Run(sys, log);
        EXPECT_TRUE(Ddl(script).empty()) << script.Transcript();
        EXPECT_EQ(r.Created, 0);
        EXPECT_EQ(r.Errors, 0) << log.All();
        EXPECT_EQ(log.Lines.back().Text, "The product schema is complete; nothing had to be created");
    }
}

// Only the missing pieces should be sent: one column, the trigger that must now list it, one
// counter row and one index. The catalogue answers use another letter case than the model.
TEST_F(SchemaSqlTest, PartialDatabaseGetsOnlyWhatIsMissing) {
    // MS SQL Server: everything there but CARTAB.REMARK, the counter of
    // EVENTTAB (whose rows go up to 500) and the index IX_LOGTAB_DATE; the
    // names come back in another letter case.
    RecordingScript& script = mssql_.Script();
    // The largest EVENTTAB key is 500, and the new counter row starts at that value; with the
    // trigger formula the next key drawn is 500 + 1 = 501.
    script.Add(Rule::Prefix("SELECT MAX(ID) FROM EVENTTAB")
                   .Returns({{Column("MAX", ftInteger)}, {{500}}}));
    // Table names come back lower-case and CARTAB.REMARK is left out. The extra ROWVER column has
    // INS "0", and the expectations below show that the rewritten trigger does not list it.
    script.Add(Rule::Prefix("SELECT t.name, c.name").Returns([] {
        ResultSet columns = Names({"T", "C", "INS"});
        for (const TableDef& t : ProductTables())
            for (const ColumnDef& c : t.Columns)
                if (!(t.Name == "CARTAB" && c.Name == "REMARK"))
                    columns.Rows.push_back({LowerAscii(t.Name), ColumnName(c, System::MsSql), "1"});
        columns.Rows.push_back({"cartab", "ROWVER", "0"});
        return columns;
    }()));
    // Counter codes come back lower-case, and EVENTTAB's code is absent, so only that counter is
    // missing.
    script.Add(Rule::Prefix("SELECT Code FROM GENIDTAB").Returns([] {
        ResultSet codes = Names({"Code"});
        for (const TableDef& t : ProductTables())
            if (!t.Generator.empty() && t.Name != "EVENTTAB") codes.Rows.push_back({LowerAscii(t.Generator)});
        return codes;
    }()));
    // Every index is reported except IX_LOGTAB_DATE, plus the unique index of the counter table.
    script.Add(Rule::Prefix("SELECT t.name, i.name").Returns([] {
        ResultSet indexes = Names({"T", "I"});
        indexes.Rows.push_back({"GENIDTAB", "UX_GENIDTAB_CODE"});
        for (const TableDef& t : ProductTables())
            for (const IndexDef& ix : t.Indexes)
                if (ix.Name != "IX_LOGTAB_DATE") indexes.Rows.push_back({t.Name, ix.Name});
        return indexes;
    }()));
    // The remaining catalogue answers report everything present; the three rules above already
    // cover their own prefixes.
    ScriptCompleteCatalogue(script, System::MsSql);

    Captured log;
    const RefreshResult r = Run(System::MsSql, log);
    const auto ddl = Ddl(script);
    // ASSERT so that ddl[1] exists below. The existing trigger is altered rather than created,
    // because it must now insert REMARK as well.
    ASSERT_EQ(FirstLines(ddl), (std::vector<std::string>{
        "ALTER TABLE CARTAB ADD REMARK text NULL",
        "ALTER TRIGGER CARTAB_BI ON CARTAB INSTEAD OF INSERT",
        "INSERT INTO GENIDTAB (Code, VInt, Descr) VALUES ('GEN_EVENTTAB_ID', 500, 'EVENTTAB.ID')",
        "CREATE INDEX IX_LOGTAB_DATE ON LOGTAB (LOGDATE)",
    })) << script.Transcript();
    // The rewritten trigger inserts the new column too, and leaves out the
    // row-version column that cannot be inserted.
    EXPECT_NE(ddl[1].find("INSERT INTO CARTAB (ID, CARDNUM, OWNER, CLIENTID, VALIDFROM, VALIDTO, "
                          "STATUS, PASSW, RIGHTMASK, PHOTO, CREATED, REMARK)\n"),
              std::string::npos)
        << ddl[1];
    // ROWVER appears nowhere in the trigger text, neither in the column list nor in the SELECT.
    EXPECT_EQ(ddl[1].find("ROWVER"), std::string::npos);
    // The counter made for EVENTTAB, which holds rows, continues after its
    // largest key.
    EXPECT_EQ(r.Created, 4);
    // Created is 4 here because ALTER TRIGGER counts as well.
    EXPECT_EQ(r.Errors, 0) << log.All();
}

TEST_F(SchemaSqlTest, FailuresAreReportedAndTheRestIsStillBuilt) {
    // Oracle without the product's tablespace: nothing is attempted.
    {
        // ora_ has no tablespace rule in this block, so the refresh logs a single error and sends
        // no changing statement.
        Captured log;
        const RefreshResult r = Run(System::Oracle, log);
        EXPECT_TRUE(Ddl(ora_.Script()).empty());
        EXPECT_EQ(r.Errors, 1);
        ASSERT_EQ(log.Count(kLogError), 1) << log.All();
        EXPECT_NE(log.All().find("tablespace TSVORKA is missing"), std::string::npos) << log.All();
    }
    // MS SQL Server refusing one table: its indexes, counter and trigger are
    // not attempted, the other tables are built, and the result says so.
    mssql_.Script().Add(Rule::Prefix("CREATE TABLE CARTAB")
                            .Fails("There is already an object named 'CARTAB' in the database.", 2714));
    // Log lines of the second part, collected without a Captured object.
    std::vector<LogLine> lines;
    // The parameters are CRLF-separated key=value pairs; DB_TYPE=4 with DriverID=MSSQL selects MS
    // SQL Server, and Database and Server appear in the first log line.
    const int rc = RefreshDatabase("DB_TYPE=4\r\nDriverID=MSSQL\r\nDatabase=vorka_ms\r\nServer=srv\r\n",
                                   [&](int level, const std::string& text) { lines.push_back({level, text}); });
    // One failed object is enough to make the result kRefreshIncomplete.
    EXPECT_EQ(rc, kRefreshIncomplete);
    const auto ddl = Ddl(mssql_.Script());
    EXPECT_NE(Find(ddl, "CREATE TABLE CARTAB"), nullptr);
    // No statement names CARTAB's indexes, counter or trigger, because a table that failed takes
    // its dependents with it.
    for (const std::string& s : ddl)
        for (const char* dependent : {"IX_CARTAB_", "GEN_CARTAB_ID", "CARTAB_BI"})
            EXPECT_EQ(s.find(dependent), std::string::npos) << s;
    // Tables after CARTAB are still built, down to the last one, _CLIDOORACCESS.
    EXPECT_NE(Find(ddl, "CREATE TABLE EVENTTAB"), nullptr);
    EXPECT_NE(Find(ddl, "CREATE TABLE _CLIDOORACCESS"), nullptr);
    std::vector<std::string> errors;
    for (const auto& l : lines)
        if (l.Level == kLogError) errors.push_back(l.Text);
    // Exactly two errors: the failure, carrying the driver's message text, and a summary with the
    // number of objects that could not be created.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0],
              "Creating table CARTAB failed: There is already an object named 'CARTAB' in the database.");
    EXPECT_NE(errors[1].find("1 object(s) could not be created"), std::string::npos);
    // The first line names the system, the database and the server taken from the parameters.
    EXPECT_EQ(lines.front().Text, "Opening the MS SQL Server database 'vorka_ms' on srv");
}

TEST_F(SchemaSqlTest, KindAndDriverChooseTheSystem) {
    // Parameter text paired with the system that SystemOfParams should return for it.
    struct Case {
        const char* Text;
        System Expected;
    } cases[] = {
        {"DB_TYPE=3\r\nDriverID=Ora\r\n", System::Oracle},
        {"DB_TYPE=4\r\nDriverID=ODBC\r\n", System::MsSql},
        {"DB_TYPE=2\r\nDriverID=IB\r\n", System::Firebird},
        {"DB_TYPE=7\r\nDriverID=ORA\r\n", System::Firebird},
        {"DriverID=mssql\r\n", System::MsSql},
        {"DriverID=ORA\r\n", System::Oracle},
        {"DriverID=IB\r\n", System::Firebird},
    };
    // When DB_TYPE is given it decides, even against DriverID: 7 with ORA gives Firebird and 4
    // with ODBC gives MS SQL Server. Without DB_TYPE, DriverID decides regardless of letter case,
    // e.g. "mssql".
    for (const Case& c : cases) EXPECT_EQ(SystemOfParams(c.Text), c.Expected) << c.Text;

    // Firebird parameters are refused: RefreshDatabase returns kRefreshBadArguments and logs
    // exactly one critical line.
    std::vector<LogLine> lines;
    EXPECT_EQ(RefreshDatabase("DB_TYPE=2\r\nDatabase=x.fdb\r\n",
                              [&](int level, const std::string& text) { lines.push_back({level, text}); }),
              kRefreshBadArguments);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, kLogCritical);
}
