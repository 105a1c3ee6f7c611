// trovix-cli demo create, twice from a clean folder: two embedded databases
// with the product schema, demo rows in the source only, and exactly the two
// configurations, replaced rather than added the second time; and
// trovix-cli demo fill --schema into a real MS SQL Server database.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/wait.h>

#include "db/Connection.h"
#include "db/Driver.h"
#include "db/ValueConvert.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/DemoSetup.h"
#include "CliProcess.h"
#include "support/FirebirdFiles.h"
#include "support/MsSqlTestServer.h"
#include "support/TempDir.h"
#include "velumbra/SchemaModel.h"

using namespace trovix;
using trovix::test::CliPath;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;
using trovix::test::TempDir;

namespace {

class DemoCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        registry_ = dir_.File("registry.reg");
        setenv("TROVIX_REGISTRY", registry_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        db::UnregisterBuiltinDrivers();
    }

    int Run(const std::string& args) {
        const std::string cmd = "cd " + ShellQuote(dir_.Path().string()) + " && TROVIX_REGISTRY=" +
                                ShellQuote(registry_) + " " + ShellQuote(CliPath()) + " " + args + " >" +
                                ShellQuote(dir_.File("out")) + " 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Count(const std::string& config, const std::string& table) {
        db::Connection c("count");
        c.SetParams(ParamText(store::GetAliasParams(config)));
        c.Open();
        auto cursor = c.OpenCursor("SELECT COUNT(*) FROM " + table);
        db::Block b;
        cursor->Fetch(b, 1);
        return db::ValueAsText(b.Data[0], 0);
    }

    // demo fill --schema into the empty database of a stored configuration:
    // the product schema made by the schema library, then the demo rows; a
    // second fill is refused because the tables hold rows.
    void ExpectFillWithSchema(const std::string& config) {
        ASSERT_EQ(Run("demo fill " + config + " --schema --cards 30 --clients 20 --events 100"), 0) << err_;
        EXPECT_NE(err_.find("The product schema of " + config), std::string::npos) << err_;
        EXPECT_EQ(Count(config, "CARTAB"), "30");
        EXPECT_EQ(Count(config, "EVENTTAB"), "100");
        EXPECT_NE(out_.find("EVENTTAB"), std::string::npos) << out_;

        EXPECT_EQ(Run("demo fill " + config + " --schema --events 10"), 1);
        EXPECT_NE(err_.find("already hold rows"), std::string::npos) << err_;
        EXPECT_EQ(Count(config, "EVENTTAB"), "100");
    }

    TempDir dir_;
    std::string registry_, out_, err_;
};

}  // namespace

TEST_F(DemoCliTest, CreatesThePairAndMakesItAnewTheSecondTime) {
    const std::string args = "demo create --cards 60 --clients 50 --events 700";
    ASSERT_EQ(Run(args), 0) << err_;
    const auto source = dir_.Path() / "demo" / demo::kSourceFile;
    const auto target = dir_.Path() / "demo" / demo::kTargetFile;
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(store::GetAliasList(), "demo_source\r\ndemo_target\r\n");
    EXPECT_EQ(ParamText(store::GetAliasParams("demo_source")).Value("Database"), source.string());
    EXPECT_EQ(Count("demo_source", "EVENTTAB"), "700");
    EXPECT_EQ(Count("demo_source", "CARTAB"), "60");
    EXPECT_EQ(Count("demo_target", "EVENTTAB"), "0");
    EXPECT_EQ(Count("demo_target", "CARTAB"), "0");
    EXPECT_NE(out_.find("EVENTTAB"), std::string::npos) << out_;
    EXPECT_NE(err_.find("The product schema is complete"), std::string::npos) << err_;

    // Again, with other counts: both databases are made anew.
    ASSERT_EQ(Run("demo create demo --cards 30 --clients 20 --events 100 --seed 5"), 0) << err_;
    EXPECT_NE(err_.find("Replacing " + source.string()), std::string::npos) << err_;
    EXPECT_EQ(store::GetAliasList(), "demo_source\r\ndemo_target\r\n");
    EXPECT_EQ(Count("demo_source", "EVENTTAB"), "100");
    EXPECT_EQ(Count("demo_target", "CARTAB"), "0");

    // Filling a database that holds rows is refused and changes nothing.
    EXPECT_EQ(Run("demo fill demo_source --events 10"), 1);
    EXPECT_NE(err_.find("already hold rows"), std::string::npos) << err_;
    EXPECT_EQ(Count("demo_source", "EVENTTAB"), "100");
    // The empty target takes them.
    ASSERT_EQ(Run("demo fill demo_target --cards 10 --clients 5 --events 10"), 0) << err_;
    EXPECT_EQ(Count("demo_target", "EVENTTAB"), "10");
}

TEST_F(DemoCliTest, FillsAnEmptyFirebirdDatabaseWithTheSchemaAndTheRows) {
    const ParamText config = test::EmbeddedFbParams(dir_.File("empty.fdb"));
    test::CreateEmbeddedFb(config, {});
    store::SetAliasParams("demo_empty", config.Text());
    ExpectFillWithSchema("demo_empty");
}

// The same into a real MS SQL Server database: runs only with
// TROVIX_TEST_MSSQL (support/MsSqlTestServer.h), whose database other tests
// fill too: it is emptied first.
TEST_F(DemoCliTest, FillsAnMsSqlServerDatabaseWithTheSchemaAndTheRows) {
    const std::optional<ParamText> server = test::MsSqlServerParams();
    if (!server) GTEST_SKIP() << test::kMsSqlServerSkip;
    if (!db::DriverRegistry::Find(server->Value("DriverID")))
        GTEST_SKIP() << "this build has no driver " << server->Value("DriverID") << " for MS SQL Server";
    {
        // Rows that a foreign key holds go in a later pass; a table that
        // is not there yet stays as it is.
        db::Connection c("demo_empty");
        c.SetParams(*server);
        c.Open();
        std::vector<std::string> left;
        for (const auto& t : velumbra::ProductTables()) left.push_back(t.Name);
        for (std::size_t pass = 0; pass < velumbra::ProductTables().size() && !left.empty(); ++pass) {
            std::vector<std::string> again;
            for (const std::string& table : left) {
                try {
                    c.Execute("DELETE FROM [" + table + "]");
                } catch (const std::exception&) {
                    again.push_back(table);
                }
            }
            left.swap(again);
        }
    }
    store::SetAliasParams("demo_mssql", server->Text());
    ExpectFillWithSchema("demo_mssql");
}
