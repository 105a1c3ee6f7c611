// trovix-cli run as a process: the config commands, their output and exit
// codes, against a registry file of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>

#include <sys/wait.h>
#include <zlib.h>

#include "dbmanager/ConfigStore.h"
#include "platform/Registry.h"
#include "CliProcess.h"
#include "support/BdeFiles.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;
using trovix::test::TempDir;
using trovix::test::WriteFile;

namespace {

// Code stays -1 when the shell did not exit normally, as when a signal killed it.
struct Result {
    int Code = -1;
    std::string Out, Err;
};

class CliTest : public ::testing::Test {
protected:
    // TROVIX_REGISTRY is set in this process too, so the store calls the tests make read and write
    // the same file as the command; a missing binary directory stops the test here.
    void SetUp() override {
        const char* bin = std::getenv("TROVIX_TEST_BINARY_DIR");
        ASSERT_NE(bin, nullptr) << "TROVIX_TEST_BINARY_DIR is not set";
        cli_ = std::string(bin) + "/bin/trovix-cli";
        registry_ = dir_.File("registry.reg");
        setenv("TROVIX_REGISTRY", registry_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TROVIX_REGISTRY"); }

    // Builds one shell command with every word single-quoted and the registry passed on its
    // command line. The input file is written even when empty and fed as standard input, so the
    // command never reads the terminal. Output and errors go to files that are read back
    // afterwards.
    Result Run(std::initializer_list<std::string> args, const std::string& input = "") {
        WriteFile(dir_.File("in"), input);
        std::string cmd = "TROVIX_REGISTRY=" + ShellQuote(registry_) + " " + ShellQuote(cli_);
        for (const std::string& a : args) cmd += " " + ShellQuote(a);
        cmd += " <" + ShellQuote(dir_.File("in")) + " >" + ShellQuote(dir_.File("out")) + " 2>" +
               ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        Result r;
        r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Out = ReadFile(dir_.File("out"));
        r.Err = ReadFile(dir_.File("err"));
        return r;
    }

    TempDir dir_;
    std::string cli_, registry_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(CliTest, SetShowListDelete) {
    // Setting with KEY=VALUE words creates the configuration with its keys in argument order, each
    // line ending in CRLF.
    Result r = Run({"config", "set", "main", "DB_TYPE=2", "DriverID=IB", "User_Name=SYSDBA",
                    "Password=s3cret", "Database=/data/a.fdb"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(store::GetAliasParams("main"),
              "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nPassword=s3cret\r\nDatabase=/data/a.fdb\r\n");

    r = Run({"config", "show", "main"});
    EXPECT_EQ(r.Code, 0);
    // show turns the stored CRLF lines into LF lines and masks the password; the name lookup
    // ignores case, and --show-passwords prints the password as stored.
    EXPECT_EQ(r.Out, "DB_TYPE=2\nDriverID=IB\nUser_Name=SYSDBA\nPassword=***\nDatabase=/data/a.fdb\n");
    r = Run({"config", "show", "MAIN", "--show-passwords"});
    EXPECT_EQ(r.Code, 0);
    EXPECT_TRUE(Has(r.Out, "Password=s3cret\n")) << r.Out;

    // Single values change, an empty value removes its line, the rest stays.
    r = Run({"config", "set", "main", "Password=", "Server=db=1", "user_name=admin"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(store::GetAliasParams("main"),
              "DB_TYPE=2\r\nDriverID=IB\r\nuser_name=admin\r\nDatabase=/data/a.fdb\r\nServer=db=1\r\n");

    ASSERT_EQ(Run({"config", "set", "second", "DB_TYPE=3", "DriverID=ORA"}).Code, 0);
    r = Run({"config", "list"});
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Out, "main\nsecond\n");

    // A second delete of the same name exits 1 and names it in quotes.
    r = Run({"config", "delete", "main"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    r = Run({"config", "delete", "main"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, "\"main\"")) << r.Err;
    EXPECT_EQ(Run({"config", "list"}).Out, "second\n");
    r = Run({"config", "show", "main"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, "no configuration named \"main\"")) << r.Err;
}

TEST_F(CliTest, SetFromTextFileOrStandardInput) {
    // The blank line is dropped when stored; show masks the PWD part inside ODBCAdvanced as well
    // as the DB_Password value.
    WriteFile(dir_.File("params.txt"),
              "DB_TYPE=4\r\nDriverID=ODBC\r\n\r\nODBCAdvanced=DSN=x;Uid=sa;PWD=top\r\nDB_Password=p\r\n");
    Result r = Run({"config", "set", "odbc", "--text-file", dir_.File("params.txt")});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(store::GetAliasParams("odbc"),
              "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x;Uid=sa;PWD=top\r\nDB_Password=p\r\n");
    r = Run({"config", "show", "odbc"});
    EXPECT_EQ(r.Out, "DB_TYPE=4\nDriverID=ODBC\nODBCAdvanced=DSN=x;Uid=sa;PWD=***\nDB_Password=***\n");
    // A braced password shows no part of itself, whatever it holds.
    ASSERT_EQ(Run({"config", "set", "braced", "DB_TYPE=4", "ODBCAdvanced=DSN=x;PWD={pa;ss}}=-TAIL};Uid=sa"}).Code, 0);
    // Under ODBC brace rules a doubled closing brace is a literal one, so the password runs from
    // the opening brace to the brace before ;Uid and is replaced whole by ***.
    EXPECT_EQ(Run({"config", "show", "braced"}).Out, "DB_TYPE=4\nODBCAdvanced=DSN=x;PWD=***;Uid=sa\n");

    // The whole text is replaced; LF lines from standard input.
    r = Run({"config", "set", "odbc", "--text-file", "-"}, "DB_TYPE=4\nDriverID=MSSQL\nServer=db1\n");
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The LF lines from standard input are stored with CRLF, and keys of the earlier text that are
    // not given again are gone.
    EXPECT_EQ(store::GetAliasParams("odbc"), "DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=db1\r\n");
}

TEST_F(CliTest, RefusalsSayWhatFailedAndChangeNothing) {
    ASSERT_EQ(Run({"config", "set", "keep", "DB_TYPE=2", "DriverID=IB"}).Code, 0);
    ASSERT_EQ(Run({"config", "set", "nodriver", "DB_TYPE=2", "DriverID=NOSUCH"}).Code, 0);
    ASSERT_EQ(Run({"config", "set", "oracle", "DB_TYPE=3", "DriverID=ORA", "Database=db1:1521/XE"}).Code, 0);
    // The Oracle client is looked for only in this empty folder.
    std::filesystem::create_directories(dir_.File("no-oracle-client"));
    setenv("TROVIX_ORACLE_CLIENT", dir_.File("no-oracle-client").c_str(), 1);
    // The registry file as it stands before the cases; each refusal must leave it the same, byte
    // for byte.
    const std::string before = ReadFile(registry_);
    const struct {
        std::initializer_list<std::string> args;
        std::string input;
        int code;
        std::string message;
    } cases[] = {
        {{"config", "set", "keep", "--text-file", "-"}, "DB_TYPE=2\nno equals sign\n", 2, "line 2 of standard input"},
        {{"config", "set", "keep", "novalue"}, "", 2, "\"novalue\" is not of the form KEY=VALUE"},
        {{"config", "set", "keep", "--text-file", "/nonexistent/x"}, "", 1, "cannot read the parameter file"},
        {{"config", "set", "keep", "DB_TYPE=", "DriverID="}, "", 1, "would have no parameters"},
        {{"config", "set", "keep", "Temporary=yes"}, "", 1, "Temporary=YES"},
        {{"config", "set", "keep"}, "", 2, "either --text-file FILE or KEY=VALUE"},
        {{"config", "set", "keep", "A=1", "--text-file", "-"}, "", 2, "excludes"},
        {{"config", "set", "  ", "DB_TYPE=2"}, "", 2, "configuration name is empty"},
        {{"config", "delete", " "}, "", 2, "configuration name is empty"},
        {{"config", "show"}, "", 2, "name is required"},
        {{"config", "frobnicate"}, "", 2, "frobnicate"},
        {{"config", "test", "nodriver"}, "", 1, "no driver is available for DriverID \"NOSUCH\""},
        {{"config", "test", "nowhere"}, "", 1, "\"nowhere\" does not exist"},
        {{"config", "test", "oracle"}, "", 1, "Install Oracle Instant Client (the basic package)"},
    };
    // Each case is checked for its exit code, a part of its error text and an unchanged registry
    // file; the joined arguments label any failure.
    for (const auto& c : cases) {
        const Result r = Run(c.args, c.input);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.Code, c.code) << line << "\n" << r.Err;
        EXPECT_TRUE(Has(r.Err, c.message)) << line << "\n" << r.Err;
        EXPECT_EQ(ReadFile(registry_), before) << line;
    }
    unsetenv("TROVIX_ORACLE_CLIENT");
}

TEST_F(CliTest, EveryCommandHasHelp) {
    // Every command and subcommand given --help exits 0 and prints a usage line and an exit-status
    // section.
    for (const auto& args : {std::initializer_list<std::string>{"--help"},
                             {"config", "--help"},
                             {"config", "list", "--help"},
                             {"config", "show", "--help"},
                             {"config", "set", "--help"},
                             {"config", "delete", "--help"},
                             {"config", "test", "--help"},
                             {"import", "--help"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.Code, 0);
        EXPECT_TRUE(Has(r.Out, "Usage: trovix-cli")) << r.Out;
        EXPECT_TRUE(Has(r.Out, "Exit status")) << r.Out;
    }
}

TEST_F(CliTest, DamagedStoredConfigurationIsReportedByName) {
    // A stored value that is not zlib data at all: show, test and a single-key set each exit 1,
    // naming the configuration and zlib.
    RegKey::Open(RegRoot::CurrentUser, store::kAliasKey, true)->WriteBinary("broken", "not zlib");
    for (const auto& args : {std::initializer_list<std::string>{"config", "show", "broken"},
                             {"config", "test", "broken"},
                             {"config", "set", "broken", "Server=x"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.Code, 1);
        EXPECT_TRUE(Has(r.Err, "\"broken\"")) << r.Err;
        EXPECT_TRUE(Has(r.Err, "zlib")) << r.Err;
    }
    // Replacing the whole text repairs it.
    EXPECT_EQ(Run({"config", "set", "broken", "--text-file", "-"}, "DB_TYPE=2\nDriverID=IB\n").Code, 0);
    // The whole-text set succeeds where the single-key set failed and leaves exactly the new text.
    EXPECT_EQ(store::GetAliasParams("broken"), "DB_TYPE=2\r\nDriverID=IB\r\n");
}

TEST_F(CliTest, ValuesThatGiveNoTextAreDamagedForEveryCommand) {
    // A length field shorter than the text (the text used to come out cut, as
    // "DB_TY"), and a value without bytes (listed, yet "no configuration").
    const std::string cut = [] {
        // Valid zlib data, compressed at level 9, around a leading length of 5 that is followed by
        // longer parameter text.
        std::string inner("\x05\0\0\0DB_TYPE=2\r\nDriverID=IB\r\n", 29);
        uLongf size = compressBound(static_cast<uLong>(inner.size()));
        std::string out(size, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(inner.data()), static_cast<uLong>(inner.size()), 9);
        out.resize(size);
        return out;
    }();
    for (const auto& [name, stored, part] :
         {std::tuple<std::string, std::string, std::string>{"cut", cut, "instead of 5"},
          {"empty", "", "holds no parameter text"}}) {
        SCOPED_TRACE(name);
        // Deleting the key first leaves this case's value as the only configuration.
        RegKey::DeleteKey(RegRoot::CurrentUser, store::kAliasKey);
        RegKey::Open(RegRoot::CurrentUser, store::kAliasKey, true)->WriteBinary(name, stored);
        for (const auto& args : {std::initializer_list<std::string>{"config", "list"},
                                 {"config", "show", name},
                                 {"config", "test", name},
                                 {"config", "set", name, "Server=x"}}) {
            // Every command, list included, exits 1, calls the value damaged with the case's own
            // reason, and prints no cut text such as DB_TY.
            const Result r = Run(args);
            EXPECT_EQ(r.Code, 1) << *args.begin();
            EXPECT_TRUE(Has(r.Err, "\"" + name + "\"")) << r.Err;
            EXPECT_TRUE(Has(r.Err, "is damaged: ")) << r.Err;
            EXPECT_TRUE(Has(r.Err, part)) << r.Err;
            EXPECT_FALSE(Has(r.Out, "DB_TY")) << r.Out;
        }
        // list still prints the name on standard output while exiting 1; after the delete, list
        // exits 0.
        EXPECT_EQ(Run({"config", "list"}).Out, name + "\n");
        // Deleting is the way out.
        EXPECT_EQ(Run({"config", "delete", name}).Code, 0);
        EXPECT_EQ(Run({"config", "list"}).Code, 0);
    }
}

TEST_F(CliTest, ShowEscapesControlBytes) {
    // sizeof minus 1 drops only the literal's terminator and keeps the embedded NUL; show prints
    // ESC, NUL and DEL as \x1B, \x00 and \x7F and keeps the other bytes.
    static constexpr char kText[] = "DB_TYPE=2\r\nServer=a\x1b[2Jb\0c\x7f\r\n";
    store::SetAliasParams("ctl", std::string(kText, sizeof kText - 1));
    const Result r = Run({"config", "show", "ctl"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "DB_TYPE=2\nServer=a\\x1B[2Jb\\x00c\\x7F\n");
}

TEST_F(CliTest, ImportListsTheBdeAliasesAndStoresTheChosenOnes) {
    // The current folder's file wins over the one of $TROVIX_BDE_CONFIG.
    std::filesystem::create_directories(dir_.Path() / "here");
    std::filesystem::create_directories(dir_.Path() / "shared");
    WriteFile(dir_.Path() / "here/IDAPI32.CFG", test::SampleBdeFile());
    WriteFile(dir_.Path() / "shared/IDAPI32.CFG",
              test::BdeFileBuilder().Section().Alias("OTHER", "MSSQL", {{"SERVER NAME", "x"}}).Bytes());
    // The test changes the current folder and two environment variables; Restore's destructor puts
    // them back even when an ASSERT returns early.
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path() / "here");
    setenv("TROVIX_BDE_CONFIG", (dir_.Path() / "shared").c_str(), 1);
    setenv("WINEPREFIX", dir_.File("wine").c_str(), 1);
    struct Restore {
        std::filesystem::path Cwd;
        ~Restore() {
            std::filesystem::current_path(Cwd);
            unsetenv("TROVIX_BDE_CONFIG");
            unsetenv("WINEPREFIX");
        }
    } restore{oldCwd};

    // A plain import only lists each alias with its BDE driver and a description, and stores
    // nothing.
    Result r = Run({"import"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "BDE aliases in \"" + (dir_.Path() / "here/IDAPI32.CFG").string() +
                         "\":\n  FB1\tINTRBASE\tFirebird/InterBase\n  ORA1\tORACLE\tOracle\n"
                         "  MS1\tMSSQL\tMS SQL Server\n");
    EXPECT_EQ(store::GetAliasList(), "");

    // Chosen aliases are stored in file order; passwords are not shown.
    store::SetAliasParams("MS1", "DB_TYPE=4\r\nDriverID=MSSQL\r\nPassword=mine\r\n");
    r = Run({"import", "--aliases", "ms1,fb1"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, "\"MS1\" exists already")) << r.Err;
    EXPECT_TRUE(Has(r.Out, "Configuration \"FB1\" stored:\n  DB_TYPE=2\n  DriverID=IB\n  User_Name=SYSDBA\n"
                           "  Password=\n  Database=D:\\db\\base.gdb\n  Server=srv1\n  CharacterSet=WIN1251\n"))
        << r.Out;
    EXPECT_EQ(ParamText(store::GetAliasParams("MS1")).Value("Password"), "mine");
    // With --overwrite, MS1 is replaced by the file's version, whose password is empty, and ORA1
    // is added after the kept ones.
    r = Run({"import", "--all", "--overwrite"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(store::GetAliasList(), "MS1\r\nFB1\r\nORA1\r\n");
    EXPECT_EQ(store::GetAliasParams("MS1"),
              "DB_TYPE=4\r\nDriverID=MSSQL\r\nUser_Name=sa\r\nPassword=\r\nDatabase=acs\r\nServer=mshost\r\n");

    // Names that are not kept aliases stop the command before anything is stored.
    store::DeleteAlias("ORA1");
    // With ORA1 deleted, an unknown second name makes the command fail, and ORA1 is not stored
    // again.
    r = Run({"import", "--aliases", "ORA1,PARADOX1"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, "\"PARADOX1\" is not an alias")) << r.Err;
    EXPECT_EQ(store::GetAliasParams("ORA1"), "");

    // An explicit file; one that cannot be read is an error naming it.
    r = Run({"import", "--file", (dir_.Path() / "shared/IDAPI32.CFG").string(), "--all"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(store::GetAliasParams("OTHER"), "");
    r = Run({"import", "--file", dir_.File("none.cfg")});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, dir_.File("none.cfg"))) << r.Err;
    // With neither file left, a plain import exits 1 and its message points at --file.
    std::filesystem::remove(dir_.Path() / "here/IDAPI32.CFG");
    std::filesystem::remove(dir_.Path() / "shared/IDAPI32.CFG");
    r = Run({"import"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(Has(r.Err, "--file")) << r.Err;
}
