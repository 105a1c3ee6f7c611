// trovix-cli create against the run's private Firebird server: a database,
// its user and schema made from the command line with the passwords from
// the environment or standard input, the configuration stored; an existing
// database is dropped only with --replace; passwords on the command line
// and unusable names are refused before anything is sent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <sys/wait.h>

#include "CliProcess.h"
#include "db/Connection.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "support/FbServer.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::CliPath;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;

namespace {

class CreateCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        auto s = test::TestFbServer();
        if (!s) GTEST_SKIP() << "no private Firebird server: run through ctest (fixture fbserver)";
        server_ = *s;
        registry_ = dir_.File("registry.reg");
        setenv("TROVIX_REGISTRY", registry_.c_str(), 1);
        user_ = "cli" + std::to_string(getpid());
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        db::UnregisterBuiltinDrivers();
    }

    // Runs trovix-cli with the environment and standard input given.
    int Run(const std::string& env, const std::string& args, const std::string& input = "") {
        const std::string cmd = "printf '%s' " + ShellQuote(input) + " | TROVIX_REGISTRY=" + ShellQuote(registry_) +
                                " " + env + " " + ShellQuote(CliPath()) + " " + args + " >" +
                                ShellQuote(dir_.File("out")) + " 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Sets() const {
        return "create --kind fb --template new_db --set Server=" + server_.Host + "/" + server_.Port +
               " --set Protocol=TCPIP --set Database=" + ShellQuote(dir_.File("cli.fdb")) + " --set user=" + user_;
    }

    test::FbServer server_;
    test::TempDir dir_;
    std::string registry_, user_, out_, err_;
};

}  // namespace

TEST_F(CreateCliTest, CreatesStoresAndReplacesOnlyWhenAsked) {
    const std::string env = "TROVIX_ADMIN_PASSWORD=" + ShellQuote(server_.Password) + " TROVIX_USER_PASSWORD=u1";
    ASSERT_EQ(Run(env, Sets()), 0) << out_ << err_;
    EXPECT_NE(out_.find("    INFO Схема базы данных построена."), std::string::npos) << out_;
    EXPECT_EQ(out_.find(server_.Password), std::string::npos) << "the administrator's password was printed";
    EXPECT_NE(out_.find("PASSWORD '***'"), std::string::npos) << out_;

    const ParamText config(store::GetAliasParams("new_db"));
    EXPECT_EQ(config.Value("User_Name"), user_);
    EXPECT_EQ(config.Value("Password"), "u1");
    db::Connection c("as_user");
    c.SetParams(config);
    ASSERT_NO_THROW(c.Open());
    auto cur = c.OpenCursor("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DOORS'");
    db::Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    EXPECT_EQ(b.Data[0].Int(0), 1);
    cur.reset();
    c.Close();

    // Both exist now: without --replace nothing is dropped.
    EXPECT_EQ(Run(env, Sets()), 1) << out_ << err_;
    EXPECT_NE(err_.find("--replace"), std::string::npos) << err_;
    ASSERT_NO_THROW(c.Open());
    c.Close();

    // With it, anew, the passwords read from standard input.
    ASSERT_EQ(Run("", Sets() + " --replace --passwords-stdin", server_.Password + "\nu2\n"), 0) << out_ << err_;
    EXPECT_EQ(ParamText(store::GetAliasParams("new_db")).Value("Password"), "u2");
    c.Params().Set("Password", "u2");
    ASSERT_NO_THROW(c.Open());
    c.Close();
}

TEST_F(CreateCliTest, PasswordsOnTheCommandLineAndUnusableNamesAreRefused) {
    EXPECT_EQ(Run("", Sets() + " --set pass=x"), 2);
    EXPECT_NE(err_.find("TROVIX_USER_PASSWORD"), std::string::npos) << err_;
    EXPECT_EQ(Run("TROVIX_ADMIN_PASSWORD=x TROVIX_USER_PASSWORD=y", Sets() + " --set 'user=a]b'\\''c'"), 1);
    EXPECT_NE(err_.find("«user»"), std::string::npos) << err_;
    EXPECT_TRUE(store::GetAliasParams("new_db").empty());
}
