// The MS SQL Server catalogue reader through the recording driver: the
// catalogue queries it sends, the rows a server gives back for a small
// schema shaped like the product's, and what reaches the error handler
// when a step fails.

#include <optional>
#include <string>
#include <vector>

#include "SchemaFixture.h"
#include "db/testing/RecordingDriver.h"
#include "schema/CatalogueReaders.h"
#include "schema/CatalogueSql.h"

using namespace trovix;
using namespace trovix::db::recording;
namespace ms = trovix::catalogue::mssql;

namespace {

// Four tables. Probing the last one fails later, in AddProbes.
const ResultSet kTableRows{{Column("TABLE_NAME", ftString, 128)},
                           {{"CarTab"}, {"Doors"}, {"V_Cars"}, {"OtherSchemaTab"}}};

// One row per index column, as the server gives them: the key index, a
// unique constraint, an index with an included column (and a column name
// repeated in another letter case), a disabled index, an index of a table
// that is not listed. The bit columns come as text here, which is how a bad
// value in one row can be fed.
ResultSet IndexRows(const std::string& badUniqueness = "1") {
    // IX_Name lists Name, Photo and NAME; NAME repeats Name in another letter case, so the index
    // ends with two columns. Ghost is not in the table list, so its index is dropped.
    return {{Column("TABLE_NAME", ftString, 128), Column("INDEX_NAME", ftString, 128),
             Column("COLUMN_NAME", ftString, 128), Column("INDEX_TYPE", ftString, 60),
             Column("INDEX_COLUMN_ID", ftInteger), Column("PRIMARY_KEY", ftString, 1),
             Column("UNIQUENESS", ftString, 5), Column("INDEX_DISABLED", ftString, 1)},
            {{"CarTab", "PK_CarTab", "ID", "CLUSTERED", 1, "1", "1", "0"},
             {"CarTab", "UX_CODE", "CODE", "NONCLUSTERED", 1, "0", "1", "0"},
             {"CarTab", "IX_Name", "Name", "NONCLUSTERED", 1, "0", "0", "0"},
             {"CarTab", "IX_Name", "Photo", "NONCLUSTERED", 2, "0", "0", "0"},
             {"CarTab", "IX_Name", "NAME", "NONCLUSTERED", 3, "0", "0", "0"},
             {"CarTab", "IX_Bad", "CODE", "NONCLUSTERED", 1, "0", badUniqueness, "0"},
             {"Doors", "IX_Off", "CarId", "NONCLUSTERED", 1, "0", "0", "1"},
             {"Ghost", "IX_Ghost", "A", "NONCLUSTERED", 1, "0", "0", "0"}}};
}

// The trigger's counter is the quoted 'CarTab' after GETIDOBJECT.
const std::string kCarTabTrigger =
    "CREATE TRIGGER CarTab_II ON CarTab INSTEAD OF INSERT\r\nAS\r\nBEGIN\r\n"
    "  DECLARE @Last int;\r\n  EXEC GETIDOBJECT 'CarTab', @Last OUTPUT, 1;\r\nEND";

// Passing badDisabled makes CarTab_Bad's TRIGGER_DISABLED unreadable, in the same way
// badUniqueness does for IX_Bad.
ResultSet TriggerRows(const std::string& badDisabled = "0") {
    return {{Column("TABLE_NAME", ftString, 128), Column("TRIGGER_NAME", ftString, 128),
             Column("TRIGGER_BODY", ftMemo), Column("TRIGGER_DISABLED", ftString, 5)},
            {{"CarTab", "CarTab_II", kCarTabTrigger, "0"},
             {"CarTab", "CarTab_AU", "create trigger CarTab_AU on CarTab after update as exec getidobject 'Gen_a', @x output", "1"},
             {"CarTab", "CarTab_Bad", "CREATE TRIGGER CarTab_Bad ON CarTab AFTER DELETE AS RETURN", badDisabled},
             {"Doors", "Doors_AI", "CREATE TRIGGER Doors_AI ON Doors AFTER INSERT AS EXEC GETIDOBJECT @code", "0"},
             {"Ghost", "Ghost_AI", "CREATE TRIGGER Ghost_AI ON Ghost AFTER INSERT AS RETURN", "0"}}};
}

// recording_ is built together with the fixture, before SetUp runs, so the target is opened
// through the MSSQL recording driver.
class MsReaderTest : public test::SchemaFixture {
protected:
    void SetUp() override {
        SchemaFixture::SetUp();
        ParamText p;
        p.Set("DB_TYPE", std::to_string(kDbKindMsSql));
        p.Set("DriverID", "MSSQL");
        OpenAs(dm_->DBTarget, p);
    }

    // One probe rule per table. Doors returns no rows, so it is marked Empty, and OtherSchemaTab
    // fails with server error 208.
    void AddProbes() {
        script().Add(Rule::Exact("SELECT TOP 1 * FROM CarTab")
                         .Returns({{Column("ID", ftInteger), Column("CODE", ftString, 20), Column("Name", ftString, 40),
                                    Column("Photo", ftBlob)},
                                   {{1, "C1", "car", Value::Bytes("jpeg")}}}));
        script().Add(Rule::Exact("SELECT TOP 1 * FROM Doors")
                         .Returns({{Column("ID", ftInteger), Column("CarId", ftInteger)}, {}}));
        script().Add(Rule::Exact("SELECT TOP 1 * FROM V_Cars").Returns({{Column("ID", ftInteger)}, {{1}}}));
        script().Add(Rule::Exact("SELECT TOP 1 * FROM OtherSchemaTab")
                         .Fails("Invalid object name 'OtherSchemaTab'.", 208));
    }

    void Read(TTblList& list) {
        dm_->GetDbTables(dm_->DBTarget, kDbKindMsSql, list);
        dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindMsSql, list);
    }

    // Rules are added to, and sent SQL read from, the script of recording_.
    RecordingScript& script() { return recording_.Script(); }

    ScopedRecordingDriver recording_{"MSSQL"};
};

// Range-for over the list, so null entries give no name.
std::vector<std::string> Names(const TTblList& list) {
    std::vector<std::string> out;
    for (const TTbl& t : list) out.push_back(t.Name);
    return out;
}

std::vector<std::string> FieldNames(const TTbl& t) {
    std::vector<std::string> out;
    for (const TField& f : t.Fields) out.push_back(f.Name);
    return out;
}

}  // namespace

TEST_F(MsReaderTest, ReadsTablesColumnsIndexesTriggersAndCounters) {
    script().Add(Rule::Exact(ms::kTables).Returns(kTableRows));
    AddProbes();
    script().Add(Rule::Exact(ms::kIndexes).Returns(IndexRows()));
    script().Add(Rule::Exact(ms::kTriggers).Returns(TriggerRows()));
    TTblList list;
    // A stale table in the list. It is gone after the read, so a table query that succeeds
    // replaces the list.
    list.Add(std::make_unique<TTbl>("Stale"));
    Read(list);

    // The queries go in this order: tables, one probe per table, then indexes and triggers. The
    // transcript is printed on failure.
    EXPECT_EQ(script().Sqls(),
              (std::vector<std::string>{ms::kTables, "SELECT TOP 1 * FROM CarTab", "SELECT TOP 1 * FROM Doors",
                                        "SELECT TOP 1 * FROM V_Cars", "SELECT TOP 1 * FROM OtherSchemaTab",
                                        ms::kIndexes, ms::kTriggers}))
        << script().Transcript();
    // The table of another schema cannot be probed by its bare name; the
    // next table is read all the same.
    ASSERT_EQ(Contexts(), (std::vector<std::string>{"GetFields on OtherSchemaTab"}));
    // The server's message reaches the report unchanged.
    EXPECT_EQ(reports_[0].Message, "Invalid object name 'OtherSchemaTab'.");

    ASSERT_EQ(Names(list), (std::vector<std::string>{"CarTab", "Doors", "V_Cars", "OtherSchemaTab"}));
    const TTbl& car = *list.Find("CarTab");
    EXPECT_EQ(FieldNames(car), (std::vector<std::string>{"ID", "CODE", "Name", "Photo"}));
    EXPECT_FALSE(car.Empty);
    EXPECT_TRUE(list.Find("Doors")->Empty);

    struct ExpectedIndex {
        std::string Name;
        bool Unique, Primary, Active;
        std::vector<std::string> Columns;
        std::string Source;
    };
    // The table name is upper-cased in brackets and the index name is bracketed as given. Columns
    // are joined by commas with no brackets. IX_Bad is unique because its uniqueness defaults to
    // "1".
    const std::vector<ExpectedIndex> carIndexes = {
        {"PK_CarTab", true, true, true, {"ID"}, "CREATE UNIQUE CLUSTERED INDEX [PK_CarTab] ON [CARTAB] (ID)"},
        {"UX_CODE", true, false, true, {"CODE"}, "CREATE UNIQUE NONCLUSTERED INDEX [UX_CODE] ON [CARTAB] (CODE)"},
        {"IX_Name", false, false, true, {"Name", "Photo"}, "CREATE NONCLUSTERED INDEX [IX_Name] ON [CARTAB] (Name,Photo)"},
        {"IX_Bad", true, false, true, {"CODE"}, "CREATE UNIQUE NONCLUSTERED INDEX [IX_Bad] ON [CARTAB] (CODE)"},
    };
    ASSERT_EQ(car.Indexes.Count(), static_cast<int>(carIndexes.size()));
    for (int i = 0; i < car.Indexes.Count(); ++i) {
        const TIndex& ix = *car.Indexes.Item(i);
        const ExpectedIndex& e = carIndexes[static_cast<std::size_t>(i)];
        EXPECT_EQ(ix.Name, e.Name);
        EXPECT_EQ(ix.Unique, e.Unique) << e.Name;
        EXPECT_EQ(ix.Primary, e.Primary) << e.Name;
        EXPECT_EQ(ix.Active, e.Active) << e.Name;
        EXPECT_EQ(ix.Columns, e.Columns) << e.Name;
        EXPECT_EQ(ix.Source, e.Source);
        // In these rows only the key index is CLUSTERED, so the type follows from Unique and
        // Primary together.
        EXPECT_EQ(ix.IndexType, e.Unique && e.Primary ? "CLUSTERED" : "NONCLUSTERED");
        EXPECT_EQ(ix.Table, &car);
    }
    const TTbl& doors = *list.Find("Doors");
    ASSERT_EQ(doors.Indexes.Count(), 1);
    // INDEX_DISABLED "1" makes the index inactive, but its text is still built.
    EXPECT_FALSE(doors.Indexes.Item(0)->Active);
    EXPECT_EQ(doors.Indexes.Item(0)->Source, "CREATE NONCLUSTERED INDEX [IX_Off] ON [DOORS] (CarId)");
    // A view and a table of another schema get neither indexes nor triggers.
    for (const char* name : {"V_Cars", "OtherSchemaTab"}) {
        EXPECT_EQ(list.Find(name)->Indexes.Count(), 0) << name;
        EXPECT_EQ(list.Find(name)->Triggers.Count(), 0) << name;
    }

    // All three CarTab triggers are kept, CarTab_Bad included, because its disabled value "0" can
    // be read.
    ASSERT_EQ(car.Triggers.Count(), 3);
    const TTrigger& ii = *car.Triggers.Item(0);
    EXPECT_EQ(ii.Name, "CarTab_II");
    EXPECT_EQ(ii.Source, kCarTabTrigger);
    EXPECT_TRUE(ii.Active);
    EXPECT_EQ(ii.Table, &car);
    ASSERT_TRUE(ii.Generator);
    // The counter's name is the quoted argument, with Value left at 0.
    EXPECT_EQ(ii.Generator->Name, "CarTab");
    EXPECT_EQ(ii.Generator->Value, 0);
    const TTrigger& au = *car.Triggers.Item(1);
    // TRIGGER_DISABLED "1" makes the trigger inactive.
    EXPECT_FALSE(au.Active);
    ASSERT_TRUE(au.Generator);
    EXPECT_EQ(au.Generator->Name, "Gen_a");
    EXPECT_FALSE(car.Triggers.Item(2)->Generator);
    ASSERT_EQ(doors.Triggers.Count(), 1);
    EXPECT_FALSE(doors.Triggers.Item(0)->Generator);  // GETIDOBJECT without a quoted code
}

// "maybe" cannot be read as a bit, so the row holding it is dropped and no report is made.
TEST_F(MsReaderTest, ARowThatCannotBeReadIsPassedOverInSilence) {
    script().Add(Rule::Exact(ms::kIndexes).Returns(IndexRows("maybe")));
    script().Add(Rule::Exact(ms::kTriggers).Returns(TriggerRows("maybe")));
    TTblList list;
    for (const char* name : {"CarTab", "Doors"}) list.Add(std::make_unique<TTbl>(name));
    // A known index keeps its record when a later row of it fails.
    auto known = std::make_unique<TIndex>();
    known->Name = "IX_Bad";
    known->Table = list.Find("CarTab");
    list.Find("CarTab")->Indexes.Add(std::move(known));
    // Only the metadata is read, so the list keeps just the two tables given.
    dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindMsSql, list);

    EXPECT_TRUE(reports_.empty()) << reports_.front().Context << ": " << reports_.front().Message;
    const TTbl& car = *list.Find("CarTab");
    std::vector<std::string> indexes, triggers;
    for (const TIndex& i : car.Indexes) indexes.push_back(i.Name);
    for (const TTrigger& t : car.Triggers) triggers.push_back(t.Name);
    // IX_Bad was already in the list and keeps its place first. The indexes found in rows follow
    // in row order.
    EXPECT_EQ(indexes, (std::vector<std::string>{"IX_Bad", "PK_CarTab", "UX_CODE", "IX_Name"}));
    // CarTab_Bad's row is dropped; the other two triggers remain.
    EXPECT_EQ(triggers, (std::vector<std::string>{"CarTab_II", "CarTab_AU"}));
    // A bad row of one table does not affect the rows of another.
    EXPECT_EQ(list.Find("Doors")->Triggers.Count(), 1);
}

TEST_F(MsReaderTest, EachFailingStepIsReportedWithItsContextAndTheLaterStepsRun) {
    const struct {
        const char* Name;
        std::vector<Rule> Rules;
        std::vector<std::string> Contexts;
        std::vector<std::string> Tables;  // after the read
        int CarIndexes, CarTriggers;
    } cases[] = {
        {"table query fails at open: the list stays and its columns are read",
         {Rule::Exact(ms::kTables).Fails("Login failed for user 'trovix'.", 18456)},
         {"GetMsTables on Tables"},
         {"CarTab", "Old"},
         4,
         3},
        {"index query fails: triggers are still read",
         {Rule::Exact(ms::kTables).Returns(kTableRows), Rule::Exact(ms::kIndexes).Fails("Deadlock victim", 1205)},
         {"GetFields on OtherSchemaTab", "GetMsTblMetaData: Indexes"},
         {"CarTab", "Doors", "V_Cars", "OtherSchemaTab"},
         0,
         3},
        {"trigger query fails: the indexes stay",
         {Rule::Exact(ms::kTables).Returns(kTableRows), Rule::Exact(ms::kTriggers).Fails("Timeout expired")},
         {"GetFields on OtherSchemaTab", "GetMsTblMetaData: Triggers"},
         {"CarTab", "Doors", "V_Cars", "OtherSchemaTab"},
         4,
         0},
    };
    // Rules, sent SQL and reports are cleared each round so one case leaves nothing behind for the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        script().ClearRules();
        script().ClearEvents();
        reports_.clear();
        // The case's rules come before the defaults added below. Since a failing kIndexes rule is
        // expected to beat the later succeeding one, the rule added first wins.
        for (const Rule& r : c.Rules) script().Add(r);
        AddProbes();
        // Old is only in the starting list and needs a probe in the first case.
        script().Add(Rule::Exact("SELECT TOP 1 * FROM Old").Returns({{Column("X", ftInteger)}, {}}));
        script().Add(Rule::Exact(ms::kIndexes).Returns(IndexRows()));
        script().Add(Rule::Exact(ms::kTriggers).Returns(TriggerRows()));
        TTblList list;
        list.Add(std::make_unique<TTbl>("CarTab"));
        list.Add(std::make_unique<TTbl>("Old"));
        Read(list);
        EXPECT_EQ(Contexts(), c.Contexts);
        EXPECT_EQ(Names(list), c.Tables);
        EXPECT_EQ(list.Find("CarTab")->Indexes.Count(), c.CarIndexes);
        EXPECT_EQ(list.Find("CarTab")->Triggers.Count(), c.CarTriggers);
        // The columns of CarTab are read whichever later step fails.
        EXPECT_EQ(FieldNames(*list.Find("CarTab")), (std::vector<std::string>{"ID", "CODE", "Name", "Photo"}));
    }
}

TEST_F(MsReaderTest, AnIndexTextThatCannotBeBuiltEndsThatPhaseOnly) {
    ResultSet rows = IndexRows();
    // The first row names a column with a line break. The report quotes that name, so this is the
    // row whose text cannot be built.
    rows.Rows.insert(rows.Rows.begin(), {"CarTab", "IX]Odd", "Line\nBreak", "NONCLUSTERED", 1, "0", "0", "0"});
    rows.Rows.push_back({"Doors", "IX]Doors", "CarId", "NONCLUSTERED", 1, "0", "0", "0"});
    script().Add(Rule::Exact(ms::kIndexes).Returns(rows));
    script().Add(Rule::Exact(ms::kTriggers).Returns(TriggerRows()));
    TTblList list;
    // Doors is listed first, so its index texts are built before the failing CarTab row is
    // reached.
    for (const char* name : {"Doors", "CarTab"}) list.Add(std::make_unique<TTbl>(name));
    dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindMsSql, list);

    ASSERT_EQ(Contexts(), (std::vector<std::string>{"GetMsTblMetaData: Index source"}));
    EXPECT_NE(reports_[0].Message.find("Line\nBreak"), std::string::npos) << reports_[0].Message;
    // Doors comes first in the list: its texts were built, a closing bracket
    // in a name doubled; the texts of CarTab from the failing index on were not.
    const TTbl& doors = *list.Find("Doors");
    EXPECT_EQ(doors.Indexes.Find("IX]Doors")->Source, "CREATE NONCLUSTERED INDEX [IX]]Doors] ON [DOORS] (CarId)");
    // PK_CarTab comes after the failing row, so its text stays empty.
    EXPECT_EQ(list.Find("CarTab")->Indexes.Find("PK_CarTab")->Source, "");
    // The trigger phase still runs after index texts fail.
    EXPECT_EQ(list.Find("CarTab")->Triggers.Count(), 3);
}

// The call name matches in any letter case and across line breaks. The last call with a quoted
// argument wins: case 4 gives B, while in case 7 the last call has none and A is given. An
// unterminated quote, or no call, gives nothing, and a call inside a line comment still counts.
TEST(MsCounterOfSource, TakesTheFirstQuotedStringAfterTheLastCall) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"AS EXEC GETIDOBJECT 'CarTab', @Last OUTPUT", "CarTab"},
        {"as exec getidobject 'gen_x', @id output", "gen_x"},
        {"AS EXEC GetIdObject\r\n  'Mixed' , @id OUTPUT", "Mixed"},
        {"EXEC GETIDOBJECT 'A', @a OUTPUT; EXEC GETIDOBJECT 'B', @b OUTPUT", "B"},
        {"EXEC GETIDOBJECT @code, @id OUTPUT", std::nullopt},
        {"EXEC GETIDOBJECT 'unterminated", std::nullopt},
        {"EXEC GETIDOBJECT 'A', @a OUTPUT; EXEC GETIDOBJECT @b", "A"},
        {"-- Двери: EXEC GETIDOBJECT 'Двери_ИД', @id OUTPUT", "Двери_ИД"},
        {"SELECT 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MsCounterOfSource(text), expected) << text;
}
