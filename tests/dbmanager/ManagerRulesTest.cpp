// The manager's rules without a window: generated names, which stored texts
// are shown and as which rows, and the text a configuration is saved as.

#include <gtest/gtest.h>

#include "db/OdbcSetup.h"
#include "dbmanager/ManagerRules.h"

using namespace trovix;
using namespace trovix::store;

namespace {

// The cases expect one past the highest number among siblings with the exact prefix. db_ORACLE_01
// counts as 1, while DB_FB_9 and db_FB_x count for nothing. A name already present in any letter
// case is not reused: with DB_FB_1 and db_fb_2 elsewhere, the result is db_FB_3.
TEST(ManagerRulesTest, NewNamesTakeTheNextNumberOfTheirPrefix) {
    struct Case {
        DbKind Kind;
        std::vector<std::string> Siblings, Others;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {kDbKindFirebird, {}, {}, "db_FB_1"},
        {kDbKindFirebird, {"db_FB_1", "db_FB_7", "db_FB_x", "DB_FB_9"}, {}, "db_FB_8"},
        {kDbKindMsSql, {"db_MSSQL_2", "db_MSSQL_"}, {}, "db_MSSQL_3"},
        {kDbKindOracle, {"db_ORACLE_01"}, {}, "db_ORACLE_2"},
        // A name of another root in another letter case is passed over.
        {kDbKindFirebird, {}, {"DB_FB_1", "db_fb_2"}, "db_FB_3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = c.Siblings;
        all.insert(all.end(), c.Others.begin(), c.Others.end());
        EXPECT_EQ(NextAliasName(c.Kind, c.Siblings, all), c.Expected);
    }
}

// Empty text, DB_TYPE 0 with ODBC, and a non-numeric DB_TYPE are not managed texts.
TEST(ManagerRulesTest, StoredTextsBecomeRowsAndRowsBecomeTheSavedText) {
    EXPECT_FALSE(ManagedAliasOf(""));
    EXPECT_FALSE(ManagedAliasOf("DB_TYPE=0\r\nDriverID=ODBC\r\n"));
    EXPECT_FALSE(ManagedAliasOf("DB_TYPE=x\r\nDriverID=IB\r\n"));

    const auto fb = ManagedAliasOf("DB_TYPE=2\r\nDriverID=IB\r\nDatabase=a.fdb\r\nSQLDialect=3\r\nRoleName=R\r\n");
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->Kind, kDbKindFirebird);
    EXPECT_FALSE(fb->Odbc);
    // The shown rows put the login and location rows first, keep RoleName and drop SQLDialect.
    // Saving puts DB_TYPE and DriverID in front and appends SQLDialect=1, whatever dialect was
    // stored.
    const ParamText shown = RowsToShow(fb->Rows, fb->Kind, false);
    EXPECT_EQ(shown.Text(), "User_Name=\r\nPassword=\r\nDatabase=a.fdb\r\nServer=\r\nRoleName=R\r\n");
    EXPECT_EQ(FullAliasText(fb->Kind, false, shown),
              "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=\r\nPassword=\r\nDatabase=a.fdb\r\nServer=\r\nRoleName=R\r\n"
              "SQLDialect=1\r\n");

    const auto odbc = ManagedAliasOf("DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x\r\n");
    ASSERT_TRUE(odbc);
    EXPECT_TRUE(odbc->Odbc);
    // Reading adds ;MARS_Connection=yes to the ODBC row, and saving adds an empty ODBCDriver row.
    EXPECT_EQ(odbc->Rows.Text(), "ODBCAdvanced=DSN=x;MARS_Connection=yes\r\n");
    EXPECT_EQ(FullAliasText(kDbKindMsSql, true, RowsToShow(odbc->Rows, kDbKindMsSql, true)),
              "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x;MARS_Connection=yes\r\nODBCDriver=\r\n");
    EXPECT_EQ(FullAliasText(kDbKindOracle, false, ParamText("Database=orcl\r\n")),
              "DB_TYPE=3\r\nDriverID=ORA\r\nDatabase=orcl\r\n");
}

// Section names are trimmed, and global is left out in any letter case. A repeat in another case
// is kept once, as first spelt, and a bracket after ";" or "#" is a comment.
TEST(ManagerRulesTest, FreeTdsServersAreTheSectionsOtherThanGlobal) {
    const std::string conf =
        "# comment\n[global]\n\ttds version = auto\n[ egServer73 ]\n\thost = ntmachine\n"
        "[Production]\nhost=db\n[production]\n[GLOBAL]\n; [commented]\n";
    EXPECT_EQ(db::FreeTdsConfServers(conf), (std::vector<std::string>{"egServer73", "Production"}));
}

}  // namespace
