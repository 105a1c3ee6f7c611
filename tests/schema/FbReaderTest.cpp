// The Firebird catalogue reader against real embedded databases made in the
// test's temporary folder: a small schema shaped like the product's, read
// back through the data module and compared record by record.

#include <string>
#include <vector>

#include "SchemaFixture.h"
#include "db/Driver.h"

using namespace trovix;

namespace {

// CARTAB with a primary key, a unique constraint, a CHECK constraint (whose
// triggers are the server's own), a composite index and triggers of several
// kinds; DOORS, empty, with a foreign key; a view over CARTAB.
const std::vector<std::string> kProductSchema = {
    "CREATE GENERATOR GEN_CARTAB_ID",
    "CREATE GENERATOR GEN_A",
    "CREATE GENERATOR GEN_B",
    "CREATE TABLE CARTAB (ID INTEGER NOT NULL, CODE VARCHAR(20), A INTEGER, B VARCHAR(30), "
    "NAME VARCHAR(40), PHOTO BLOB SUB_TYPE 0, CONSTRAINT PK_CARTAB PRIMARY KEY (ID), "
    "CONSTRAINT UQ_CARTAB_CODE UNIQUE (CODE), CONSTRAINT CK_CARTAB_A CHECK (A >= 0))",
    "CREATE INDEX IX_CARTAB_BA ON CARTAB (B, A)",
    "CREATE TABLE DOORS (ID INTEGER NOT NULL, CARID INTEGER, TITLE CHAR(10), "
    "CONSTRAINT PK_DOORS PRIMARY KEY (ID), "
    "CONSTRAINT FK_DOORS_CAR FOREIGN KEY (CARID) REFERENCES CARTAB (ID))",
    "CREATE VIEW V_CARS AS SELECT ID, NAME FROM CARTAB",
    "CREATE TRIGGER CARTAB_BI FOR CARTAB ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
    "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARTAB_ID, 1); END",
    "CREATE TRIGGER CARTAB_BU FOR CARTAB ACTIVE BEFORE UPDATE POSITION 1 AS BEGIN "
    "NEW.A = GEN_ID(gen_a, 1); NEW.A = GEN_ID(gen_b, 1); END",
    "CREATE TRIGGER CARTAB_AI FOR CARTAB ACTIVE AFTER INSERT POSITION 5 AS DECLARE X BIGINT; BEGIN "
    "X = GEN_ID( GEN_A,1); END",
    "CREATE TRIGGER CARTAB_AD FOR CARTAB INACTIVE AFTER DELETE POSITION 2 AS BEGIN END",
    "CREATE TRIGGER CARTAB_BIU FOR CARTAB ACTIVE BEFORE INSERT OR UPDATE POSITION 3 AS BEGIN "
    "NEW.NAME = TRIM(NEW.NAME); END",
    "INSERT INTO CARTAB (CODE, A, B, NAME) VALUES ('C1', 1, 'b', ' car ')",
};

// One expected column; its position in the vector is also the FieldIndex the read must give it.
struct ExpectedField {
    std::string Name;
    TFieldType Type;
};

// Source is compared as exact text, so every blank in the expected statement counts.
struct ExpectedIndex {
    std::string Name;
    bool Unique;
    bool Primary;
    std::string IndexType;
    std::vector<std::string> Columns;
    std::string Source;
};

// A Generator of nullopt means the trigger must carry no generator at all, not just one with
// another name.
struct ExpectedTrigger {
    std::string Name;
    std::string Source;
    std::optional<std::string> Generator;
};

// Each test starts from a fresh product.fdb built from kProductSchema and opened as DBTarget, so
// no test sees what another one changed.
class FbReaderTest : public test::SchemaFixture {
protected:
    // The base SetUp runs first because dm_, which the next two lines use, comes from the base
    // fixture.
    void SetUp() override {
        SchemaFixture::SetUp();
        CreateFbDatabase("product.fdb", kProductSchema);
        OpenAs(dm_->DBTarget, FbParams("product.fdb"));
    }

    // Reads the table list with columns, then the metadata, as opening the
    // target does.
    void ReadTarget(TTblList& list, DbKind kind = kDbKindFirebird) {
        // GetDbTblMetaData fills in indexes and triggers for the tables already in the list, so
        // the table read has to come first.
        dm_->GetDbTables(dm_->DBTarget, kind, list);
        dm_->GetDbTblMetaData(dm_->DBTarget, kind, list);
    }

    static void ExpectFields(const TTbl& t, const std::vector<ExpectedField>& expected) {
        // The count is checked with ASSERT so the loop never reads expected[i] past the end of the
        // vector.
        ASSERT_EQ(t.Fields.Count(), static_cast<int>(expected.size())) << t.Name;
        for (int i = 0; i < t.Fields.Count(); ++i) {
            const TField* f = t.Fields.Item(i);
            EXPECT_EQ(f->Name, expected[i].Name) << t.Name;
            EXPECT_EQ(f->DataType, expected[i].Type) << t.Name << "." << f->Name;
            // FieldIndex has to follow the column's position, so ID is 0 and PHOTO is 5 in CARTAB.
            EXPECT_EQ(f->FieldIndex, i) << t.Name << "." << f->Name;
        }
    }

    static void ExpectIndexes(const TTbl& t, const std::vector<ExpectedIndex>& expected) {
        // As with the fields, the count is asserted first so expected[i] stays in range.
        ASSERT_EQ(t.Indexes.Count(), static_cast<int>(expected.size())) << t.Name;
        for (int i = 0; i < t.Indexes.Count(); ++i) {
            const TIndex* x = t.Indexes.Item(i);
            const ExpectedIndex& e = expected[i];
            EXPECT_EQ(x->Name, e.Name) << t.Name;
            EXPECT_EQ(x->Unique, e.Unique) << e.Name;
            EXPECT_EQ(x->Primary, e.Primary) << e.Name;
            EXPECT_EQ(x->IndexType, e.IndexType) << e.Name;
            // Column order is compared as well, so the composite index has to come back as B then
            // A, in the order it was declared.
            EXPECT_EQ(x->Columns, e.Columns) << e.Name;
            EXPECT_EQ(x->Source, e.Source) << e.Name;
            // Every index must point back to the very record in the list, not to a copy of it.
            EXPECT_EQ(x->Table, &t) << e.Name;
        }
    }

    static void ExpectTriggers(const TTbl& t, const std::vector<ExpectedTrigger>& expected) {
        ASSERT_EQ(t.Triggers.Count(), static_cast<int>(expected.size())) << t.Name;
        for (int i = 0; i < t.Triggers.Count(); ++i) {
            const TTrigger* x = t.Triggers.Item(i);
            const ExpectedTrigger& e = expected[i];
            EXPECT_EQ(x->Name, e.Name) << t.Name;
            EXPECT_EQ(x->Source, e.Source) << e.Name;
            EXPECT_EQ(x->Table, &t) << e.Name;
            // Value has to be 0 even for GEN_CARTAB_ID, which the schema's INSERT has already
            // moved on through CARTAB_BI; the read therefore does not take the counter's current
            // value.
            if (e.Generator) {
                ASSERT_NE(x->Generator, nullptr) << e.Name;
                EXPECT_EQ(x->Generator->Name, *e.Generator) << e.Name;
                EXPECT_EQ(x->Generator->Value, 0) << e.Name;
            } else {
                EXPECT_EQ(x->Generator, nullptr) << e.Name;
            }
        }
    }

    // Gives the table names in list order, which lets a whole list be compared in one assertion.
    static std::vector<std::string> Names(const TTblList& list) {
        std::vector<std::string> names;
        list.GetNames(names);
        return names;
    }
};

// The CHECK constraint makes no index. A non-unique index keeps a double blank where UNIQUE would
// go, and the columns are joined by commas with no blanks.
const std::vector<ExpectedIndex> kCartabIndexes = {
    {"PK_CARTAB", true, true, "PRIMARY KEY", {"ID"}, "CREATE UNIQUE  INDEX PK_CARTAB ON CARTAB (ID)"},
    {"UQ_CARTAB_CODE", true, false, "UNIQUE", {"CODE"}, "CREATE UNIQUE  INDEX UQ_CARTAB_CODE ON CARTAB (CODE)"},
    {"IX_CARTAB_BA", false, false, "", {"B", "A"}, "CREATE  INDEX IX_CARTAB_BA ON CARTAB (B,A)"},
};

// The foreign key's index is neither unique nor primary, and its IndexType is "FOREIGN KEY".
const std::vector<ExpectedIndex> kDoorsIndexes = {
    {"PK_DOORS", true, true, "PRIMARY KEY", {"ID"}, "CREATE UNIQUE  INDEX PK_DOORS ON DOORS (ID)"},
    {"FK_DOORS_CAR", false, false, "FOREIGN KEY", {"CARID"}, "CREATE  INDEX FK_DOORS_CAR ON DOORS (CARID)"},
};

// Triggers come by name; the CHECK constraint's two triggers are not among
// them; an inactive trigger's text still says ACTIVE.
const std::vector<ExpectedTrigger> kCartabTriggers = {
    {"CARTAB_AD", "CREATE TRIGGER CARTAB_AD FOR CARTAB ACTIVE AFTER DELETE POSITION 2 AS BEGIN END",
     std::nullopt},
    {"CARTAB_AI",
     "CREATE TRIGGER CARTAB_AI FOR CARTAB ACTIVE AFTER INSERT POSITION 5 AS DECLARE X BIGINT; BEGIN "
     "X = GEN_ID( GEN_A,1); END",
     "GEN_A"},
    {"CARTAB_BI",
     "CREATE TRIGGER CARTAB_BI FOR CARTAB ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
     "IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARTAB_ID, 1); END",
     "GEN_CARTAB_ID"},
    {"CARTAB_BIU",
     "CREATE TRIGGER CARTAB_BIU FOR CARTAB ACTIVE BEFORE INSERT OR UPDATE POSITION 3 AS BEGIN "
     "NEW.NAME = TRIM(NEW.NAME); END",
     std::nullopt},
    {"CARTAB_BU",
     "CREATE TRIGGER CARTAB_BU FOR CARTAB ACTIVE BEFORE UPDATE POSITION 1 AS BEGIN "
     "NEW.A = GEN_ID(gen_a, 1); NEW.A = GEN_ID(gen_b, 1); END",
     "GEN_B"},
};

}  // namespace

TEST_F(FbReaderTest, ReadsTablesColumnsIndexesTriggersAndGenerators) {
    TTblList list;
    ReadTarget(list);
    // Any report fails the test, and its context and message are shown.
    for (const test::Report& r : reports_) ADD_FAILURE() << r.Context << ": " << r.Message;

    // Names come without the blanks the catalogue pads them with.
    ASSERT_EQ(Names(list), (std::vector<std::string>{"CARTAB", "DOORS", "V_CARS"}));
    // The names assertion above ensures all three lookups find a record, so dereferencing them is
    // sound.
    const TTbl& cartab = *list.Find("CARTAB");
    const TTbl& doors = *list.Find("DOORS");
    const TTbl& view = *list.Find("V_CARS");

    ExpectFields(cartab, {{"ID", ftInteger}, {"CODE", ftString}, {"A", ftInteger}, {"B", ftString},
                          {"NAME", ftString}, {"PHOTO", ftBlob}});
    // CARTAB holds the one inserted row and DOORS has none. The view selects from CARTAB, so it is
    // not empty either.
    EXPECT_FALSE(cartab.Empty);
    ExpectFields(doors, {{"ID", ftInteger}, {"CARID", ftInteger}, {"TITLE", ftFixedChar}});
    EXPECT_TRUE(doors.Empty);
    ExpectFields(view, {{"ID", ftInteger}, {"NAME", ftString}});
    EXPECT_FALSE(view.Empty);

    ExpectIndexes(cartab, kCartabIndexes);
    ExpectIndexes(doors, kDoorsIndexes);
    // A view gets no index and no trigger records.
    EXPECT_EQ(view.Indexes.Count(), 0);

    ExpectTriggers(cartab, kCartabTriggers);
    EXPECT_EQ(doors.Triggers.Count(), 0);
    EXPECT_EQ(view.Triggers.Count(), 0);
}

TEST_F(FbReaderTest, ReadingAgainUpdatesTheRecordsInPlace) {
    TTblList list;
    ReadTarget(list, kDbKindUnknown);  // kind 0 is read as Firebird
    // The streamed message is only built when the assertion fails, which is when reports_ is
    // non-empty, so front() is valid there.
    ASSERT_TRUE(reports_.empty()) << reports_.front().Context << ": " << reports_.front().Message;
    TTbl& cartab = *list.Find("CARTAB");
    // These addresses are kept so the test can show the second read reuses the same records.
    const TIndex* pk = cartab.Indexes.Find("PK_CARTAB");
    const TTrigger* bi = cartab.Triggers.Find("CARTAB_BI");
    // A generator known from an earlier read goes when the trigger no longer
    // calls GEN_ID.
    cartab.Triggers.Find("CARTAB_AD")->Generator = std::make_unique<TGenerator>(TGenerator{"STALE", 7});

    // Only the metadata is read again, into the list the first read filled.
    dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindFirebird, list);
    EXPECT_TRUE(reports_.empty());
    ExpectIndexes(cartab, kCartabIndexes);
    // This also checks that CARTAB_AD, which calls no GEN_ID, has lost the stale STALE generator
    // set above.
    ExpectTriggers(cartab, kCartabTriggers);
    // The same addresses prove the records were updated in place rather than freed and made again.
    EXPECT_EQ(cartab.Indexes.Find("PK_CARTAB"), pk);
    EXPECT_EQ(cartab.Triggers.Find("CARTAB_BI"), bi);
}

// Triggers as Firebird 2 and later are written: the key taken with NEXT VALUE
// FOR, a quoted lower-case generator, an old call left in a comment.
TEST_F(FbReaderTest, NextValueForTriggersGetTheirGenerator) {
    // The target opened in SetUp is closed before it is opened again on the new file.
    dm_->DBTarget.Close();
    // GEN_OLD is named only inside block and line comments, so none of the triggers may report it
    // as its generator.
    CreateFbDatabase("nextvalue.fdb",
                     {"CREATE SEQUENCE GEN_PASS_ID", "CREATE SEQUENCE \"gen_zone\"", "CREATE SEQUENCE GEN_OLD",
                      "CREATE TABLE PASS (ID INTEGER NOT NULL PRIMARY KEY, ZONE INTEGER)",
                      "CREATE TRIGGER PASS_BI FOR PASS ACTIVE BEFORE INSERT POSITION 0 AS BEGIN\n"
                      "  /* NEW.ID = GEN_ID(GEN_OLD, 1); */\n"
                      "  IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_PASS_ID;\nEND",
                      "CREATE TRIGGER PASS_BU FOR PASS ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN\n"
                      "  NEW.ZONE = NEXT VALUE FOR \"gen_zone\"; -- not GEN_ID(GEN_OLD, 1)\nEND",
                      "CREATE TRIGGER PASS_AD FOR PASS ACTIVE AFTER DELETE POSITION 0 AS BEGIN\n"
                      "  -- NEXT VALUE FOR GEN_OLD\nEND"});
    OpenAs(dm_->DBTarget, FbParams("nextvalue.fdb"));
    TTblList list;
    ReadTarget(list);
    for (const test::Report& r : reports_) ADD_FAILURE() << r.Context << ": " << r.Message;
    ASSERT_NE(list.Find("PASS"), nullptr);
    const TTbl& pass = *list.Find("PASS");
    ASSERT_EQ(pass.Triggers.Count(), 3);
    // This returns nullopt both for a missing trigger and for one with no generator; the count of
    // 3 asserted above rules out the first case.
    const auto generatorOf = [&](const char* trigger) -> std::optional<std::string> {
        const TTrigger* t = pass.Triggers.Find(trigger);
        if (!t || !t->Generator) return std::nullopt;
        return t->Generator->Name;
    };
    EXPECT_EQ(generatorOf("PASS_BI"), "GEN_PASS_ID");
    // The quoted sequence keeps its lower-case name, and the quotes are not part of it.
    EXPECT_EQ(generatorOf("PASS_BU"), "gen_zone");
    EXPECT_EQ(generatorOf("PASS_AD"), std::nullopt);
}

TEST_F(FbReaderTest, ATableTheUserMayNotReadIsReportedAndTheOthersAreRead) {
    dm_->DBTarget.Close();
    // READER gets SELECT on CARTAB and ZONES but not on SECRET, which holds one row so that Empty
    // can be seen to stay false.
    CreateFbDatabase("rights.fdb", {"CREATE TABLE CARTAB (ID INTEGER, NAME VARCHAR(20))",
                                    "CREATE TABLE SECRET (PIN INTEGER)",
                                    "CREATE TABLE ZONES (ZONE INTEGER)",
                                    "INSERT INTO SECRET VALUES (1234)",
                                    "GRANT SELECT ON CARTAB TO READER",
                                    "GRANT SELECT ON ZONES TO READER"});
    OpenAs(dm_->DBTarget, FbParams("rights.fdb"));
    // A second connection, as READER, to the same file.
    OpenAs(dm_->DBSource, FbParams("rights.fdb", "READER"));

    // What the owner sees of SECRET.
    TTbl secret("SECRET");
    dm_->GetFields(dm_->DBTarget, &secret, kDbKindFirebird);
    ASSERT_TRUE(reports_.empty());
    ASSERT_EQ(secret.Fields.Count(), 1);
    EXPECT_FALSE(secret.Empty);

    // READER sees the catalogue but may not read SECRET: the failure is
    // reported and the columns known before stay.
    dm_->GetFields(dm_->DBSource, &secret, kDbKindFirebird);
    // Exactly one report is allowed: the catalogue query works for READER and only the read of
    // SECRET fails.
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].Context, "GetFields on SECRET");
    EXPECT_NE(reports_[0].Message.find("no permission"), std::string::npos) << reports_[0].Message;
    ASSERT_EQ(secret.Fields.Count(), 1);
    EXPECT_EQ(secret.Fields.Item(0)->Name, "PIN");
    EXPECT_FALSE(secret.Empty);

    // The reports are cleared so the next check counts only what the list read reports.
    reports_.clear();
    TTblList list;
    dm_->GetDbTables(dm_->DBSource, kDbKindFirebird, list);
    EXPECT_EQ(Contexts(), (std::vector<std::string>{"GetFields on SECRET"}));
    ASSERT_EQ(Names(list), (std::vector<std::string>{"CARTAB", "SECRET", "ZONES"}));
    ExpectFields(*list.Find("CARTAB"), {{"ID", ftInteger}, {"NAME", ftString}});
    // In a fresh list SECRET had no columns known before, so after the failure it has none.
    EXPECT_EQ(list.Find("SECRET")->Fields.Count(), 0);
    ExpectFields(*list.Find("ZONES"), {{"ZONE", ftInteger}});
    // ZONES can be read but holds no rows, so it is marked Empty.
    EXPECT_TRUE(list.Find("ZONES")->Empty);
}

TEST_F(FbReaderTest, EveryFailedStepIsReportedOnceAndWhatWasReadStays) {
    TTblList list;
    ReadTarget(list);
    ASSERT_TRUE(reports_.empty());
    // An index without its table cannot get a text.
    auto orphan = std::make_unique<TIndex>();
    orphan->Name = "IX_ORPHAN";
    list.Find("DOORS")->Indexes.Add(std::move(orphan));
    // Clearing this text lets the later check show it is built again from the record while the
    // connection is closed.
    list.Find("CARTAB")->Indexes.Find("IX_CARTAB_BA")->Source.clear();

    // With the connection closed, every query the two reads send fails.
    dm_->DBTarget.Close();
    dm_->GetDbTables(dm_->DBTarget, kDbKindFirebird, list);
    dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindFirebird, list);

    // The reports come in step order: the table list, then one per table in list order, then
    // indexes, index texts and triggers. Each step runs even though the step before it failed.
    EXPECT_EQ(Contexts(), (std::vector<std::string>{
                              "Error getting tables", "GetFields on CARTAB", "GetFields on DOORS",
                              "GetFields on V_CARS", "GetFbTblMetaData: Indexes",
                              "GetFbTblMetaData: Index source", "GetFbTblMetaData: Triggers"}));
    for (const test::Report& r : reports_) EXPECT_FALSE(r.Message.empty()) << r.Context;
    // The tables from the first read stay in the list although the table query failed.
    ASSERT_EQ(Names(list), (std::vector<std::string>{"CARTAB", "DOORS", "V_CARS"}));
    const TTbl& cartab = *list.Find("CARTAB");
    // CARTAB's 6 columns and its Empty flag survive the failed GetFields.
    EXPECT_EQ(cartab.Fields.Count(), 6);
    EXPECT_FALSE(cartab.Empty);
    // The texts are built again for the indexes before the one that failed.
    ExpectIndexes(cartab, kCartabIndexes);
    ExpectTriggers(cartab, kCartabTriggers);
}
