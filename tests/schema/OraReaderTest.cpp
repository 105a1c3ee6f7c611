// The Oracle catalogue reader through the recording driver: the catalogue
// answers rows shaped like the server's ALL_ views, and the test checks the
// statements sent, the records built from the rows, and the context text of
// every failure.

#include <functional>
#include <string>
#include <vector>

#include "SchemaFixture.h"
#include "db/Driver.h"
#include "db/testing/RecordingDriver.h"
#include "schema/CatalogueReaders.h"
#include "schema/CatalogueSql.h"

using namespace trovix;
using namespace trovix::db::recording;

namespace {

// The rules and the Sqls() check use the reader's own catalogue texts, so they follow any change
// to those constants without editing the test.
const std::string kSchemaSql = catalogue::oracle::kCurrentSchema;
const std::string kIndexSql = catalogue::oracle::kIndexes;
const std::string kTriggerSql = catalogue::oracle::kTriggers;

// Each row must give the seven values in this column order; COLUMN_POSITION is a 38-digit BCD
// number, as the server's NUMBER arrives.
ResultSet IndexRows(std::vector<std::vector<Value>> rows) {
    return {{Column("TABLE_NAME", ftString), Column("INDEX_NAME", ftString), Column("COLUMN_NAME", ftString),
             Column("COLUMN_POSITION", DataType::dtBCD, 38, 0), Column("UNIQUENESS", ftString),
             Column("CONSTRAINT_TYPE", ftString), Column("STATUS", ftString)},
            std::move(rows)};
}

// Each row gives five values; the trigger body comes as a memo column.
ResultSet TriggerRows(std::vector<std::vector<Value>> rows) {
    return {{Column("TABLE_NAME", ftString), Column("TRIGGER_NAME", ftString), Column("DESCRIPTION", ftString),
             Column("TRIGGER_BODY", ftMemo), Column("STATUS", ftString)},
            std::move(rows)};
}

// Connects DBTarget as an Oracle database (DB_TYPE 3, DriverID ORA), which the recording driver
// registered under "ORA" answers instead of a server.
class OraReaderTest : public test::SchemaFixture {
protected:
    // The members script_ and driver_ are built before SetUp runs, so the recording driver is in
    // place when OpenAs opens the connection.
    void SetUp() override {
        SchemaFixture::SetUp();
        ParamText p;
        p.Set("DB_TYPE", "3");
        p.Set("DriverID", "ORA");
        OpenAs(dm_->DBTarget, p);
    }

    // A schema of the product's shape: CARTAB and DOORS in TSVORKA, NOTES
    // outside it (so it has no index or trigger rows).
    void ScriptCatalogue() {
        // The schema the listing must then ask for; the first test checks that the TableNames
        // event carries "VORKA".
        script.Add(Rule::Exact(kSchemaSql).Returns({{Column("SCHEMA", ftString)}, {{"VORKA"}}}));
        // The names the listing operation returns; the reader keeps this order in the list.
        script.SetTableNames({"CARTAB", "DOORS", "NOTES"});
        // The reader probes each table with a one-row select: CARTAB gets a row and so is not
        // Empty, while DOORS and NOTES get none and are Empty.
        script.Add(Rule::Exact("SELECT * FROM CARTAB WHERE ROWNUM<2")
                       .Returns({{Column("ID", DataType::dtBCD, 10, 0), Column("NAME", ftString, 40),
                                  Column("PHOTO", ftOraBlob)},
                                 {{1, "car", Value::Bytes("jpg")}}}));
        script.Add(Rule::Exact("SELECT * FROM DOORS WHERE ROWNUM<2")
                       .Returns({{Column("ID", DataType::dtBCD, 10, 0), Column("CARID", DataType::dtBCD, 10, 0)}, {}}));
        script.Add(Rule::Exact("SELECT * FROM NOTES WHERE ROWNUM<2").Returns({{Column("TEXT", ftOraClob)}, {}}));
        // One row per index column, in position order: IX_CARTAB_BA yields columns B then A.
        // UNUSABLE makes IX_NAME inactive while N/A leaves UX_CARTAB_TAG active. The GHOST row
        // names a table not in the list and must be skipped without a report.
        script.Add(Rule::Exact(kIndexSql).Returns(IndexRows({
            {"CARTAB", "IX_CARTAB_BA", "B", 1, "NONUNIQUE", nullptr, "VALID"},
            {"CARTAB", "IX_CARTAB_BA", "A", 2, "NONUNIQUE", nullptr, "VALID"},
            {"CARTAB", "IX_NAME", "NAME", 1, "NONUNIQUE", nullptr, "UNUSABLE"},
            {"CARTAB", "PK_CARTAB", "ID", 1, "UNIQUE", "P", "VALID"},
            {"CARTAB", "UQ_CARTAB_CODE", "CODE", 1, "UNIQUE", "U", "VALID"},
            {"CARTAB", "UX_CARTAB_TAG", "TAG", 1, "UNIQUE", nullptr, "N/A"},
            {"DOORS", "IX_DOORS_CAR", "CARID", 1, "NONUNIQUE", "R", "VALID"},
            {"DOORS", "IX_DOORS_CAR", "carid", 2, "NONUNIQUE", nullptr, "VALID"},
            {"GHOST", "IX_GHOST", "X", 1, "NONUNIQUE", nullptr, "VALID"},
        })));
        // The description starts with the trigger's name. GHOST_BI again belongs to no listed
        // table, and the expectations below hold the sequence cases.
        script.Add(Rule::Exact(kTriggerSql).Returns(TriggerRows({
            {"CARTAB", "CARTAB_BI", "CARTAB_BI\nBEFORE INSERT ON CARTAB\nFOR EACH ROW\n",
             "BEGIN SELECT OWNER1.SEQ_CARTAB.NEXTVAL INTO :NEW.ID FROM DUAL; END;", "ENABLED"},
            {"CARTAB", "CARTAB_BU", "CARTAB_BU BEFORE UPDATE ON CARTAB FOR EACH ROW ",
             "BEGIN :NEW.ID := SEQ_X.NEXTVAL; END;", "DISABLED"},
            {"CARTAB", "CARTAB_TWO", "CARTAB_TWO BEFORE INSERT ON CARTAB FOR EACH ROW ",
             "begin select seq_a.nextval into :new.a from dual;\n select seq_b.nextval into :new.b from dual; end;",
             "ENABLED"},
            {"DOORS", "DOORS_BI", "DOORS_BI BEFORE INSERT ON DOORS FOR EACH ROW ",
             "BEGIN SELECT  SEQ_DOORS.NEXTVAL INTO :NEW.ID FROM DUAL; END;", "ENABLED"},
            {"DOORS", "DOORS_LATE", "DOORS_LATE BEFORE INSERT ON DOORS FOR EACH ROW ",
             "DECLARE N NUMBER; BEGIN :NEW.ID := SEQ_Q.NEXTVAL; SELECT COUNT(*) INTO N FROM DUAL; END;", "ENABLED"},
            {"GHOST", "GHOST_BI", "GHOST_BI BEFORE INSERT ON GHOST ", "BEGIN NULL; END;", "ENABLED"},
        })));
    }

    // Tables first: the metadata pass fills the records already in the list and does not add
    // tables.
    void ReadAll(TTblList& list) {
        dm_->GetDbTables(dm_->DBTarget, kDbKindOracle, list);
        dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindOracle, list);
    }

    // Shared by the driver and the test; script must stay declared after script_, since members
    // are built in declaration order and binding it earlier would dereference an empty pointer.
    std::shared_ptr<RecordingScript> script_ = std::make_shared<RecordingScript>();
    ScopedRecordingDriver driver_{"ORA", script_};
    RecordingScript& script = *script_;
};

// Works for any container whose items have a Name, in iteration order.
std::vector<std::string> Names(const auto& list) {
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.Name);
    return names;
}

}  // namespace

TEST_F(OraReaderTest, ReadsTablesIndexesTriggersAndSequencesOfTheCurrentSchema) {
    ScriptCatalogue();
    TTblList list;
    // A stale table; the names checked below lack it, so a successful listing replaces the list's
    // tables.
    list.Add(std::make_unique<TTbl>("OLD"));
    ReadAll(list);

    // Gtest only evaluates the streamed message when the check fails, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(reports_.empty()) << reports_.front().Context << ": " << reports_.front().Message;
    // One probe per listed table, in listing order; the index and trigger queries each run once
    // for the whole list, not once per table.
    EXPECT_EQ(script.Sqls(), (std::vector<std::string>{kSchemaSql, "SELECT * FROM CARTAB WHERE ROWNUM<2",
                                                       "SELECT * FROM DOORS WHERE ROWNUM<2",
                                                       "SELECT * FROM NOTES WHERE ROWNUM<2", kIndexSql, kTriggerSql}))
        << script.Transcript();
    // The flag makes the test fail when no TableNames event was recorded at all, instead of
    // passing an empty loop.
    bool listed = false;
    for (const Event& e : script.Events()) {
        if (e.Kind != EventKind::TableNames) continue;
        listed = true;
        EXPECT_EQ(e.TableOptions.Schema, "VORKA");
        EXPECT_TRUE(e.TableOptions.Tables && e.TableOptions.Views && e.TableOptions.Synonyms);
        EXPECT_TRUE(e.TableOptions.OwnObjectsOnly);
        EXPECT_FALSE(e.TableOptions.SystemObjects);
    }
    EXPECT_TRUE(listed) << script.Transcript();

    // ASSERT, because the Find results below are dereferenced without checks.
    ASSERT_EQ(Names(list), (std::vector<std::string>{"CARTAB", "DOORS", "NOTES"}));
    TTbl& cartab = *list.Find("CARTAB");
    EXPECT_EQ(Names(cartab.Fields), (std::vector<std::string>{"ID", "NAME", "PHOTO"}));
    // PHOTO, the Oracle blob column, is expected as the generic ftBlob type.
    EXPECT_EQ(cartab.Fields.Item(2)->DataType, ftBlob);
    EXPECT_FALSE(cartab.Empty);
    EXPECT_TRUE(list.Find("DOORS")->Empty);
    // Outside the tablespace: columns, but neither indexes nor triggers.
    EXPECT_EQ(Names(list.Find("NOTES")->Fields), (std::vector<std::string>{"TEXT"}));
    EXPECT_EQ(list.Find("NOTES")->Indexes.Count(), 0);
    EXPECT_EQ(list.Find("NOTES")->Triggers.Count(), 0);

    // The expected sources show the text as "CREATE " + "UNIQUE" or nothing + " INDEX", hence the
    // doubled blank. Primary is set for both P and U constraints, and IndexType carries that
    // letter.
    const struct {
        std::string Table, Name;
        bool Unique, Primary, Active;
        std::string IndexType;
        std::vector<std::string> Columns;
        std::string Source;
    } indexes[] = {
        {"CARTAB", "IX_CARTAB_BA", false, false, true, "", {"B", "A"}, "CREATE  INDEX IX_CARTAB_BA ON CARTAB (B,A)"},
        {"CARTAB", "IX_NAME", false, false, false, "", {"NAME"}, "CREATE  INDEX IX_NAME ON CARTAB (NAME)"},
        {"CARTAB", "PK_CARTAB", true, true, true, "P", {"ID"}, "CREATE UNIQUE  INDEX PK_CARTAB ON CARTAB (ID)"},
        {"CARTAB", "UQ_CARTAB_CODE", true, true, true, "U", {"CODE"},
         "CREATE UNIQUE  INDEX UQ_CARTAB_CODE ON CARTAB (CODE)"},
        {"CARTAB", "UX_CARTAB_TAG", true, false, true, "", {"TAG"}, "CREATE UNIQUE  INDEX UX_CARTAB_TAG ON CARTAB (TAG)"},
        // The second row has no constraint: the last row's values stand.
        {"DOORS", "IX_DOORS_CAR", false, false, true, "", {"CARID"}, "CREATE  INDEX IX_DOORS_CAR ON DOORS (CARID)"},
    };
    // Each table's indexes must appear in the order of their rows, and GHOST's index must reach
    // neither table.
    for (const TTbl* t : {&cartab, list.Find("DOORS")}) {
        std::vector<std::string> expected;
        for (const auto& x : indexes)
            if (x.Table == t->Name) expected.push_back(x.Name);
        EXPECT_EQ(Names(t->Indexes), expected) << t->Name;
    }
    // DOORS expects only CARID once, so the second-position row naming "carid" in lower case is
    // not added as another column.
    for (const auto& x : indexes) {
        SCOPED_TRACE(x.Name);
        const TIndex* index = list.Find(x.Table)->Indexes.Find(x.Name);
        ASSERT_NE(index, nullptr);
        // Each record must point back to the table object held in the list.
        EXPECT_EQ(index->Table, list.Find(x.Table));
        EXPECT_EQ(index->Unique, x.Unique);
        EXPECT_EQ(index->Primary, x.Primary);
        EXPECT_EQ(index->Active, x.Active);
        EXPECT_EQ(index->IndexType, x.IndexType);
        EXPECT_EQ(index->Columns, x.Columns);
        EXPECT_EQ(index->Source, x.Source);
    }

    // Sequences are taken only from a SELECT ... NEXTVAL ... FROM DUAL; the name is upper-cased
    // and any owner prefix is dropped.
    const struct {
        std::string Table, Name, Sequence;  // empty: none
        bool Active;
    } triggers[] = {
        {"CARTAB", "CARTAB_BI", "SEQ_CARTAB", true},  // schema prefix dropped
        {"CARTAB", "CARTAB_BU", "", false},           // an assignment, no SELECT ... FROM DUAL
        {"CARTAB", "CARTAB_TWO", "SEQ_B", true},      // the last call wins, in upper case
        {"DOORS", "DOORS_BI", "SEQ_DOORS", true},     // blanks around the name are not part of it
        {"DOORS", "DOORS_LATE", "", true},            // the only SELECT comes after the call
    };
    for (const auto& x : triggers) {
        SCOPED_TRACE(x.Name);
        const TTrigger* trigger = list.Find(x.Table)->Triggers.Find(x.Name);
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->Table, list.Find(x.Table));
        EXPECT_EQ(trigger->Active, x.Active);
        if (x.Sequence.empty()) {
            EXPECT_EQ(trigger->Generator, nullptr);
        } else {
            ASSERT_NE(trigger->Generator, nullptr);
            EXPECT_EQ(trigger->Generator->Name, x.Sequence);
            // A generator found in a trigger starts with the value 0.
            EXPECT_EQ(trigger->Generator->Value, 0);
        }
    }
    // The source is "CREATE TRIGGER " followed directly by the description and then the body, with
    // nothing added between them.
    EXPECT_EQ(cartab.Triggers.Find("CARTAB_BI")->Source,
              "CREATE TRIGGER CARTAB_BI\nBEFORE INSERT ON CARTAB\nFOR EACH ROW\n"
              "BEGIN SELECT OWNER1.SEQ_CARTAB.NEXTVAL INTO :NEW.ID FROM DUAL; END;");

    // Reading the metadata again updates the records in place.
    dm_->GetDbTblMetaData(dm_->DBTarget, kDbKindOracle, list);
    // Still five indexes and two columns, with no duplicates; DOORS_BI and DOORS_LATE are not
    // expected among CARTAB's triggers.
    EXPECT_EQ(Names(cartab.Indexes).size(), 5u);
    EXPECT_EQ(cartab.Indexes.Find("IX_CARTAB_BA")->Columns, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Names(cartab.Triggers), (std::vector<std::string>{"CARTAB_BI", "CARTAB_BU", "CARTAB_TWO"}));
    EXPECT_TRUE(reports_.empty());
}

// Each case injects one fault, then checks the reported contexts in order, which tables the list
// ends with and whether indexes and triggers still reached CARTAB.
TEST_F(OraReaderTest, EachFailureIsReportedWithItsContextAndTheRestIsStillRead) {
    const struct {
        std::string Name;
        std::function<void(RecordingScript&)> Fault;
        std::vector<std::string> Contexts;
        std::vector<std::string> Tables;  // listed afterwards
        bool IndexesRead, TriggersRead;
    } cases[] = {
        // The schema query's failure is not reported; the listing then runs
        // with no schema.
        {"schema query",
         [](RecordingScript& s) { s.Add(Rule::Exact(kSchemaSql).Fails("ORA-00942: table or view does not exist")); },
         {},
         {"CARTAB", "DOORS", "NOTES"},
         true,
         true},
        {"listing",
         [](RecordingScript& s) {
             // The listing fails, so the list keeps the tables it held, KEEP and the CARTAB added
             // for this case; DOORS and NOTES are never added.
             s.Add(Rule::ForOperation(EventKind::TableNames).Fails("ORA-01031: insufficient privileges"));
         },
         {"GetOraTables: Tables"},
         {"KEEP", "CARTAB"},
         true,
         true},
        {"probe",
         [](RecordingScript& s) {
             // Only CARTAB's probe fails: its fields stay empty, and the other tables, indexes and
             // triggers are still read.
             s.Add(Rule::Exact("SELECT * FROM CARTAB WHERE ROWNUM<2").Fails("ORA-00942: table or view does not exist"));
         },
         {"GetFields on CARTAB"},
         {"CARTAB", "DOORS", "NOTES"},
         true,
         true},
        {"index query",
         [](RecordingScript& s) { s.Add(Rule::Exact(kIndexSql).Fails("ORA-00904: invalid identifier")); },
         {"GetOraTblMetaData: Indexes"},
         {"CARTAB", "DOORS", "NOTES"},
         false,
         true},
        // Oracle cannot write a name holding a double quote; texts are built
        // up to it and the triggers are still read.
        {"index text",
         [](RecordingScript& s) {
             // The second index's name holds a double quote, so one report is expected and that
             // index gets an empty source. The first index still gets its text, built from its
             // single column B.
             s.Add(Rule::Exact(kIndexSql).Returns(IndexRows({
                 {"CARTAB", "IX_CARTAB_BA", "B", 1, "NONUNIQUE", nullptr, "VALID"},
                 {"CARTAB", "IX\"Q", "NAME", 1, "NONUNIQUE", nullptr, "VALID"},
             })));
         },
         {"GetOraTblMetaData: Index source"},
         {"CARTAB", "DOORS", "NOTES"},
         true,
         true},
        {"trigger query",
         [](RecordingScript& s) { s.Add(Rule::Exact(kTriggerSql).Fails("ORA-00942: table or view does not exist")); },
         {"GetOraTblMetaData: Triggers"},
         {"CARTAB", "DOORS", "NOTES"},
         true,
         false},
    };
    // Every case starts from a fresh script, event log and report list, with the catalogue rules
    // added after the fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set down before each case, as TearDown does once per test, so every case starts with the
        // flag cleared.
        TUniversalQuery::SetQueryLostConnection(false);
        script.ClearRules();
        script.ClearEvents();
        reports_.clear();
        c.Fault(script);  // first, so that it wins over the catalogue's rules
        ScriptCatalogue();
        TTblList list;
        // KEEP with an old field stands for earlier contents; only the failed listing leaves it in
        // the list.
        TTbl* keep = list.Add(std::make_unique<TTbl>("KEEP"));
        keep->Fields.Add(std::make_unique<TField>(TField{"OLD", ftString, 0}));
        // Pre-added so that, when the listing fails, CARTAB is still there to receive columns,
        // indexes and triggers.
        if (c.Name == "listing") list.Add(std::make_unique<TTbl>("CARTAB"));
        ReadAll(list);

        // The schema query's case expects no context, because its failure is not reported.
        EXPECT_EQ(Contexts(), c.Contexts);
        EXPECT_EQ(Names(list), c.Tables);
        if (c.Name == "schema query") {
            for (const Event& e : script.Events()) {
                if (e.Kind == EventKind::TableNames) {
                    EXPECT_EQ(e.TableOptions.Schema, "");
                }
            }
        }
        if (c.Name == "listing") {
            // The list kept its tables and their columns were read again.
            EXPECT_EQ(Names(list.Find("CARTAB")->Fields), (std::vector<std::string>{"ID", "NAME", "PHOTO"}));
        }
        if (c.Name == "probe") {
            EXPECT_EQ(list.Find("CARTAB")->Fields.Count(), 0);
            EXPECT_EQ(Names(list.Find("DOORS")->Fields), (std::vector<std::string>{"ID", "CARID"}));
        }
        const TTbl* cartab = list.Find("CARTAB");
        ASSERT_NE(cartab, nullptr);
        // CARTAB has index and trigger rows in the script, so a non-zero count shows that each
        // query's results were applied.
        EXPECT_EQ(cartab->Indexes.Count() > 0, c.IndexesRead);
        EXPECT_EQ(cartab->Triggers.Count() > 0, c.TriggersRead);
        if (c.Name == "index text") {
            EXPECT_EQ(cartab->Indexes.Find("IX_CARTAB_BA")->Source, "CREATE  INDEX IX_CARTAB_BA ON CARTAB (B)");
            // Empty because the name cannot be written in quotes, while the record itself is still
            // kept.
            EXPECT_EQ(cartab->Indexes.Find("IX\"Q")->Source, "");
        }
    }
}
