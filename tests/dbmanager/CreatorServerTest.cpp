// The Firebird creator end to end on the run's private Firebird server
// (users exist only on a server): a database and a user are created, the
// schema library builds the product schema, and the new user opens the new
// database with the configuration the creation made. A second creation asks
// before it drops anything; a wrong administrator password finds nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include "db/Connection.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/TemplateCreation.h"
#include "platform/Text.h"
#include "ScriptedCreationHost.h"
#include "support/FbServer.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::creators;

namespace {

using Host = test::ScriptedCreationHost;

class CreatorServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drivers are registered in SetUp and removed in TearDown, so each test starts from the
        // same registry. A build without the IB driver skips instead of failing.
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        auto s = test::TestFbServer();
        if (!s)
            GTEST_SKIP() << "no private Firebird server for this run: run these tests through ctest, whose "
                            "fixture fbserver starts one (scripts/fbserver.sh)";
        server_ = *s;
        // Users live on the server, which outlives one test: a name per run.
        user_ = "crt" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        user_.resize(std::min<std::size_t>(user_.size(), 31));
    }
    void TearDown() override { db::UnregisterBuiltinDrivers(); }

    // The template fills the Firebird defaults, then sets the server as "host/port", a database
    // file with a non-ASCII name in the temporary directory, the administrator credentials, and
    // the new user. The new user's password contains an apostrophe, and the first test checks that
    // it never reaches the host's log.
    ParamText Template(const std::string& adminPassword) const {
        ParamText v;
        FillDefaults(kDbKindFirebird, v);
        v.Set("Server", server_.Host + "/" + server_.Port);
        v.Set("Protocol", "TCPIP");
        v.Set("Database", dir_.File("новая база.fdb"));
        v.Set("CharacterSet", "WIN1251");
        v.Set("admuser", server_.User);
        v.Set("admpass", adminPassword);
        v.Set("user", user_);
        v.Set("pass", "it's me");
        return v;
    }

    test::FbServer server_;
    test::TempDir dir_;
    std::string user_;
};

}  // namespace

TEST_F(CreatorServerTest, CreatesDatabaseUserAndSchemaThatTheNewUserOpens) {
    Host host;
    const CreationOutcome out =
        CreateTemplate(kDbKindFirebird, Template(server_.Password), store::NewAliasRows(kDbKindFirebird), false, host);
    ASSERT_EQ(out.Result, CreationOutcome::Stage::Created) << out.Error << "\n" << host.Text();
    EXPECT_TRUE(host.Questions.empty());
    EXPECT_EQ(out.SchemaCode, 0) << host.Text();
    EXPECT_TRUE(out.SchemaComplete());
    EXPECT_EQ(host.Text().find("it's me"), std::string::npos) << "a password reached the log";

    db::Connection c("as_new_user");
    c.SetParams(store::SavedConfigText(kDbKindFirebird, out.ConfigRows, false));
    // The saved configuration must name the new user and the RDB$ADMIN role, not the
    // administrator.
    ASSERT_EQ(c.Params().Value("User_Name"), user_);
    EXPECT_EQ(c.Params().Value("RoleName"), "RDB$ADMIN");
    c.Open();
    // A single row gives three checks: the connected user, whether the schema's CARTAB table
    // exists, and the database's SQL dialect.
    auto cur = c.OpenCursor(
        "SELECT CURRENT_USER, (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CARTAB'), "
        "MON$SQL_DIALECT FROM MON$DATABASE");
    db::Block b;
    ASSERT_EQ(cur->Fetch(b, 1), 1u);
    // The user name is compared after trimming, against its upper-case ASCII form.
    EXPECT_EQ(Trim(b.Data[0].Bytes(0)), UpperAscii(user_));
    EXPECT_EQ(b.Data[1].Int(0), 1);
    EXPECT_EQ(b.Data[2].Int(0), 1);
    // The cursor is released before Close, so the connection closes with nothing left open on it.
    cur.reset();
    c.Close();

    // Again: both exist now. Cancel changes nothing; OK drops and recreates.
    Host again;
    // Both the database and the user exist now, so two questions are asked. Answering yes and then
    // no cancels the creation. The Open that follows shows the database is still usable.
    again.Answers = {true, false};
    CreationOutcome second =
        CreateTemplate(kDbKindFirebird, Template(server_.Password), out.ConfigRows, false, again);
    EXPECT_EQ(second.Result, CreationOutcome::Stage::Cancelled);
    EXPECT_EQ(again.Questions.size(), 2u);
    c.Open();
    c.Close();

    Host yes;
    // With a host given no scripted answers, the creation still asks both questions, drops both
    // objects and builds them again, and the new user can open the database afterwards.
    second = CreateTemplate(kDbKindFirebird, Template(server_.Password), out.ConfigRows, false, yes);
    ASSERT_EQ(second.Result, CreationOutcome::Stage::Created) << second.Error << "\n" << yes.Text();
    EXPECT_EQ(yes.Questions.size(), 2u);
    EXPECT_EQ(second.SchemaCode, 0) << yes.Text();
    c.Open();
    c.Close();
}

TEST_F(CreatorServerTest, AWrongAdministratorPasswordFindsNothingAndTheCreationFails) {
    // With a wrong administrator password the creator cannot see what is on the server.
    // CheckExisting therefore reports neither the database nor the user, and ExecuteCreate throws.
    auto creator = TDBCreator::Create(kDbKindFirebird, Template(server_.Password + "-wrong"));
    const TDBCreator::Existing e = creator->CheckExisting();
    EXPECT_FALSE(e.Database);
    EXPECT_FALSE(e.User);
    EXPECT_THROW(creator->ExecuteCreate(false, false), std::exception);

    Host host;
    const CreationOutcome out =
        CreateTemplate(kDbKindFirebird, Template(server_.Password + "-wrong"), {}, false, host);
    EXPECT_EQ(out.Result, CreationOutcome::Stage::CreateFailed);
    EXPECT_TRUE(host.Questions.empty());
    // No question is asked, and the creation's error is the last line in the host's log.
    EXPECT_EQ(host.Lines.back(), LogLine(2, out.Error));
}
