// The connection strings of the ODBC drivers: what each configuration row
// becomes, how values that ODBC would split are quoted, and that the
// password is masked wherever a string may be shown.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/DbError.h"
#include "db/drivers/odbc/OdbcConnectionString.h"

using namespace trovix;
using namespace trovix::db::odbc;

namespace {

// Sets each pair on a fresh ParamText in the order given; an empty list gives an empty ParamText,
// which the login-timeout test uses for "no rows at all".
ParamText Rows(std::initializer_list<std::pair<const char*, const char*>> rows) {
    ParamText p;
    for (const auto& [n, v] : rows) p.Set(n, v);
    return p;
}

}  // namespace

// A value is braced when it holds ';', '{' or '}', or starts or ends with a space, and each '}'
// inside is doubled: "x}y" is written "{x}}y}". A plain value, one with only an inner space, and
// the empty value are written as they are.
TEST(OdbcConnectionString, ValuesThatOdbcWouldSplitAreBraced) {
    const struct {
        const char* Value;
        const char* Written;
    } cases[] = {
        {"plain", "plain"},
        {"with space", "with space"},
        {"a;b", "{a;b}"},
        {"x}y", "{x}}y}"},
        {"{x", "{{x}"},
        {" lead", "{ lead}"},
        {"trail ", "{trail }"},
        {"pa;ss}word=1;DRIVER=evil", "{pa;ss}}word=1;DRIVER=evil}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(QuoteConnValue(c.Value), c.Written);
        // What is written reads back as the value, and as one key.
        const ConnString back = ConnString::Parse(std::string("PWD=") + QuoteConnValue(c.Value) + ";UID=u");
        ASSERT_NE(back.Find("PWD"), nullptr);
        EXPECT_EQ(*back.Find("PWD"), c.Value);
        EXPECT_EQ(back.Keys().size(), 2u);
        EXPECT_EQ(back.Find("DRIVER"), nullptr);
    }
}

// ODBCDriver becomes DRIVER and DataSource or DSN becomes DSN, first; the ODBCAdvanced keys
// follow, then UID and PWD when given. With FreeTDS as the driver, MARS_Connection is dropped. A
// Driver key in the advanced string keeps its value without braces.
TEST(OdbcConnectionString, OdbcRowsJoinTheAdvancedString) {
    const struct {
        const char* What;
        ParamText Params;
        const char* User;
        const char* Password;
        const char* Text;
    } cases[] = {
        {"driver and advanced keys", Rows({{"ODBCDriver", "PostgreSQL Unicode"}, {"ODBCAdvanced", "Fetch=100;UseDeclareFetch=1"}}),
         "", "", "DRIVER=PostgreSQL Unicode;Fetch=100;UseDeclareFetch=1"},
        {"data source by DataSource", Rows({{"DataSource", "prod"}, {"ODBCAdvanced", "MARS_Connection=yes"}}), "sa", "pw",
         "DSN=prod;MARS_Connection=yes;UID=sa;PWD=pw"},
        {"data source by DSN", Rows({{"DSN", "prod"}}), "", "", "DSN=prod"},
        {"FreeTDS goes without MARS",
         Rows({{"ODBCDriver", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"},
               {"ODBCAdvanced", "Server=db1;MARS_Connection=yes"}}),
         "", "", "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=db1"},
        {"advanced names the driver", Rows({{"ODBCAdvanced", "Driver={My Driver};Server=h"}}), "", "",
         "Driver=My Driver;Server=h"},
        {"rows win over advanced keys",
         Rows({{"ODBCDriver", "/usr/lib/x.so"}, {"ODBCAdvanced", "DATABASE=old;UID=old"}, {"Database", "new"},
               {"Server", "db1"}, {"Port", "5433"}}),
         "me", "p;w", "DRIVER=/usr/lib/x.so;DATABASE=new;UID=me;SERVER=db1;PORT=5433;PWD={p;w}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(BuildOdbcConnString(c.Params, c.User, c.Password).Text(), c.Text);
    }
    // A list that names neither a driver nor a data source is refused.
    EXPECT_THROW(BuildOdbcConnString(Rows({{"Database", "x"}}), "", ""), db::DbError);
}

// Only the text after the first ';' is compared, so the DRIVER value may differ between machines;
// TDS_Version=7.4 and ClientCharset=UTF-8 are expected in every case.
TEST(OdbcConnectionString, MssqlBuildsAFreeTdsString) {
    const struct {
        const char* What;
        ParamText Params;
        const char* Text;  // after the DRIVER key
        const char* Shown;
    } cases[] = {
        {"host and port", Rows({{"Server", "db1"}, {"Port", "1444"}, {"Database", "ACS"}}),
         "SERVER=db1;PORT=1444;DATABASE=ACS;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8", "db1:1444"},
        {"host,port keeps its port", Rows({{"Server", "db1,1500"}, {"Port", "1444"}}),
         "SERVER=db1,1500;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8", "db1,1500"},
        {"named instance", Rows({{"Server", "db1\\SQLEXPRESS"}}),
         "SERVER=db1\\SQLEXPRESS;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8", "db1\\SQLEXPRESS"},
        {"the optional rows",
         Rows({{"Server", "db1"}, {"Encrypt", "Yes"}, {"MARS", "Yes"}, {"ApplicationName", "trovix"},
               {"Workstation", "ws;1"}, {"Language", "русский"}, {"LoginTimeout", "5"}}),
         "SERVER=db1;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require;APP=trovix;"
         "WSID={ws;1};Language=русский",
         "db1:1433"},
        {"encryption off", Rows({{"Server", "db1"}, {"Encrypt", "no"}}),
         "SERVER=db1;UID=sa;PWD=secret;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off", "db1:1433"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const ConnString cs = BuildMssqlConnString(c.Params, "sa", "secret");
        const std::string text = cs.Text();
        ASSERT_TRUE(text.starts_with("DRIVER=")) << text;
        EXPECT_EQ(text.substr(text.find(';') + 1), c.Text);
        // Masked() must hold no trace of the password and show it as PWD=***.
        EXPECT_EQ(cs.Masked().find("secret"), std::string::npos) << cs.Masked();
        EXPECT_NE(cs.Masked().find("PWD=***"), std::string::npos) << cs.Masked();
        EXPECT_EQ(MssqlServerName(c.Params), c.Shown);
    }
    const struct {
        const char* What;
        ParamText Params;
    } bad[] = {
        {"no server", Rows({{"Database", "ACS"}})},
        {"port that is no port", Rows({{"Server", "db1"}, {"Port", "14x"}})},
        {"unknown encryption", Rows({{"Server", "db1"}, {"Encrypt", "maybe"}})},
    };
    // A missing server, a port that is not a number, or an Encrypt value other than yes or no each
    // throw DbError.
    for (const auto& b : bad) {
        SCOPED_TRACE(b.What);
        EXPECT_THROW(BuildMssqlConnString(b.Params, "sa", "secret"), db::DbError);
    }
}

TEST(OdbcConnectionString, LoginTimeoutDefaultsToFifteenSeconds) {
    // The default of 15 also stands for a zero or non-numeric LoginTimeout; only a positive number
    // such as 3 is taken.
    EXPECT_EQ(LoginTimeoutSeconds(Rows({})), 15);
    EXPECT_EQ(LoginTimeoutSeconds(Rows({{"LoginTimeout", "3"}})), 3);
    EXPECT_EQ(LoginTimeoutSeconds(Rows({{"LoginTimeout", "0"}})), 15);
    EXPECT_EQ(LoginTimeoutSeconds(Rows({{"LoginTimeout", "soon"}})), 15);
}
