// The data module: its connections, query binding, the one-row column probe
// per DB kind, CREATE INDEX texts, and the dispatch to the catalogue readers
// that this build does not have (MS SQL Server).

#include <stdexcept>

#include "SchemaFixture.h"
#include "common/DataBaseUtils.h"
#include "db/Driver.h"
#include "db/testing/RecordingDriver.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "schema/CatalogueReaders.h"

using namespace trovix;
using namespace trovix::db::recording;
using trovix::test::Report;

namespace {

// The fixture opens a connection on a recording driver. Every driver shares script_, so its rules
// answer and its records show the statements of both connections, and drivers_ keeps each
// registration alive until the test ends.
class DataModuleTest : public test::SchemaFixture {
protected:
    // Opens `connection` on a recording driver registered under driverId.
    void OpenRecording(db::Connection& connection, const std::string& driverId, DbKind kind) {
        // The driver is registered under driverId, the name that the DriverID parameter then
        // selects.
        drivers_.push_back(std::make_unique<ScopedRecordingDriver>(driverId, script_));
        ParamText p;
        p.Set("DB_TYPE", std::to_string(kind));
        p.Set("DriverID", driverId);
        OpenAs(connection, p);
    }

    std::shared_ptr<RecordingScript> script_ = std::make_shared<RecordingScript>();
    std::vector<std::unique_ptr<ScopedRecordingDriver>> drivers_;
};

// Each field gets a FieldIndex equal to its position, the rule the GetFields checks below expect
// of every field.
TTbl* AddTable(TTblList& list, const std::string& name, const std::vector<std::string>& fields = {}) {
    TTbl* t = list.Add(std::make_unique<TTbl>(name));
    for (const std::string& f : fields) {
        auto field = std::make_unique<TField>();
        field->Name = f;
        field->DataType = ftString;
        field->FieldIndex = t->Fields.Count();
        t->Fields.Add(std::move(field));
    }
    return t;
}

std::vector<std::string> FieldNames(const TTbl& t) {
    std::vector<std::string> names;
    for (const TField& f : t.Fields) names.push_back(f.Name);
    return names;
}

}  // namespace

TEST_F(DataModuleTest, StartsTheConnectionLayerAndSetsUpItsConnectionsFromTheSettings) {
    // Only one TDM may exist at a time, so the existing one is dropped before a fresh one is
    // built.
    dm_.reset();
    const int before = DBUtilsStartCount();
    // The setting is written before the TDM is built, so the password its connections show below
    // can only come from it.
    RegKey::Open(RegRoot::CurrentUser, "Software\\KVR\\CONFIG", true)
        ->WriteString("DefaultPassword", "from-the-setting");
    ASSERT_EQ(DefaultPassword(), "from-the-setting");

    dm_ = std::make_unique<TDM>();
    EXPECT_EQ(TDM::Instance(), dm_.get());
    // Building a TDM starts the connection layer once more, and destroying it stops it again, as
    // the count after the reset shows.
    EXPECT_EQ(DBUtilsStartCount(), before + 1);
    EXPECT_NE(db::DriverRegistry::Find("IB"), nullptr);
    // Both connections get SYSDBA and the default password, have no login prompt, and are found by
    // name in the connection manager.
    for (db::Connection* c : {&dm_->DBSource, &dm_->DBTarget}) {
        EXPECT_EQ(c->Params().Value("USER NAME"), "SYSDBA");
        EXPECT_EQ(c->Params().Value("PASSWORD"), "from-the-setting");
        EXPECT_FALSE(c->LoginPromptOn());
        EXPECT_EQ(db::ConnectionManager::Find(c->Name()), c);
    }
    EXPECT_EQ(dm_->DBSource.Name(), "DBS_local");
    EXPECT_EQ(dm_->DBTarget.Name(), "DBT_local");
    // The preview query takes its DB kind at its first open.
    ASSERT_NE(dm_->T, nullptr);
    EXPECT_EQ(dm_->T->ConnectionName(), "DBS_local");
    // Before its first open, the preview query has no DB kind.
    EXPECT_EQ(dm_->T->DbKind(), 0);

    // A second TDM throws and does not take over Instance.
    EXPECT_THROW(TDM second, std::logic_error);
    EXPECT_EQ(TDM::Instance(), dm_.get());

    dm_.reset();
    EXPECT_EQ(TDM::Instance(), nullptr);
    EXPECT_EQ(DBUtilsStartCount(), before);
}

TEST_F(DataModuleTest, NewQueryBindsByConnectionNameAndDefaultsToTheSource) {
    OpenRecording(dm_->DBTarget, "MSSQL", kDbKindMsSql);

    auto source = dm_->NewQuery();
    EXPECT_EQ(source->ConnectionName(), "DBS_local");
    EXPECT_EQ(source->GetConnection(), &dm_->DBSource);
    EXPECT_EQ(source->DbKind(), 2);  // the source has no DB_TYPE yet

    auto target = dm_->NewQuery(&dm_->DBTarget);
    EXPECT_EQ(target->ConnectionName(), "DBT_local");
    EXPECT_EQ(target->GetConnection(), &dm_->DBTarget);
    // A query takes its DB kind from its connection's DB_TYPE.
    EXPECT_EQ(target->DbKind(), 4);

    db::Connection unnamed("");
    // A connection without a name falls back to the name DBSource.
    EXPECT_EQ(dm_->NewQuery(&unnamed)->ConnectionName(), "DBSource");

    // The preview query learns the source's kind when it first opens.
    OpenRecording(dm_->DBSource, "ORA", kDbKindOracle);
    dm_->T->SetSQL("SELECT * FROM CARTAB");
    dm_->T->OpenQuery();
    EXPECT_EQ(dm_->T->DbKind(), 3);
}

// The cases show these rules. The table name is upper-cased except under Oracle, and the index
// name keeps its case. IndexType appears only for MS SQL Server, which also brackets both names
// and uses single spaces. A column is quoted, with inner quotes doubled, when it holds a space,
// comma, quote or tab. MS SQL Server also quotes KEY and User, and Oracle also quotes DATE.
TEST_F(DataModuleTest, GetIndexSourceBuildsTheTextOfEachSystem) {
    struct Case {
        DbKind Kind;
        bool Unique;
        std::string IndexType;
        std::string Name;
        std::string Table;
        std::vector<std::string> Columns;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {kDbKindFirebird, false, "", "IX_NAME", "cartab", {"NAME", "CODE"}, "CREATE  INDEX IX_NAME ON CARTAB (NAME,CODE)"},
        {kDbKindFirebird, true, "PRIMARY KEY", "PK_CARTAB", "CARTAB", {"ID"}, "CREATE UNIQUE  INDEX PK_CARTAB ON CARTAB (ID)"},
        {kDbKindUnknown, false, "", "ix_lower", "Cartab", {"name"}, "CREATE  INDEX ix_lower ON CARTAB (name)"},
        {kDbKindOracle, true, "U", "UX_CODE", "CARTAB", {"CODE"}, "CREATE UNIQUE  INDEX UX_CODE ON CARTAB (CODE)"},
        {kDbKindMsSql, true, "CLUSTERED", "PK_CARTAB", "CARTAB", {"ID"},
         "CREATE UNIQUE CLUSTERED INDEX [PK_CARTAB] ON [CARTAB] (ID)"},
        {kDbKindMsSql, false, "NONCLUSTERED", "IX_Name", "CarTab", {"Name", "Code"},
         "CREATE NONCLUSTERED INDEX [IX_Name] ON [CARTAB] (Name,Code)"},
        {kDbKindFirebird, false, "", "IX_ODD", "T", {"MY COL", "A,B", "SAY\"HI\"", "TAB\tBED", "PLAIN"},
         "CREATE  INDEX IX_ODD ON T (\"MY COL\",\"A,B\",\"SAY\"\"HI\"\"\",\"TAB\tBED\",PLAIN)"},
        {kDbKindFirebird, false, "", "IX_ДВЕРИ", "Двери_ёж", {"Имя"}, "CREATE  INDEX IX_ДВЕРИ ON ДВЕРИ_ЁЖ (Имя)"},
        {kDbKindMsSql, true, "NONCLUSTERED", "UX_Двери", "двери", {"Код здания"},
         "CREATE UNIQUE NONCLUSTERED INDEX [UX_Двери] ON [ДВЕРИ] (\"Код здания\")"},
        {kDbKindMsSql, false, "NONCLUSTERED", "IX_Key", "T", {"KEY", "User", "A1"},
         "CREATE NONCLUSTERED INDEX [IX_Key] ON [T] (\"KEY\",\"User\",A1)"},
        {kDbKindFirebird, false, "", "IX_EMPTY", "T", {}, "CREATE  INDEX IX_EMPTY ON T ()"},
        // Oracle: the text is executed to create a dropped index again, so
        // names that are not plain upper-case ones keep their exact case in
        // quotes, the table's too.
        {kDbKindOracle, false, "", "ix_Low", "Cartab", {"MY COL", "NAME", "DATE", "Имя"},
         "CREATE  INDEX \"ix_Low\" ON \"Cartab\" (\"MY COL\",NAME,\"DATE\",\"Имя\")"},
    };
    // Each case starts from a stale Source, which the call must replace rather than add to.
    for (const Case& c : cases) {
        TTbl table(c.Table);
        TIndex index;
        index.Name = c.Name;
        index.Unique = c.Unique;
        index.IndexType = c.IndexType;
        index.Columns = c.Columns;
        index.Table = &table;
        index.Source = "old text";
        TDM::GetIndexSource(&index, c.Kind);
        EXPECT_EQ(index.Source, c.Expected) << "kind " << c.Kind << ", index " << c.Name;
    }

    // A null index builds nothing, but an index with no table is a logic error.
    TDM::GetIndexSource(nullptr, kDbKindFirebird);  // nothing to build
    TIndex orphan;
    orphan.Name = "IX_ORPHAN";
    EXPECT_THROW(TDM::GetIndexSource(&orphan, kDbKindFirebird), std::logic_error);
}

// Oracle probes with ROWNUM<2 and MS SQL Server with TOP 1, both on the table name as given.
TEST_F(DataModuleTest, GetFieldsProbesOneRowInTheFormOfEachSystem) {
    OpenRecording(dm_->DBSource, "ORA", kDbKindOracle);
    OpenRecording(dm_->DBTarget, "MSSQL", kDbKindMsSql);
    // ID and PRICE are both BCD of precision 10; their scale, 0 against 2, is what sends them to
    // ftInteger and ftFloat below.
    script_->Add(Rule::Exact("SELECT * FROM CARTAB WHERE ROWNUM<2")
                     .Returns({{Column("ID", DataType::dtBCD, 10, 0), Column("PHOTO", ftOraBlob),
                                Column("NOTE", ftOraClob), Column("PRICE", DataType::dtBCD, 10, 2)},
                               {{1, Value::Bytes("jpeg"), "note", 2.5}}}));
    script_->Add(Rule::Exact("SELECT TOP 1 * FROM CarTab")
                     .Returns({{Column("Id", ftInteger), Column("Photo", ftOraBlob), Column("Name", ftWideString)},
                               {}}));

    TTbl ora("CARTAB");
    // Empty starts true for the Oracle table, and its one returned row must clear it. The MS SQL
    // Server probe returns no row, and its table ends up Empty.
    ora.Empty = true;
    dm_->GetFields(dm_->DBSource, &ora, kDbKindOracle);
    TTbl ms("CarTab");
    dm_->GetFields(dm_->DBTarget, &ms, kDbKindMsSql);

    // The message after << is built only when the check fails, so front() is reached only when a
    // report exists.
    EXPECT_TRUE(reports_.empty()) << reports_.front().Context << ": " << reports_.front().Message;
    EXPECT_EQ(script_->Sqls(),
              (std::vector<std::string>{"SELECT * FROM CARTAB WHERE ROWNUM<2", "SELECT TOP 1 * FROM CarTab"}));

    struct Expected {
        std::string Name;
        TFieldType Type;
    };
    // The check also requires FieldIndex to match each field's position, so GetFields must rebuild
    // the list in column order.
    auto check = [](const TTbl& t, const std::vector<Expected>& expected) {
        ASSERT_EQ(t.Fields.Count(), static_cast<int>(expected.size())) << t.Name;
        for (int i = 0; i < t.Fields.Count(); ++i) {
            const TField* f = t.Fields.Item(i);
            EXPECT_EQ(f->Name, expected[i].Name) << t.Name;
            EXPECT_EQ(f->DataType, expected[i].Type) << t.Name << "." << f->Name;
            EXPECT_EQ(f->FieldIndex, i) << t.Name << "." << f->Name;
        }
    };
    // Oracle: numbers by the query's mapping rules, BLOB stored as a plain blob.
    check(ora, {{"ID", ftInteger}, {"PHOTO", ftBlob}, {"NOTE", ftOraClob}, {"PRICE", ftFloat}});
    EXPECT_FALSE(ora.Empty);
    // MS SQL Server keeps every code as the layer gives it.
    check(ms, {{"Id", ftInteger}, {"Photo", ftOraBlob}, {"Name", ftWideString}});
    EXPECT_TRUE(ms.Empty);

    // A null table sends no statement, so the count of statements stays at two.
    dm_->GetFields(dm_->DBSource, nullptr, kDbKindOracle);
    EXPECT_EQ(script_->Sqls().size(), 2u);
}

TEST_F(DataModuleTest, GetFieldsKeepsWhatIsKnownWhenTheProbeFailsOrTheConnectionIsLost) {
    OpenRecording(dm_->DBSource, "ORA", kDbKindOracle);
    // Any statement starting with SELECT * FROM LOCKED fails with the given Oracle error.
    script_->Add(Rule::Prefix("SELECT * FROM LOCKED").Fails("ORA-00942: table or view does not exist"));
    TTblList list;
    TTbl* locked = AddTable(list, "LOCKED", {"A", "B"});
    locked->Empty = true;
    TTbl* open = AddTable(list, "OPENTAB", {"X"});

    // A failing probe is reported with the table in its context and the driver's text, and the
    // table keeps its fields and its Empty flag.
    dm_->GetFields(dm_->DBSource, locked, kDbKindOracle);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].Context, "GetFields on LOCKED");
    EXPECT_EQ(reports_[0].Message, "ORA-00942: table or view does not exist");
    EXPECT_EQ(FieldNames(*locked), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(locked->Empty);

    // After a lost connection nothing is sent; the table is not turned into
    // an empty one without columns, and the reason is reported.
    TUniversalQuery::SetQueryLostConnection(true);
    // Events are cleared so that Statements shows only what this second call sends.
    script_->ClearEvents();
    dm_->GetFields(dm_->DBSource, open, kDbKindOracle);
    EXPECT_TRUE(script_->Statements().empty()) << script_->Transcript();
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].Context, "GetFields on OPENTAB");
    EXPECT_NE(reports_[1].Message.find("connection to a database was lost"), std::string::npos);
    EXPECT_EQ(FieldNames(*open), (std::vector<std::string>{"X"}));
    EXPECT_FALSE(open->Empty);
}

TEST(FbTriggerTypeText, NamesThePhaseAndEveryEventOfTheCode) {
    // The cases cover each single event, some pairs and all three events at once, plus three codes
    // that must all fall back to BEFORE INSERT.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "BEFORE INSERT"},
        {2, "AFTER INSERT"},
        {3, "BEFORE UPDATE"},
        {4, "AFTER UPDATE"},
        {5, "BEFORE DELETE"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {18, "AFTER INSERT OR UPDATE"},
        {25, "BEFORE INSERT OR DELETE"},
        {27, "BEFORE UPDATE OR DELETE"},
        {113, "BEFORE INSERT OR UPDATE OR DELETE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        // Codes that name no table event.
        {0, "BEFORE INSERT"},
        {-1, "BEFORE INSERT"},
        {8192, "BEFORE INSERT"},
    };
    // The code is streamed with any failure so that the failing case is known.
    for (const auto& [code, text] : cases) EXPECT_EQ(FbTriggerTypeText(code), text) << code;
}
