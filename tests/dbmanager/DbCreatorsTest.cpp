// The database creators against the recording driver: the exact statements
// MS SQL Server and Oracle would receive (the operator's values quoted, a
// hostile name kept inside its quotes), the values refused before anything
// is sent, the template values to and from a configuration, and one whole
// creation with its questions, its log and the schema library's result.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "db/testing/RecordingDriver.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/TemplateCreation.h"
#include "ScriptedCreationHost.h"
#include "support/ScopedEnv.h"

using namespace trovix;
using namespace trovix::creators;
using namespace trovix::db::recording;

namespace {

// A one-row, one-column result; scripted as the answer to an existence check, it makes the creator
// see that object as present, as with the DB_ID query in the first test.
ResultSet OneRow() { return {{Column("X", ftInteger)}, {{1}}}; }

// Uses SetKeepEmpty so pairs with an empty value stay in the text as rows, such as the empty
// "Protocol" row or the empty configuration rows the template test hands to CreateTemplate.
ParamText Values(std::initializer_list<std::pair<const char*, const char*>> lines) {
    ParamText p;
    for (const auto& [n, v] : lines) p.SetKeepEmpty(n, v);
    return p;
}

// Starts from FillDefaults for MS SQL (user vorka, Database vorka_ms, admuser sa, per the defaults
// test) and adds the server and both passwords. The administrator password is a parameter so the
// template test can pass one with a quote and check that it never reaches the log.
ParamText MsSqlDefaults(const char* adminPassword = "Adm1n!") {
    ParamText v;
    FillDefaults(kDbKindMsSql, v);
    v.Set("Server", "sqlhost");
    v.Set("admpass", adminPassword);
    v.Set("pass", "Secret1");
    return v;
}

// The events other than statements, as "Open user" / "Close".
std::vector<std::string> Operations(const RecordingScript& s) {
    std::vector<std::string> out;
    for (const Event& e : s.Events()) {
        // Database and AuthMode are joined with no separator, so an Oracle open reads "Open sys
        // vorka_oraSysDBA" (database vorka_ora, mode SysDBA), while an MS SQL open with no
        // AuthMode reads "Open sa master".
        if (e.Kind == EventKind::Open) out.push_back("Open " + e.User + " " + e.Params.Value("Database") +
                                                     e.Params.Value("AuthMode"));
        if (e.Kind == EventKind::Close) out.push_back("Close");
    }
    return out;
}

}  // namespace

// Only the DB_ID check has a rule, so the database looks present while the syslogins query returns
// nothing and the user looks absent. The two SELECTs come from CheckExisting. With both drop flags
// false, ExecuteCreate sends no DROP. With no path set, CREATE DATABASE gets no file clause.
TEST(DbCreatorsTest, MsSqlDefaultsCheckThenCreateInOrder) {
    ScopedRecordingDriver ms("MSSQL");
    ms.Script().Add(Rule::Exact("SELECT 1 WHERE DB_ID(N'vorka_ms') IS NOT NULL").Returns(OneRow()));
    auto creator = TDBCreator::Create(kDbKindMsSql, MsSqlDefaults());
    const TDBCreator::Existing e = creator->CheckExisting();
    EXPECT_TRUE(e.Database);
    EXPECT_FALSE(e.User);
    creator->ExecuteCreate(false, false);
    EXPECT_EQ(ms.Script().Sqls(), (std::vector<std::string>{
                                      "SELECT 1 WHERE DB_ID(N'vorka_ms') IS NOT NULL",
                                      "SELECT 1 FROM master.dbo.syslogins WHERE name = N'vorka'",
                                      "CREATE DATABASE [vorka_ms] COLLATE Cyrillic_General_CI_AS",
                                      "CREATE LOGIN [vorka] WITH PASSWORD = N'Secret1',\r\nDEFAULT_DATABASE = "
                                      "[vorka_ms], DEFAULT_LANGUAGE = Russian",
                                      "USE [vorka_ms]",
                                      "CREATE USER [vorka] FOR LOGIN [vorka]",
                                      "EXEC sp_addrolemember 'DB_OWNER', N'vorka'",
                                      "CREATE SCHEMA VORKA AUTHORIZATION [vorka]",
                                      "ALTER USER [vorka] WITH DEFAULT_SCHEMA = VORKA",
                                  }))
        << ms.Script().Transcript();
    // Both runs as the administrator on master, each closed at its end.
    EXPECT_EQ(Operations(ms.Script()),
              (std::vector<std::string>{"Open sa master", "Close", "Open sa master", "Close"}));
    // The connection the creator opens carries the server and a DB_TYPE but neither the path nor
    // the pass row, which describe the new database and its user rather than the administrator's
    // login.
    const ParamText opened = ms.Script().ConnectionParams(1);
    EXPECT_EQ(opened.Value("Server"), "sqlhost");
    EXPECT_EQ(opened.Value("DB_TYPE"), "4");
    EXPECT_FALSE(opened.Has("path"));
    EXPECT_FALSE(opened.Has("pass"));
}

// Two quoting rules are checked. Inside [ ] identifiers a ] is doubled and a ' stays single:
// "a]b'c" becomes [a]]b'c]. Inside N'...' strings a ' is doubled and a ] stays single: the
// password p'w] becomes N'p''w]', and the file name becomes N'D:\Da''ta\a]b''c.mdf'. CheckExisting
// is not called, so the run opens with the two DROPs that ExecuteCreate(true, true) asks for.
TEST(DbCreatorsTest, MsSqlHostileNamesStayInsideTheirQuotes) {
    ScopedRecordingDriver ms("MSSQL");
    ParamText v = MsSqlDefaults();
    v.Set("Database", "a]b'c");
    v.Set("user", "u]s'r");
    v.Set("pass", "p'w]");
    v.Set("path", "D:\\Da'ta");
    auto creator = TDBCreator::Create(kDbKindMsSql, v);
    creator->ExecuteCreate(true, true);
    EXPECT_EQ(ms.Script().Sqls(),
              (std::vector<std::string>{
                  "DROP DATABASE [a]]b'c]",
                  "CREATE DATABASE [a]]b'c]\r\n ON (NAME = [a]]b'c_DATA], FILENAME = N'D:\\Da''ta\\a]b''c.mdf', "
                  "SIZE = 10, FILEGROWTH = 10% )\r\n LOG ON (NAME = [a]]b'c_LOG], FILENAME = "
                  "N'D:\\Da''ta\\a]b''c.ldf', SIZE = 10, FILEGROWTH = 10%)\r\n COLLATE Cyrillic_General_CI_AS",
                  "DROP LOGIN [u]]s'r]",
                  "CREATE LOGIN [u]]s'r] WITH PASSWORD = N'p''w]',\r\nDEFAULT_DATABASE = [a]]b'c], "
                  "DEFAULT_LANGUAGE = Russian",
                  "USE [a]]b'c]",
                  "CREATE USER [u]]s'r] FOR LOGIN [u]]s'r]",
                  "EXEC sp_addrolemember 'DB_OWNER', N'u]s''r'",
                  "CREATE SCHEMA VORKA AUTHORIZATION [u]]s'r]",
                  "ALTER USER [u]]s'r] WITH DEFAULT_SCHEMA = VORKA",
              }));
}

// The path "D:\Data\" already ends in a backslash, so the file name gets no second one
// (D:\Data\vorka_ms.mdf). The failing CREATE LOGIN is still recorded, which makes two statements,
// and nothing after it is sent. OpenConnections of 0 shows that the connection was closed after
// the throw.
TEST(DbCreatorsTest, MsSqlPathGetsOneDelimiterAndAFailureStopsTheRun) {
    ScopedRecordingDriver ms("MSSQL");
    ms.Script().Add(Rule::Prefix("CREATE LOGIN").Fails("Password validation failed"));
    ParamText v = MsSqlDefaults();
    v.Set("path", "D:\\Data\\");
    auto creator = TDBCreator::Create(kDbKindMsSql, v);
    EXPECT_THROW(creator->ExecuteCreate(false, false), std::exception);
    const std::vector<std::string> sqls = ms.Script().Sqls();
    ASSERT_EQ(sqls.size(), 2u);
    EXPECT_NE(sqls[0].find("FILENAME = N'D:\\Data\\vorka_ms.mdf', SIZE = 10, FILEGROWTH = 10% )"), std::string::npos);
    EXPECT_NE(sqls[0].find("FILENAME = N'D:\\Data\\vorka_ms.ldf'"), std::string::npos);
    EXPECT_EQ(ms.Script().OpenConnections(), 0);
}

// Oracle upper-cases the user name: "a]b'c" becomes "A]B'C" inside double quotes as an identifier
// and 'A]B''C' in the ALL_USERS literal. The password keeps its case and its single quote inside
// double quotes. The SYS case matches the default administrator sys after folding, so it gets no
// ALL_USERS check and no DROP USER or CREATE USER; it is reported as existing and still gets both
// grants.
TEST(DbCreatorsTest, OracleQuotesTheFoldedUserAndSkipsTheAdministrator) {
    struct Case {
        const char* User;
        bool UserExists;
        std::vector<std::string> Sqls;
    };
    const Case cases[] = {
        {"a]b'c",
         false,
         {"SELECT 1 FROM DBA_TABLESPACES WHERE UPPER(TABLESPACE_NAME) = 'TSVORKA'",
          "SELECT 1 FROM ALL_USERS WHERE UPPER(USERNAME) = 'A]B''C'",
          "DROP TABLESPACE TSVORKA INCLUDING CONTENTS AND DATAFILES CASCADE CONSTRAINTS",
          "DROP USER \"A]B'C\" CASCADE",
          "CREATE TABLESPACE TSVORKA DATAFILE 'tsvorka.dbf' SIZE 150M\r\nAUTOEXTEND ON DEFAULT STORAGE\r\n"
          "(INITIAL 64K NEXT 64K PCTINCREASE 0 MINEXTENTS 1 MAXEXTENTS 4096) NOLOGGING",
          "CREATE USER \"A]B'C\" IDENTIFIED BY \"Pa'ss\" DEFAULT TABLESPACE TSVORKA QUOTA UNLIMITED ON TSVORKA",
          "GRANT DBA TO \"A]B'C\"", "GRANT HS_ADMIN_ROLE TO \"A]B'C\""}},
        // The administrator himself: neither checked nor created, granted.
        {"SYS",
         true,
         {"SELECT 1 FROM DBA_TABLESPACES WHERE UPPER(TABLESPACE_NAME) = 'TSVORKA'",
          "DROP TABLESPACE TSVORKA INCLUDING CONTENTS AND DATAFILES CASCADE CONSTRAINTS",
          "CREATE TABLESPACE TSVORKA DATAFILE 'tsvorka.dbf' SIZE 150M\r\nAUTOEXTEND ON DEFAULT STORAGE\r\n"
          "(INITIAL 64K NEXT 64K PCTINCREASE 0 MINEXTENTS 1 MAXEXTENTS 4096) NOLOGGING",
          "GRANT DBA TO \"SYS\"", "GRANT HS_ADMIN_ROLE TO \"SYS\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.User);
        // Each case gets its own recording driver, so one case's rules and statements do not carry
        // into the next.
        ScopedRecordingDriver ora("ORA");
        ora.Script().Add(Rule::Prefix("SELECT 1 FROM DBA_TABLESPACES").Returns(OneRow()));
        ParamText v;
        FillDefaults(kDbKindOracle, v);
        v.Set("admpass", "oracle");
        v.Set("user", c.User);
        v.Set("pass", "Pa'ss");
        auto creator = TDBCreator::Create(kDbKindOracle, v);
        const TDBCreator::Existing e = creator->CheckExisting();
        EXPECT_TRUE(e.Database);
        EXPECT_EQ(e.User, c.UserExists);
        creator->ExecuteCreate(true, true);
        EXPECT_EQ(ora.Script().Sqls(), c.Sqls) << ora.Script().Transcript();
        EXPECT_EQ(Operations(ora.Script()),
                  (std::vector<std::string>{"Open sys vorka_oraSysDBA", "Close", "Open sys vorka_oraSysDBA", "Close"}));
        // The CharacterSet that FillDefaults puts in for Oracle reaches the administrator's
        // connection.
        EXPECT_EQ(ora.Script().ConnectionParams(1).Value("CharacterSet"), "CL8MSWIN1251");
    }
}

// Every case sets one row to a value the creator must refuse: an embedded NUL, a backslash user,
// an empty user, pass or Database, a line break in the server, a double quote or line break in
// Oracle values, and a Firebird user with brackets and quotes or with a leading digit. The error
// must name the row in «», and none of the three recording drivers may see any event.
TEST(DbCreatorsTest, ValuesNoQuotingCanCarryAreRefusedBeforeAnythingIsSent) {
    struct Case {
        DbKind Kind;
        const char* Row;
        std::string Value;
    };
    const Case cases[] = {
        {kDbKindMsSql, "user", std::string("a\0b", 3)},
        {kDbKindMsSql, "user", "DOMAIN\\someone"},
        {kDbKindMsSql, "user", ""},
        {kDbKindMsSql, "pass", ""},
        {kDbKindMsSql, "Database", ""},
        {kDbKindMsSql, "Server", "host\r\nDriverID=ODBC"},
        {kDbKindOracle, "user", "a\"b"},
        {kDbKindOracle, "pass", "p\"w"},
        {kDbKindOracle, "pass", "line\nbreak"},
        {kDbKindFirebird, "user", "a]b'c"},
        {kDbKindFirebird, "user", "1st"},
        {kDbKindFirebird, "pass", "p\"w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Row) + "=" + c.Value);
        ScopedRecordingDriver ms("MSSQL"), ora("ORA"), ib("IB");
        ParamText v;
        FillDefaults(c.Kind, v);
        v.Set("admpass", "x");
        v.Set("pass", "Secret1");
        // SetKeepEmpty makes an empty value the row's value, which the empty user, pass and
        // Database cases need.
        v.SetKeepEmpty(c.Row, c.Value);
        try {
            // The refusal may come from Create itself or from CheckExisting; either way it must be
            // a CreatorError raised before any connection opens.
            TDBCreator::Create(c.Kind, v)->CheckExisting();
            ADD_FAILURE() << "accepted";
        } catch (const CreatorError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("«") + c.Row + "»"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(ms.Script().Events().empty());
        EXPECT_TRUE(ora.Script().Events().empty());
        EXPECT_TRUE(ib.Script().Events().empty());
    }
    // A database name is a file name only when files are named for it.
    ParamText v = MsSqlDefaults();
    // "a:b" is accepted while no path is set, because no file name is built from it. Once path is
    // set the name goes into the .mdf and .ldf file names (as in the hostile-name test), and
    // Create refuses it.
    v.Set("Database", "a:b");
    EXPECT_NO_THROW(TDBCreator::Create(kDbKindMsSql, v));
    v.Set("path", "D:\\Data");
    EXPECT_THROW(TDBCreator::Create(kDbKindMsSql, v), CreatorError);
}

// SettingsFromAlias renames the configuration rows into template rows (User_Name→user,
// Password→pass). It keeps the empty Protocol row, adds admuser=sysdba, and writes them in the
// order the expected text shows.
TEST(DbCreatorsTest, TemplateValuesComeFromAndGoBackToAConfiguration) {
    const ParamText fbAlias = Values({{"User_Name", "vorka"}, {"Password", "pw"}, {"Database", "/db/x.fdb"},
                                      {"Server", "fbhost"}, {"CharacterSet", "WIN1251"}, {"Protocol", ""}});
    ParamText values;
    SettingsFromAlias(kDbKindFirebird, fbAlias, values);
    EXPECT_EQ(values.Text(),
              "Database=/db/x.fdb\r\nuser=vorka\r\npass=pw\r\nServer=fbhost\r\nadmuser=sysdba\r\nProtocol=\r\n"
              "CharacterSet=WIN1251\r\n");

    // Back: set values replace, empty ones leave the row as it is.
    values.Set("Database", "/db/new.fdb");
    values.SetKeepEmpty("pass", "");
    ParamText alias = fbAlias;
    // SettingsToAlias writes back only the non-empty template values: the new Database replaces
    // the old one, the emptied pass leaves Password at "pw", and Server is left unchanged.
    SettingsToAlias(kDbKindFirebird, values, alias);
    EXPECT_EQ(alias.Value("Database"), "/db/new.fdb");
    EXPECT_EQ(alias.Value("Password"), "pw");
    EXPECT_EQ(alias.Value("Server"), "fbhost");

    struct Defaults {
        DbKind Kind;
        const char* Text;
    };
    // Defaults differ by kind: Firebird has no Database default but a localhost server, Oracle
    // adds CharacterSet, and MS SQL has neither server nor character set.
    const Defaults defaults[] = {
        {kDbKindFirebird, "user=vorka\r\nadmuser=sysdba\r\nServer=localhost\r\n"},
        {kDbKindOracle, "user=vorka\r\nDatabase=vorka_ora\r\nadmuser=sys\r\nCharacterSet=CL8MSWIN1251\r\n"},
        {kDbKindMsSql, "user=vorka\r\nDatabase=vorka_ms\r\nadmuser=sa\r\n"},
    };
    for (const Defaults& d : defaults) {
        ParamText v;
        FillDefaults(d.Kind, v);
        EXPECT_EQ(v.Text(), d.Text);
    }
    // LevelWord right-aligns each word in eight characters ("   ERROR", " MESSAGE" for 9), and
    // LogLine puts the message after it with one space.
    EXPECT_EQ(LogLine(2, "x"), "   ERROR x");
    EXPECT_EQ(LevelWord(1) + LevelWord(3) + LevelWord(4) + LevelWord(5) + LevelWord(9),
              "CRITICAL   ALERT WARNING    INFO MESSAGE");
}

using ScriptedHost = test::ScriptedCreationHost;

TEST(TemplateCreationTest, AskedQuestionsDecideAndTheLibraryGetsTheNewConfiguration) {
    // Sets TROVIX_HOME for this test only, from the build-defined FAKE_VELUMBRA_DIR, for the
    // schema step whose result is checked below.
    test::ScopedEnv home("TROVIX_HOME", FAKE_VELUMBRA_DIR);
    ScopedRecordingDriver ms("MSSQL");
    // Every SELECT 1 check returns a row, so both the database and the login look present and both
    // questions are asked.
    ms.Script().Add(Rule::Prefix("SELECT 1").Returns(OneRow()));
    // Configuration rows with empty values; CreateTemplate fills them with the created settings,
    // as ConfigRows shows below.
    const ParamText rows = Values({{"User_Name", ""}, {"Password", ""}, {"Database", ""}, {"Server", ""}});

    // Cancel at the first question: only the checks ran.
    ScriptedHost cancel;
    // Answering no to the first question gives Cancelled before the creation starts; only the two
    // check statements were sent.
    cancel.Answers = {false};
    CreationOutcome out = CreateTemplate(kDbKindMsSql, MsSqlDefaults(), rows, false, cancel);
    EXPECT_EQ(out.Result, CreationOutcome::Stage::Cancelled);
    EXPECT_EQ(cancel.Questions.size(), 1u);
    EXPECT_FALSE(cancel.Started);
    EXPECT_EQ(ms.Script().Sqls().size(), 2u);

    ms.Script().ClearEvents();
    ScriptedHost host;
    // This host's answers let the creation go past both questions, which turn into the two drops.
    out = CreateTemplate(kDbKindMsSql, MsSqlDefaults("Adm'Secret"), rows, false, host);
    ASSERT_EQ(out.Result, CreationOutcome::Stage::Created) << out.Error;
    EXPECT_EQ(host.Questions, (std::vector<std::string>{
                                  "При создании нового шаблона старая база будет удалена. Продолжить?",
                                  "Пользователь с таким именем уже существует. Он будет удалён и создан заново и "
                                  "потеряет все права, которые имел ранее. Продолжить?"}));
    // Index 2 follows the two checks; index 4 follows CREATE DATABASE, so both yes answers became
    // drop flags.
    EXPECT_EQ(ms.Script().Sqls()[2], "DROP DATABASE [vorka_ms]");
    EXPECT_EQ(ms.Script().Sqls()[4], "DROP LOGIN [vorka]");
    EXPECT_EQ(out.ConfigRows.Text(),
              "User_Name=vorka\r\nPassword=Secret1\r\nDatabase=vorka_ms\r\nServer=sqlhost\r\n");

    // The stand-in library echoes the text it got at level 4 and answers 42:
    // a result the creation must not pass over.
    const std::string full = "DB_TYPE=4\r\nDriverID=MSSQL\r\n" + out.ConfigRows.Text();
    EXPECT_NE(std::find(host.Lines.begin(), host.Lines.end(), LogLine(4, full)), host.Lines.end());
    // 42 is not a complete schema result. The creation must report it as SchemaIncomplete, logged
    // at level 2 as the last line, and name the code in SchemaError.
    EXPECT_EQ(out.SchemaCode, 42);
    EXPECT_FALSE(out.SchemaComplete());
    EXPECT_EQ(host.Lines.back(), LogLine(2, SchemaIncompleteMessage(42)));
    EXPECT_NE(out.SchemaError.find("42"), std::string::npos);
    // Statements reach the log with the passwords masked.
    for (const std::string& line : host.Lines) {
        if (line.find("CREATE LOGIN") != std::string::npos) {
            EXPECT_NE(line.find("***"), std::string::npos) << line;
        }
        if (line.find("DB_TYPE=") != std::string::npos) continue;  // the library's echo of its input
        EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
        EXPECT_EQ(line.find("Adm'Secret"), std::string::npos) << line;
    }
}

TEST(TemplateCreationTest, FailuresEndTheCreationWithTheirStage) {
    test::ScopedEnv home("TROVIX_HOME", FAKE_VELUMBRA_DIR);
    ScopedRecordingDriver ms("MSSQL");
    ScriptedHost host;

    // Once() limits the failure to the first open, so the later runs in this test can connect. A
    // failed open gives Unavailable before the host is started.
    ms.Script().Add(Rule::ForOperation(EventKind::Open).Fails("Login failed for user 'sa'").Once());
    CreationOutcome out = CreateTemplate(kDbKindMsSql, MsSqlDefaults(), {}, false, host);
    EXPECT_EQ(out.Result, CreationOutcome::Stage::Unavailable);
    EXPECT_NE(out.Error.find("Login failed"), std::string::npos);
    EXPECT_FALSE(host.Started);

    // A failure during creation gives CreateFailed, logs the error at level 2 as the last line,
    // and leaves SchemaCode at -1, unlike the 42 of a run that reached the library.
    ms.Script().Add(Rule::Prefix("CREATE DATABASE").Fails("CREATE DATABASE permission denied").Once());
    out = CreateTemplate(kDbKindMsSql, MsSqlDefaults(), {}, false, host);
    EXPECT_EQ(out.Result, CreationOutcome::Stage::CreateFailed);
    EXPECT_TRUE(host.Started);
    EXPECT_EQ(host.Lines.back(), LogLine(2, out.Error));
    EXPECT_EQ(out.SchemaCode, -1);

    ParamText bad = MsSqlDefaults();
    // A refused value gives Refused with the row named in «»; it comes from the same checks as the
    // refusal test.
    bad.Set("user", "DOMAIN\\x");
    out = CreateTemplate(kDbKindMsSql, bad, {}, false, host);
    EXPECT_EQ(out.Result, CreationOutcome::Stage::Refused);
    EXPECT_NE(out.Error.find("«user»"), std::string::npos);
}
