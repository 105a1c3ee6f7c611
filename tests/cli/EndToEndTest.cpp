// A stored configuration of a real embedded Firebird database, from the
// store through the connection layer to an open connection, in process and
// through trovix-cli.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "common/DataBaseUtils.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "dbmanager/ConfigStore.h"
#include "CliProcess.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::CliPath;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

// Each test gets its own registry file through TROVIX_REGISTRY, a real embedded Firebird database
// made by isql-fb, and two stored configurations: "e2e" for that database and "gone" for a file
// that is never created.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry_ = dir_.File("registry.reg");
        setenv("TROVIX_REGISTRY", registry_.c_str(), 1);
        store::RegisterConfigStore();
        InitDBUtils();
        // The name holds a space, so the quoted SQL literal and the stored Database value must
        // both carry it intact.
        database_ = dir_.File("e2e source.fdb");
        WriteFile(dir_.File("create.sql"),
                  "create database '" + database_ + "' user 'SYSDBA' default character set win1251;\n");
        const std::string cmd = "isql-fb -q -i " + ShellQuote(dir_.File("create.sql")) + " >" +
                                ShellQuote(dir_.File("isql.log")) + " 2>&1";
        // isql-fb must be on the PATH; a non-zero exit stops SetUp and prints the isql log.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir_.File("isql.log"));
        ASSERT_TRUE(std::filesystem::exists(database_));
        store::SetAliasParams("e2e", "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nDatabase=" +
                                         database_ + "\r\nCharacterSet=WIN1251\r\nSQLDialect=3\r\n");
        // "gone" has the same driver and kind as "e2e", so opening it can fail only because the
        // file does not exist.
        store::SetAliasParams("gone", "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nDatabase=" +
                                          dir_.File("missing.fdb") + "\r\nCharacterSet=WIN1251\r\n");
    }
    // Undoes SetUp in reverse order, and SetAliasStore({}) leaves no configuration store for the
    // next test.
    void TearDown() override {
        DoneDBUtils();
        SetAliasStore({});
        unsetenv("TROVIX_REGISTRY");
    }

    // Returns the exit code of trovix-cli, or -1 if it did not exit normally; standard output is
    // dropped and only the error output is kept in err.
    int RunCli(const std::string& args, std::string& err) {
        const std::string cmd = "TROVIX_REGISTRY=" + ShellQuote(registry_) + " " + ShellQuote(CliPath()) + " " + args +
                                " >/dev/null 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        err = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir dir_;
    std::string registry_, database_;
};

}  // namespace

TEST_F(EndToEndTest, StoredFirebirdConfigurationOpens) {

    db::Connection source("DBSource");
    // kind starts as unknown, so the check below shows that OpenConnectionByAlias filled it in.
    DbKind kind = kDbKindUnknown;
    OpenConnectionByAlias(source, "e2e", false, kind);
    EXPECT_TRUE(source.Connected());
    EXPECT_EQ(kind, kDbKindFirebird);
    source.Close();

    db::Connection target("DBTarget");
    kind = kDbKindUnknown;
    EXPECT_THROW(OpenConnectionByAlias(target, "gone", false, kind), db::DbError);
    // The kind is still Firebird even though the open threw, so it is set before the connection is
    // tried.
    EXPECT_EQ(kind, kDbKindFirebird);
    EXPECT_FALSE(target.Connected());

    EXPECT_TRUE(CheckConnection("e2e", false));
    EXPECT_FALSE(CheckConnection("gone", false));
    // The overload that takes the parameter text itself rather than a configuration name.
    EXPECT_TRUE(CheckConnection(GetAliasParams("e2e"), true));
}

TEST_F(EndToEndTest, CommandLineTestsTheConnection) {

    std::string err;
    EXPECT_EQ(RunCli("config test e2e", err), 0) << err;
    // An unreachable configuration exits with 1, and the message names it and the missing file.
    EXPECT_EQ(RunCli("config test gone", err), 1);
    EXPECT_NE(err.find("\"gone\" cannot be reached: "), std::string::npos) << err;
    EXPECT_NE(err.find("missing.fdb"), std::string::npos) << err;
}
