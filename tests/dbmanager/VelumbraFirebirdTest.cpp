// The schema library, loaded through the loader, on real embedded Firebird
// databases: a new database gets the whole schema, a second run changes
// nothing, a damaged one gets back what it lacks, a missing one is a clear
// error.

#include <gtest/gtest.h>

#include <algorithm>

#include "FirebirdHelpers.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/VelumbraLibrary.h"
#include "support/TempDir.h"
#include "velumbra/SchemaModel.h"

using namespace trovix;
using namespace trovix::test;

namespace {

// One progress message as the library's callback gives it: the level, then the text.
struct Line {
    int Level;
    std::string Text;
};

class VelumbraFirebirdTest : public ::testing::Test {
protected:
    // Each test registers the built-in drivers and skips when there is no IB driver, then creates
    // a fresh product.fdb in its own folder. TearDown unregisters the drivers.
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        path_ = dir_.File("product.fdb");
        CreateFirebirdDatabase(path_);
    }
    void TearDown() override { db::UnregisterBuiltinDrivers(); }

    // Each call loads its own VelumbraLibrary for one refresh, and the callback collects every
    // message. The tests expect the result 0 on success and 1 when the database cannot be opened.
    int Refresh(const std::string& path, std::vector<Line>& lines) {
        VelumbraLibrary lib;
        return lib.RefreshDatabase(FirebirdConfig(path).Text(), 0, [&](int level, const std::string& text) {
            lines.push_back({level, text});
        });
    }

    // A separate connection for the checks; tests close it before running Refresh again.
    std::unique_ptr<db::Connection> Open() {
        auto c = std::make_unique<db::Connection>("check");
        c->SetParams(FirebirdConfig(path_));
        c->Open();
        return c;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempDir dir_;
    std::string path_;
};

// Renders the collected messages as "level text" lines for failure output.
std::string Joined(const std::vector<Line>& lines) {
    std::string s;
    for (const auto& l : lines) s += std::to_string(l.Level) + " " + l.Text + "\n";
    return s;
}

}  // namespace

// The first run must log each created object at level 5 and exactly two level 4 messages. A second
// run must leave the snapshot, generator values included, just as the first run left it.
TEST_F(VelumbraFirebirdTest, BuildsTheSchemaOnceAndThenChangesNothing) {
    std::vector<Line> lines;
    ASSERT_EQ(Refresh(path_, lines), 0) << Joined(lines);
    // Progress: the catalogue, every object, and the outcome.
    EXPECT_EQ(lines.front().Text, "Opening the Firebird/InterBase database '" + path_ + "'");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const Line& l) { return l.Level == 5 && l.Text == "Creating trigger CARTAB_BI"; }),
              lines.end())
        << Joined(lines);
    // The hex-text variants need quoted names, which dialect 1 lacks.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.Level == 4; }), 2)
        << Joined(lines);
    EXPECT_EQ(lines.back().Text, "The product schema is complete: 44 object(s) created");

    auto c = Open();
    const auto first = CatalogueSnapshot(*c);
    // Only a table that needs a quoted name is expected to be absent. Each table's generator must
    // read 0, as no rows exist yet.
    for (const auto& t : velumbra::ProductTables()) {
        EXPECT_EQ(Has(first, "table " + t.Name), !t.NeedsQuotedName) << t.Name;
        if (t.Generator.empty()) continue;
        EXPECT_TRUE(Has(first, "generator " + t.Generator + " = 0")) << t.Generator;
    }
    // Column lines read name, position, type code, subtype, character length and not-null flag, as
    // CatalogueSnapshot selects them. Position 1 is the second column, and 261 with subtype 0 or 1
    // is a binary or text blob.
    EXPECT_TRUE(Has(first, "column EVENTTAB.TYPE | 1 | 8 | 0 | 0 | 1")) << "TYPE: INTEGER NOT NULL, second";
    EXPECT_TRUE(Has(first, "column CARTAB.PHOTO | 9 | 261 | 0 | 0 | 0")) << "PHOTO: binary blob";
    EXPECT_TRUE(Has(first, "column CARTAB.REMARK | 10 | 261 | 1 | 0 | 0")) << "REMARK: text blob";
    EXPECT_TRUE(Has(first, "column CLITAB.LASTNAME | 2 | 37 | 0 | 40 | 1"));
    EXPECT_TRUE(Has(first, "key PK_CARTAB PRIMARY KEY CARTAB"));
    EXPECT_TRUE(Has(first, "index IX_EVENTTAB_DOORDATE EVENTTAB | 0 | 0 | 0 | DOORID"));
    EXPECT_TRUE(Has(first, "index IX_EVENTTAB_DOORDATE EVENTTAB | 0 | 0 | 1 | EVDATE"));
    EXPECT_TRUE(Has(first, "trigger CARTAB_BI CARTAB | 1 | 0 | 0 | AS\nBEGIN\n  IF (NEW.ID IS NULL) THEN NEW.ID = "
                           "GEN_ID(GEN_CARTAB_ID, 1);\nEND"));
    // The database must still be dialect 1 with WIN1251 after the refresh.
    EXPECT_EQ(QueryValue(*c, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "1");
    EXPECT_EQ(QueryValue(*c, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "WIN1251");
    c->Close();

    lines.clear();
    ASSERT_EQ(Refresh(path_, lines), 0) << Joined(lines);
    EXPECT_EQ(lines.back().Text, "The product schema is complete; nothing had to be created");
    c = Open();
    EXPECT_EQ(CatalogueSnapshot(*c), first);

    // The trigger draws keys from the generator; given keys stay.
    db::ParamList owner;
    // The Cyrillic owner goes in as a parameter, not in the SQL. The row without an ID gets 1 from
    // the trigger, while the given 77 is kept.
    owner.Add("OWNER").SetText("Иванов Иван Иванович");
    c->Execute("INSERT INTO CARTAB (CARDNUM, OWNER) VALUES ('001,00001', :OWNER)", owner);
    c->Execute("INSERT INTO CARTAB (ID, CARDNUM) VALUES (77, '001,00002')");
    EXPECT_EQ(QueryRows(*c, "SELECT ID, OWNER FROM CARTAB ORDER BY ID"),
              (std::vector<std::string>{"1 | Иванов Иван Иванович", "77 | NULL"}));
}

// Removes a column, an index, a trigger and a generator and adds rows up to key 5. The next run
// must then add exactly those four objects, in the order checked below, and start the generator
// after the highest key.
TEST_F(VelumbraFirebirdTest, AddsWhatIsMissingWithoutTouchingTheRest) {
    std::vector<Line> lines;
    ASSERT_EQ(Refresh(path_, lines), 0) << Joined(lines);
    auto c = Open();
    const auto complete = CatalogueSnapshot(*c);
    // A database that lost a column, an index, and the trigger and generator
    // of a table that meanwhile holds rows up to key 5.
    c->Execute("ALTER TABLE CARTAB DROP REMARK");
    c->Execute("DROP INDEX IX_EVENTTAB_CARD");
    c->Execute("DROP TRIGGER EVENTTAB_BI");
    c->Execute("DROP GENERATOR GEN_EVENTTAB_ID");
    c->Execute("INSERT INTO EVENTTAB (ID, TYPE, EVDATE) VALUES (5, 1, '2024-03-01 10:00:00')");
    c->Execute("INSERT INTO CARTAB (ID, CARDNUM) VALUES (3, '001,00003')");
    c->Close();

    lines.clear();
    ASSERT_EQ(Refresh(path_, lines), 0) << Joined(lines);
    std::vector<std::string> actions;
    for (const auto& l : lines)
        if (l.Level == 5 && (l.Text.rfind("Creating ", 0) == 0 || l.Text.rfind("Adding ", 0) == 0))
            actions.push_back(l.Text);
    EXPECT_EQ(actions, (std::vector<std::string>{"Adding column CARTAB.REMARK", "Creating index IX_EVENTTAB_CARD",
                                                 "Creating generator GEN_EVENTTAB_ID after key 5",
                                                 "Creating trigger EVENTTAB_BI"}));
    c = Open();
    // The new generator starts after key 5, so this row gets 6, and the generator then reads 6.
    c->Execute("INSERT INTO EVENTTAB (TYPE, EVDATE) VALUES (2, '2024-03-01 10:05:00')");
    EXPECT_EQ(QueryRows(*c, "SELECT ID, TYPE FROM EVENTTAB ORDER BY ID"),
              (std::vector<std::string>{"5 | 1", "6 | 2"}));
    EXPECT_EQ(QueryValue(*c, "SELECT CARDNUM FROM CARTAB WHERE ID = 3"), "001,00003");
    // Apart from the rows and the generator's value, the catalogue is whole again
    // (the re-added column comes last).
    auto now = CatalogueSnapshot(*c);
    // The re-added REMARK takes position 12, after the existing columns, so CARTAB's column lines
    // no longer match the first snapshot. Those lines and the changed generator are removed from
    // both sides before the comparison.
    EXPECT_TRUE(Has(now, "column CARTAB.REMARK | 12 | 261 | 1 | 0 | 0"));
    EXPECT_TRUE(Has(now, "generator GEN_EVENTTAB_ID = 6"));
    std::erase_if(now, [](const std::string& l) {
        return l.rfind("column CARTAB.REMARK", 0) == 0 || l.rfind("generator GEN_EVENTTAB_ID", 0) == 0;
    });
    auto expected = complete;
    std::erase_if(expected, [](const std::string& l) {
        return l.rfind("column CARTAB.", 0) == 0 || l.rfind("generator GEN_EVENTTAB_ID", 0) == 0;
    });
    std::erase_if(now, [](const std::string& l) { return l.rfind("column CARTAB.", 0) == 0; });
    EXPECT_EQ(now, expected);
}

// A path in a folder that does not exist: the result is 1, and after the opening message there is
// exactly one level 1 line. It names the path and carries more than ten further characters of
// error text.
TEST_F(VelumbraFirebirdTest, ReportsADatabaseItCannotOpen) {
    const std::string missing = dir_.File("no such folder/x.fdb");
    std::vector<Line> lines;
    EXPECT_EQ(Refresh(missing, lines), 1);
    ASSERT_EQ(lines.size(), 2u) << Joined(lines);
    EXPECT_EQ(lines[1].Level, 1);
    EXPECT_EQ(lines[1].Text.rfind("Cannot open the database '" + missing + "': ", 0), 0u) << lines[1].Text;
    EXPECT_GT(lines[1].Text.size(), ("Cannot open the database '" + missing + "': ").size() + 10) << lines[1].Text;
}
