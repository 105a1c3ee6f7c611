// The connection layer: start count, entry table, opening by configuration
// name and the connection check. The store is an in-memory table of
// configurations; the driver "REC" is the recording test driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "common/DataBaseUtils.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/testing/RecordingDriver.h"
#include "platform/CodePage.h"
#include "platform/Sync.h"

using namespace trovix;

namespace {

// --- the recording driver ---------------------------------------------------
// Connections with "Fail=1" fail with the server message "connection refused
// by test server"; with "Block=1" the open waits for BlockRelease().
using db::recording::EventKind;
using db::recording::Rule;

// Set by a test to let an open with "Block=1" return. It is a function-local static, so it keeps
// its state between tests; the blocking test resets it before use.
Signal& BlockRelease() {
    static Signal s(true, false);
    return s;
}
// Set by the blocking open rule as soon as the open has started. This lets a test wait until a
// check is really inside the driver's open.
Signal& BlockEntered() {
    static Signal s(true, false);
    return s;
}

// --- the in-memory store ----------------------------------------------------
std::map<std::u16string, std::u16string>& Configurations() {
    // Shared by every call of the in-memory store. SetUp assigns the whole table again before each
    // test, so changes made by one test do not carry over.
    static std::map<std::u16string, std::u16string> c;
    return c;
}
// Lists the names in std::map order, each followed by CR LF. The order compares UTF-16 code units,
// so "Склад" sorts after every ASCII name. The status is 0 even for an empty table.
int MemGetAliasList(std::u16string& names) {
    names.clear();
    for (const auto& [name, text] : Configurations()) names += name + u"\r\n";
    return 0;
}
// Gives three cases for the wrappers to handle. "damaged" throws, and "status" returns 5 without
// touching params. An unknown name gives empty text with status 0.
int MemGetAliasParams(const std::u16string& name, std::u16string& params) {
    if (name == u"damaged") throw std::runtime_error("stored configuration \"damaged\" is damaged");
    if (name == u"status") return 5;
    auto it = Configurations().find(name);
    params = it == Configurations().end() ? std::u16string() : it->second;
    return 0;
}
// A distinctive value, so the test can see that ShowDBManager passes the entry's result through.
int MemShowDBManager() { return 7; }

// Fills all three entries. An empty AliasEntryTable, as passed in TearDown, leaves them unset, and
// the wrappers then give "" and -1.
AliasEntryTable MemoryStore() {
    AliasEntryTable t;
    t.GetAliasList = &MemGetAliasList;
    t.GetAliasParams = &MemGetAliasParams;
    t.ShowDBManager = &MemShowDBManager;
    return t;
}

class DataBaseUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Configurations() = {
            {u"fb", u"DB_TYPE=2\r\nDriverID=REC\r\nCharacterSet=WIN1251\r\n"},
            {u"ora", u"DB_TYPE=3\r\nDriverID=REC\r\nCharacterSet=AL32UTF8\r\nUser_Name=scott\r\n"},
            {u"ora-legacy", u"DB_TYPE=03\r\nDriverID=REC\r\nCharacterSet=AL32UTF8\r\n"},
            {u"down", u"DB_TYPE=4\r\nDriverID=REC\r\nFail=1\r\n"},
            {u"slow", u"DB_TYPE=2\r\nDriverID=REC\r\nBlock=1\r\n"},
            {u"Склад", u"DB_TYPE=2\r\nDriverID=REC\r\nDatabase=/data/склад.fdb\r\n"},
        };
        // The store is set before the layer starts. The recording driver is registered only after
        // InitDBUtils, so it is not among the drivers the layer brings.
        SetAliasStore(MemoryStore());
        InitDBUtils();
        rec_ = std::make_unique<db::recording::ScopedRecordingDriver>("REC");
        // Any open whose parameters contain Fail=1 fails with this server message and error code.
        // The "down" configuration relies on this.
        rec_->Script().Add(Rule::ForOperation(EventKind::Open)
                               .WhereParam("Fail", "1")
                               .Fails("connection refused by test server", 335544721));
        // Signals entry, then waits at most 10000 ms for the release. A test that never sets
        // BlockRelease therefore still finishes.
        rec_->Script().Add(Rule::ForOperation(EventKind::Open).WhereParam("Block", "1").Calls([](const auto&) {
            BlockEntered().Set();
            BlockRelease().Wait(10000);
        }));
    }
    void TearDown() override {
        // Drops the recording driver first, then makes the matching stop for SetUp's start, then
        // empties the entry table.
        rec_.reset();
        DoneDBUtils();
        SetAliasStore({});
    }
    // The parameters of the last connection opened (or tried).
    ParamText LastParams() const {
        // Keeps the parameters of the last Open event. It stays empty if nothing was opened.
        ParamText last;
        for (const auto& e : rec_->Script().Events())
            if (e.Kind == EventKind::Open) last = e.Params;
        return last;
    }
    std::unique_ptr<db::recording::ScopedRecordingDriver> rec_;
};

}  // namespace

TEST_F(DataBaseUtilsTest, NestedStartsOnlyCountAndTheLastStopReleasesTheDrivers) {
    const auto ids = [] {
        std::vector<std::string> v = db::DriverRegistry::Ids();
        std::sort(v.begin(), v.end());
        return v;
    };
    // SetUp started the layer once: the built-in drivers and the test's own.
    const std::vector<std::string> started = ids();
    // A second start only raises the count to 2; the registered drivers are unchanged.
    InitDBUtils();
    EXPECT_EQ(DBUtilsStartCount(), 2);
    EXPECT_EQ(ids(), started);
    DoneDBUtils();
    EXPECT_EQ(DBUtilsStartCount(), 1);
    EXPECT_EQ(ids(), started);
    // The store is still reachable while the count is 1.
    EXPECT_EQ(GetAliasList(), "down\r\nfb\r\nora\r\nora-legacy\r\nslow\r\nСклад\r\n");

    DoneDBUtils();
    EXPECT_EQ(DBUtilsStartCount(), 0);
    // Only the drivers the layer brought are gone; the test's own stays.
    EXPECT_EQ(ids(), std::vector<std::string>{"REC"});
    // A stop at count 0 is ignored, so the count does not go negative.
    DoneDBUtils();  // unmatched: nothing happens
    EXPECT_EQ(DBUtilsStartCount(), 0);

    // TearDown's DoneDBUtils needs a start to match.
    InitDBUtils();  // back to the fixture's state
    EXPECT_EQ(ids(), started);
}

TEST_F(DataBaseUtilsTest, WrappersConvertAndGiveEmptyTextWithoutAnAnswer) {
    EXPECT_EQ(GetAliasParams("Склад"), "DB_TYPE=2\r\nDriverID=REC\r\nDatabase=/data/склад.fdb\r\n");
    EXPECT_EQ(GetAliasParams("missing"), "");
    // A non-zero status from the store gives empty text, the same as a missing name.
    EXPECT_EQ(GetAliasParams("status"), "");  // non-zero status
    EXPECT_THROW(GetAliasParams("damaged"), std::runtime_error);
    EXPECT_EQ(ShowDBManager(), 7);
    EXPECT_EQ(GetAliasDbKind("ora"), 3);
    // The kind is read as a number, so "03" still gives 3.
    EXPECT_EQ(GetAliasDbKind("ora-legacy"), 3);
    EXPECT_EQ(GetAliasDbKind("missing"), 0);

    // From here on, every wrapper runs without entries.
    SetAliasStore({});  // entries not filled
    EXPECT_EQ(GetAliasList(), "");
    EXPECT_EQ(GetAliasParams("fb"), "");
    EXPECT_EQ(ShowDBManager(), -1);
}

TEST_F(DataBaseUtilsTest, OpeningByNameForcesTheOracleCharacterSet) {
    struct Case {
        const char* alias;
        DbKind kind;
        const char* characterSet;
    };
    // Only the exact text "3" counts as Oracle here.
    const Case cases[] = {{"ora", kDbKindOracle, "CL8MSWIN1251"}, {"ora-legacy", kDbKindOracle, "AL32UTF8"}, {"fb", kDbKindFirebird, "WIN1251"}};
    for (const Case& c : cases) {
        db::Connection connection("DBSource");
        // Starts from a kind that none of the cases expects, so the check shows that the open
        // wrote it.
        DbKind kind = DbKindOfNumber(-1);
        OpenConnectionByAlias(connection, c.alias, false, kind);
        EXPECT_TRUE(connection.Connected()) << c.alias;
        EXPECT_EQ(kind, c.kind) << c.alias;
        EXPECT_EQ(LastParams().Value("CharacterSet"), c.characterSet) << c.alias;
        EXPECT_EQ(LastParams().Value("DriverID"), "REC");
        // DB_TYPE reaches the driver as stored, so "03" stays "03".
        EXPECT_EQ(LastParams().Value("DB_TYPE"), ParamText(GetAliasParams(c.alias)).Value("DB_TYPE"));
    }
    db::Connection connection("DBTarget");
    // The result is the kind, and true turns the login prompt on. The parameter text keeps its
    // order, with only CharacterSet replaced in place.
    EXPECT_EQ(PrepareConnectionByAlias(connection, "ora", true), 3);
    EXPECT_TRUE(connection.LoginPromptOn());
    EXPECT_EQ(connection.Params().Text(),
              "DB_TYPE=3\r\nDriverID=REC\r\nCharacterSet=CL8MSWIN1251\r\nUser_Name=scott\r\n");
}

TEST_F(DataBaseUtilsTest, FailedOpeningStillRecordsTheKind) {
    db::Connection connection("DBTarget");
    DbKind kind = kDbKindUnknown;
    try {
        OpenConnectionByAlias(connection, "down", false, kind);
        ADD_FAILURE() << "opened";
    } catch (const db::DbError& e) {
        EXPECT_STREQ(e.what(), "connection refused by test server");
    }
    // The kind from DB_TYPE=4 is set before the driver refuses the open.
    EXPECT_EQ(kind, 4);
    EXPECT_FALSE(connection.Connected());

    // A non-zero start value shows that an unknown name resets the kind to 0.
    kind = kDbKindFirebird;
    try {
        OpenConnectionByAlias(connection, "nowhere", false, kind);
        ADD_FAILURE() << "opened";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("\"nowhere\" does not exist"), std::string::npos) << e.what();
    }
    EXPECT_EQ(kind, 0);
}

TEST_F(DataBaseUtilsTest, CheckTellsWhetherTheConnectionOpened) {
    // Every failure becomes false: a refused open, a missing name, a store exception and an empty
    // name.
    EXPECT_TRUE(CheckConnection("fb", false));
    EXPECT_FALSE(CheckConnection("down", false));
    EXPECT_FALSE(CheckConnection("nowhere", false));
    EXPECT_FALSE(CheckConnection("damaged", false));  // a store error is swallowed too
    EXPECT_FALSE(CheckConnection("", false));
    // A whole parameter text, not stored anywhere.
    EXPECT_TRUE(CheckConnection("DB_TYPE=2\r\nDriverID=REC\r\nDatabase=new.fdb\r\n", true));
    EXPECT_EQ(LastParams().Value("Database"), "new.fdb");
    // No driver is registered under NONE, so the open cannot succeed.
    EXPECT_FALSE(CheckConnection("DB_TYPE=2\r\nDriverID=NONE\r\n", true));
    EXPECT_FALSE(CheckConnection("", true));
    // The check uses an Oracle configuration's own character set.
    EXPECT_TRUE(CheckConnection("ora", false));
    EXPECT_EQ(LastParams().Value("CharacterSet"), "AL32UTF8");
}

TEST_F(DataBaseUtilsTest, OneCheckAtATimeOnItsOwnConnection) {
    // Both signals are statics and may still be set from an earlier test.
    BlockRelease().Reset();
    BlockEntered().Reset();
    auto check = ConnectionCheck::Start("slow", false);
    // Once this returns, the check is held inside the blocked open.
    ASSERT_TRUE(BlockEntered().Wait(5000));
    EXPECT_FALSE(check->Finished());
    EXPECT_FALSE(check->Succeeded());
    // Only one check may run at a time. A second start while the first is unfinished throws.
    EXPECT_THROW(ConnectionCheck::Start("fb", false), std::logic_error);

    // The check opens its own connection under this name, with the login prompt off.
    db::Connection* c = db::ConnectionManager::Find("check_db_state");
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->LoginPromptOn());

    int pumped = 0;
    // A 120 ms wait times out while the open is blocked. It calls the callback at least once while
    // waiting.
    EXPECT_FALSE(check->Wait(120, [&] { ++pumped; }));
    EXPECT_GE(pumped, 1);
    BlockRelease().Set();
    EXPECT_TRUE(check->Wait(5000, [&] { ++pumped; }));
    EXPECT_TRUE(check->Succeeded());
    // Destroying the check removes its connection, which frees the way for the next check.
    check.reset();
    EXPECT_EQ(db::ConnectionManager::Find("check_db_state"), nullptr);
    EXPECT_TRUE(CheckConnection("fb", false));  // the next check may start
}
