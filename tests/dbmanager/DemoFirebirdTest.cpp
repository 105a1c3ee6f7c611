// The demo rows in a real embedded Firebird database, read back: every value
// as it was generated (Cyrillic text, dates, bytes, photos), counts, nulls in
// every nullable column, decodable photos and generators past the keys.

#include <gtest/gtest.h>

#include <map>

#include "FirebirdHelpers.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "db/testing/RecordingDriver.h"
#include "dbmanager/DemoData.h"
#include "dbmanager/DemoPictures.h"
#include "support/TempDir.h"
#include "transfer/Picture.h"
#include "velumbra/SchemaBuilder.h"

using namespace trovix;
using namespace trovix::test;
using namespace trovix::db::recording;

namespace {

// Larger than the recorded test, so 4000 events take three blocks of 1500, 1500 and 1000 rows
// against a real database.
demo::DemoOptions Options() {
    demo::DemoOptions o;
    o.Cards = 240;
    o.Clients = 200;
    o.Events = 4000;
    o.Seed = 11;
    o.BlockRows = 1500;
    return o;
}

// The rows the generator sends for a table, as text lines like QueryRows
// gives them.
std::vector<std::string> SentRows(const RecordingScript& script, const std::string& table) {
    std::vector<std::string> rows;
    for (const Event& e : script.Statements()) {
        if (e.Kind != EventKind::Execute || e.Sql.rfind("INSERT INTO " + table + " (", 0) != 0) continue;
        for (const auto& values : e.ParamRows) {
            std::string line;
            // Values are joined with " | " and a missing value becomes "NULL", the same text
            // QueryRows gives, so sent and read rows compare as strings.
            for (std::size_t i = 0; i < values.size(); ++i) line += (i ? " | " : "") + values[i].value_or("NULL");
            rows.push_back(line);
        }
    }
    return rows;
}

std::string ColumnList(const velumbra::TableDef& t) {
    std::string s;
    // Columns are listed in definition order, so the SELECT lines up with the order of the sent
    // parameters.
    for (const auto& c : t.Columns) s += (s.empty() ? "" : ", ") + c.Name;
    return s;
}

}  // namespace

TEST(DemoFirebirdTest, RowsReadBackAsGenerated) {
    db::RegisterBuiltinDrivers();
    struct Unregister {
        // The guard unregisters the built-in drivers on every exit from the test, the skip
        // included.
        ~Unregister() { db::UnregisterBuiltinDrivers(); }
    } unregister;
    if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";

    // What the generator sends, recorded with the Firebird SQL.
    ScopedRecordingDriver rec("REC_FB");
    {
        // Tables with quoted names are left out of the catalogue answer, so the generator skips
        // them; the _CARTAB count check shows the same for the real database.
        ResultSet tables{{Column("RDB$RELATION_NAME", ftString)}, {}};
        for (const auto& t : velumbra::ProductTables())
            if (!t.NeedsQuotedName) tables.Rows.push_back({t.Name});
        rec.Script().Add(Rule::Prefix("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS").Returns(tables));
        db::Connection c("recorded");
        c.Params().Set("DriverID", "REC_FB");
        c.Open();
        // Same options and seed as the real fill below, so these recorded rows are the values the
        // real database should hold.
        demo::FillDemoData(c, velumbra::System::Firebird, Options());
    }

    TempDir dir;
    const std::string path = dir.File("demo.fdb");
    CreateFirebirdDatabase(path);
    db::Connection c("demo");
    c.SetParams(FirebirdConfig(path));
    c.Open();
    // The schema must build with no errors before the fill, since FillDemoData inserts into
    // existing tables.
    ASSERT_EQ(velumbra::RefreshSchema(c, velumbra::System::Firebird, [](int, const std::string&) {}).Errors, 0);
    const demo::DemoSummary summary = demo::FillDemoData(c, velumbra::System::Firebird, Options());

    std::map<std::string, std::size_t> counts;
    for (const auto& t : summary.Tables) counts[t.Table] = t.Rows;
    EXPECT_EQ(counts["CARTAB"], 240u);
    EXPECT_EQ(counts["CLITAB"], 200u);
    EXPECT_EQ(counts["EVENTTAB"], 4000u);
    EXPECT_EQ(counts.count("_CARTAB"), 0u);

    for (const auto& t : velumbra::ProductTables()) {
        if (t.NeedsQuotedName) continue;
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(QueryValue(c, "SELECT COUNT(*) FROM " + t.Name), std::to_string(counts[t.Name]));
        // Every value, bytes and photos included, as it was sent.
        const auto sent = SentRows(rec.Script(), t.Name);
        // The rows are compared one by one, so the sent rows must come in the same order as ORDER
        // BY 1 returns them.
        const auto read = QueryRows(c, "SELECT " + ColumnList(t) + " FROM " + t.Name + " ORDER BY 1");
        ASSERT_EQ(read.size(), sent.size());
        std::size_t differ = 0;
        for (std::size_t r = 0; r < read.size(); ++r)
            if (read[r] != sent[r] && differ++ == 0)
                ADD_FAILURE() << "row " << r << " differs:\n read " << read[r].substr(0, 300) << "\n sent "
                              << sent[r].substr(0, 300);
        EXPECT_EQ(differ, 0u);
        for (const auto& col : t.Columns) {
            if (col.NotNull) continue;
            EXPECT_NE(QueryValue(c, "SELECT COUNT(*) FROM " + t.Name + " WHERE " + col.Name + " IS NULL"), "0")
                << col.Name;
        }
        // The generator's current value must equal the largest ID, so the next key follows the
        // demo rows.
        if (!t.Generator.empty()) {
            EXPECT_EQ(QueryValue(c, "SELECT GEN_ID(" + t.Generator + ", 0) FROM RDB$DATABASE"),
                      QueryValue(c, "SELECT MAX(ID) FROM " + t.Name));
        }
    }

    // Cyrillic text stored in WIN1251 and read back as the same text.
    EXPECT_EQ(QueryValue(c, "SELECT NAME FROM DOORS WHERE ID = 1"), "Главный вход");
    db::ParamList pattern;
    // The pattern matches last names ending in ов, ев, ёв or ин with an optional а; all 200 must
    // match and none may fail to.
    pattern.Add("P").SetText("%(ов|ев|ёв|ин)а?");
    EXPECT_EQ(QueryValue(c, "SELECT COUNT(*) FROM CLITAB WHERE LASTNAME NOT SIMILAR TO :P", pattern), "0");
    EXPECT_EQ(QueryValue(c, "SELECT COUNT(*) FROM CLITAB WHERE LASTNAME SIMILAR TO :P", pattern), "200");

    // Photos: all decode, of many sizes, some larger than 8 KB.
    std::size_t photos = 0, large = 0;
    std::map<std::string, int> sizes;
    auto cursor = c.OpenCursor("SELECT PHOTO FROM CARTAB WHERE PHOTO IS NOT NULL");
    db::Block block;
    // Photos are fetched in blocks of up to 100 rows until a fetch returns none.
    while (cursor->Fetch(block, 100) > 0)
        for (std::size_t r = 0; r < block.Rows(); ++r) {
            const std::string_view jpeg = block.Data[0].Bytes(r);
            EXPECT_NO_THROW(JpegToBmp(jpeg));  // the whole picture decodes
            const TJpegInfo info = CheckJpeg(jpeg);
            // Sizes are keyed by width, height and component count, so photos that differ only in
            // components count as different.
            ++sizes[std::to_string(info.Width) + "x" + std::to_string(info.Height) + "x" +
                    std::to_string(info.Components)];
            ++photos;
            large += jpeg.size() > 8192;
        }
    cursor->Close();
    // Every photo the summary reports was stored and read back as a decodable JPEG.
    EXPECT_EQ(photos, summary.Photos);
    EXPECT_GT(photos, 150u);
    EXPECT_GT(sizes.size(), 20u);
    EXPECT_GT(large, 20u);
    c.Close();
}
