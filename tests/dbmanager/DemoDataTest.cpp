// The demo data generator through the recording driver (Oracle): array
// inserts in blocks, the system's column names and hex-text columns, nulls
// in every nullable column, Cyrillic text, decodable photos, generators set
// past the keys, the same rows for the same seed, and refusal of tables
// that hold rows.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "db/Connection.h"
#include "db/testing/RecordingDriver.h"
#include "dbmanager/DemoData.h"
#include "dbmanager/DemoPictures.h"
#include "transfer/Picture.h"
#include "velumbra/SchemaModel.h"

using namespace trovix;
using namespace trovix::db::recording;

namespace {

// Catalogue answers: every product table exists (and is empty).
void ScriptTables(RecordingScript& script) {
    // The catalogue query is answered with one row per product table. No COUNT rule is added, so
    // every table reads as empty; the busy-table test adds one on top.
    ResultSet tables{{Column("TABLE_NAME", ftString)}, {}};
    for (const auto& t : velumbra::ProductTables()) tables.Rows.push_back({t.Name});
    script.Add(Rule::Prefix("SELECT TABLE_NAME FROM USER_TABLES").Returns(tables));
}

// Keeps only executions whose SQL starts with "INSERT INTO <table> (". The " (" keeps a name from
// also matching a longer table name that begins with it.
std::vector<Event> Inserts(const RecordingScript& script, const std::string& table) {
    std::vector<Event> out;
    for (const Event& e : script.Statements())
        if (e.Kind == EventKind::Execute && e.Sql.rfind("INSERT INTO " + table + " (", 0) == 0) out.push_back(e);
    return out;
}

// Sizes chosen so the blocks are visible: 250 events in blocks of 100 make three executions of
// 100, 100 and 50 rows.
demo::DemoOptions SmallOptions() {
    demo::DemoOptions o;
    o.Cards = 40;
    o.Clients = 30;
    o.Events = 250;
    o.Seed = 7;
    o.BlockRows = 100;
    return o;
}

}  // namespace

TEST(DemoDataTest, FillsEveryTableInArrayBlocksWithRealisticValues) {
    ScopedRecordingDriver ora("ORA");
    ScriptTables(ora.Script());
    db::Connection c("demo");
    c.Params().Set("DriverID", "ORA");
    c.Open();
    std::vector<std::string> progress;
    demo::DemoOptions o = SmallOptions();
    o.Progress = [&](const std::string& line) { progress.push_back(line); };
    const demo::DemoSummary summary = demo::FillDemoData(c, velumbra::System::Oracle, o);
    const RecordingScript& script = ora.Script();

    // Events: 250 rows in blocks of 100, each block one array execution in a
    // transaction, under the Oracle column names.
    const auto events = Inserts(script, "EVENTTAB");
    ASSERT_EQ(events.size(), 3u) << script.Transcript();
    EXPECT_EQ(events[0].Sql,
              "INSERT INTO EVENTTAB (ID, \"eventtype\", EVDATE, DOORID, CARDID, CLIENTID, DEVID, DIRECTION, "
              "INFO) VALUES (:ID, :eventtype, :EVDATE, :DOORID, :CARDID, :CLIENTID, :DEVID, :DIRECTION, :INFO)");
    EXPECT_EQ(events[0].Rows, 100u);
    EXPECT_EQ(events[2].Rows, 50u);
    EXPECT_TRUE(events[0].InTransaction);
    // Index 2 is EVDATE, the third column in the statement, sent as a date-time parameter.
    EXPECT_EQ(events[0].ParamTypes[2], ftDateTime);

    // Every nullable column has nulls, no NOT NULL column has one.
    std::size_t rowsSeen = 0;
    for (const auto& t : velumbra::ProductTables()) {
        // Tables whose names need quotes appear quoted in the SQL, so the prefix is built with the
        // quotes.
        const auto inserts = Inserts(script, t.NeedsQuotedName ? "\"" + t.Name + "\"" : t.Name);
        ASSERT_FALSE(inserts.empty()) << t.Name;
        for (std::size_t col = 0; col < t.Columns.size(); ++col) {
            std::size_t nulls = 0;
            for (const Event& e : inserts)
                for (const auto& row : e.ParamRows) nulls += row[col] ? 0 : 1;
            if (t.Columns[col].NotNull)
                EXPECT_EQ(nulls, 0u) << t.Name << "." << t.Columns[col].Name;
            else
                EXPECT_GT(nulls, 0u) << t.Name << "." << t.Columns[col].Name;
        }
        for (const Event& e : inserts) rowsSeen += e.Rows;
    }
    std::size_t rowsReported = 0;
    for (const auto& t : summary.Tables) rowsReported += t.Rows;
    EXPECT_EQ(rowsSeen, rowsReported);

    // Cyrillic text arrives as it was written; hex-text columns as hex.
    const auto clients = Inserts(script, "CLITAB");
    // The third column of the first client row is taken as the last name and must carry a Russian
    // surname ending.
    const std::string lastName = *clients[0].ParamRows[0][2];
    EXPECT_TRUE(lastName.find("ов") != std::string::npos || lastName.find("ев") != std::string::npos ||
                lastName.find("ёв") != std::string::npos || lastName.find("ин") != std::string::npos)
        << lastName;
    const auto hexCards = Inserts(script, "\"_CARTAB\"");
    for (const auto& row : hexCards[0].ParamRows) {
        // Nulls are allowed here; every value that is present must be exactly 16 upper-case hex
        // digits, sent as text.
        if (!row[2]) continue;
        EXPECT_EQ(row[2]->size(), 16u);
        EXPECT_EQ(row[2]->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *row[2];
    }
    EXPECT_EQ(hexCards[0].ParamTypes[2], ftString);

    // Photos decode, vary, and some are larger than 8 KB.
    std::set<std::string> sizes;
    std::size_t photos = 0, large = 0;
    for (const Event& e : Inserts(script, "CARTAB"))
        for (const auto& row : e.ParamRows)
            if (row[9]) {
                EXPECT_NO_THROW(JpegToBmp(*row[9]));  // the whole picture decodes
                const TJpegInfo info = CheckJpeg(*row[9]);
                sizes.insert(std::to_string(info.Width) + "x" + std::to_string(info.Height));
                ++photos;
                // The comparison adds 1 for each photo over 8192 bytes.
                large += row[9]->size() > 8192;
            }
    EXPECT_GT(photos, 20u);
    EXPECT_GT(sizes.size(), 5u);
    EXPECT_GT(large, 0u);

    // The sequences continue after the keys.
    const auto sqls = script.Sqls();
    const auto at = std::find(sqls.begin(), sqls.end(), "DROP SEQUENCE GEN_EVENTTAB_ID");
    ASSERT_NE(at, sqls.end());
    // After 250 event rows the rebuilt sequence starts at 251, so new keys continue after the
    // generated ones.
    EXPECT_EQ(*(at + 1), "CREATE SEQUENCE GEN_EVENTTAB_ID START WITH 251 INCREMENT BY 1 NOMAXVALUE MINVALUE 0 "
                         "NOCYCLE CACHE 20 NOORDER");
    // The last progress line is for _CLIDOORACCESS, with 30 rows, the same as the Clients option.
    EXPECT_EQ(progress.back(), "_CLIDOORACCESS: 30 rows");
}

TEST(DemoDataTest, SameSeedSameRowsAndBusyTablesAreRefused) {
    // Each run uses a fresh recording driver and catalogue and returns the text of every CLITAB
    // row, so two runs can be compared whole.
    auto run = [](std::uint32_t seed) {
        ScopedRecordingDriver ora("ORA");
        ScriptTables(ora.Script());
        db::Connection c("demo");
        c.Params().Set("DriverID", "ORA");
        c.Open();
        demo::DemoOptions o = SmallOptions();
        o.Seed = seed;
        demo::FillDemoData(c, velumbra::System::Oracle, o);
        std::vector<std::string> rows;
        for (const Event& e : Inserts(ora.Script(), "CLITAB"))
            for (std::size_t r = 0; r < e.ParamRows.size(); ++r) rows.push_back(e.RowText(r));
        return rows;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));

    ScopedRecordingDriver ora("ORA");
    ScriptTables(ora.Script());
    // EVENTTAB reports 1200 rows. FillDemoData must refuse with a DemoError naming the table and
    // count, and execute no statement at all, as the loop below checks.
    ora.Script().Add(Rule::Exact("SELECT COUNT(*) FROM EVENTTAB").Returns({{Column("N", ftInteger)}, {{1200}}}));
    db::Connection c("demo");
    c.Params().Set("DriverID", "ORA");
    c.Open();
    try {
        demo::FillDemoData(c, velumbra::System::Oracle, SmallOptions());
        FAIL() << "filled a table that holds rows";
    } catch (const demo::DemoError& e) {
        EXPECT_NE(std::string(e.what()).find("EVENTTAB (1200)"), std::string::npos) << e.what();
    }
    for (const Event& e : ora.Script().Statements()) EXPECT_NE(e.Kind, EventKind::Execute) << e.Sql;
}
