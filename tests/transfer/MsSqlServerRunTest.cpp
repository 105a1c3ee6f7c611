// Whole runs between an embedded Firebird database and a real MS SQL Server,
// in both directions: the product schema made by the schema library on every
// side, the demo rows in the Firebird source, every table copied with its
// checksum compared, the counters carried over, and every trigger and index
// on again afterwards.
//
// Runs only when TROVIX_TEST_MSSQL names a server database the test may fill
// and empty (support/MsSqlTestServer.h).

#include <map>
#include <optional>

#include "FirebirdFixture.h"
#include "db/Driver.h"
#include "dbmanager/DemoData.h"
#include "platform/Text.h"
#include "schema/CatalogueSql.h"
#include "support/MsSqlTestServer.h"
#include "transfer/SwitchJournal.h"
#include "velumbra/SchemaBuilder.h"
#include "velumbra/SchemaModel.h"

using namespace trovix;

namespace {

void NoLog(int, const std::string&) {}

class MsSqlServerRunTest : public test::FirebirdFixture {
protected:
    void SetUp() override {
        const std::optional<ParamText> params = test::MsSqlServerParams();
        if (!params) GTEST_SKIP() << test::kMsSqlServerSkip;
        FirebirdFixture::SetUp();
        server = *params;
        if (!db::DriverRegistry::Find(server.Value("DriverID")))
            GTEST_SKIP() << "this build has no driver " << server.Value("DriverID") << " for MS SQL Server";
    }

    // Makes the product schema in an empty Firebird file.
    void MakeFirebird(const std::string& file) {
        Create(Params(file), {});
        db::Connection c("make_" + file);
        c.SetParams(Params(file));
        c.Open();
        ASSERT_EQ(velumbra::RefreshSchema(c, velumbra::System::Firebird, NoLog).Errors, 0);
    }

    // A connection of its own to the server, with the product schema made
    // where it is missing.
    std::unique_ptr<db::Connection> OpenServer() {
        auto c = std::make_unique<db::Connection>("mssql_check");
        c->SetParams(server);
        c->Open();
        EXPECT_EQ(velumbra::RefreshSchema(*c, velumbra::System::MsSql, NoLog).Errors, 0);
        return c;
    }

    // Opens source and target through the data module and reads them as
    // the window does.
    void OpenRun(const ParamText& source, DbKind fromKind, const ParamText& target, DbKind toKind) {
        dm->DBSource.Close();
        dm->DBTarget.Close();
        sourceKind = fromKind;
        targetKind = toKind;
        dm->DBSource.SetParams(source);
        dm->DBSource.Open();
        dm->DBTarget.SetParams(target);
        dm->DBTarget.Open();
        ReadMetadata();
    }

    // Copies every product table with its checksum compared; every table
    // with rows must come over whole.
    void CopyAll() {
        std::vector<std::string> tables;
        for (const auto& t : velumbra::ProductTables()) tables.push_back(t.Name);
        TTransferOptions o = Options(tables);
        o.Verify = true;
        o.BlockRows = 500;
        host.Reset();
        TQueryThread r(Context(), o, host);
        host.Run(r);
        for (const TTableOutcome& out : host.Outcomes) {
            if (out.Outcome == TTableOutcome::Result::SourceEmpty) continue;
            EXPECT_EQ(out.Outcome, TTableOutcome::Result::Copied) << out.Name << "\n" << host.Joined();
            EXPECT_EQ(out.Check, "checksum ok") << out.Name;
        }
        for (const std::string& l : host.Lines) EXPECT_EQ(l.find("Ошибка"), std::string::npos) << l;
        EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    }

    // MS SQL Server: nothing is left switched off.
    void ExpectAllOn(db::Connection& c) {
        EXPECT_EQ(Value(c, "SELECT COUNT(*) FROM sys.triggers WHERE is_disabled = 1"), "0");
        EXPECT_EQ(Value(c, "SELECT COUNT(*) FROM sys.indexes WHERE is_disabled = 1"), "0");
        EXPECT_EQ(Value(c, "SELECT COUNT(*) FROM sys.foreign_keys WHERE is_disabled = 1"), "0");
    }

    ParamText server;
};

}  // namespace

TEST_F(MsSqlServerRunTest, FirebirdToMsSqlAndBack) {
    MakeFirebird("source.fdb");
    {
        db::Connection c("fill");
        c.SetParams(Params("source.fdb"));
        c.Open();
        demo::DemoOptions o;
        o.Cards = 120;
        o.Clients = 100;
        o.Events = 2000;
        o.Seed = 5;
        demo::FillDemoData(c, velumbra::System::Firebird, o);
    }
    std::unique_ptr<db::Connection> ms = OpenServer();

    // Firebird -> MS SQL Server.
    OpenRun(Params("source.fdb"), kDbKindFirebird, server, kDbKindMsSql);
    CopyAll();
    db::Connection fb("fb_check");
    fb.SetParams(Params("source.fdb"));
    fb.Open();
    std::map<std::string, std::string> counters;
    for (const auto& t : velumbra::ProductTables()) {
        SCOPED_TRACE(t.Name);
        const std::string fbName = t.NeedsQuotedName ? "\"" + t.Name + "\"" : t.Name;
        EXPECT_EQ(Count(*ms, t.Name), Count(fb, fbName));
        if (t.Generator.empty()) continue;
        counters[t.Generator] = Value(fb, "SELECT GEN_ID(" + t.Generator + ", 0) FROM RDB$DATABASE");
        EXPECT_EQ(Value(*ms, "SELECT VInt FROM GENIDTAB WHERE Code = " + catalogue::SqlStringLiteral(t.Generator)),
                  counters[t.Generator]);
    }
    ExpectAllOn(*ms);

    // MS SQL Server -> a new Firebird database.
    MakeFirebird("back.fdb");
    OpenRun(server, kDbKindMsSql, Params("back.fdb"), kDbKindFirebird);
    CopyAll();
    db::Connection back("fb_back");
    back.SetParams(Params("back.fdb"));
    back.Open();
    for (const auto& t : velumbra::ProductTables()) {
        SCOPED_TRACE(t.Name);
        const std::string fbName = t.NeedsQuotedName ? "\"" + t.Name + "\"" : t.Name;
        EXPECT_EQ(Count(back, fbName), Count(*ms, t.Name));
        if (!t.Generator.empty())
            EXPECT_EQ(Value(back, "SELECT GEN_ID(" + t.Generator + ", 0) FROM RDB$DATABASE"), counters[t.Generator]);
    }
    EXPECT_EQ(Value(back, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_INACTIVE = 1"), "0");
    EXPECT_EQ(Value(back, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_INACTIVE = 1"), "0");
}
