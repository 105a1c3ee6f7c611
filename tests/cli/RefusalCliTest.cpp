// trovix-cli plan and transfer between embedded Firebird databases where the
// target would change data the operator did not ask it to: tables that an
// unticked table refers to (cascade, set null), columns the target would
// round, and a table that refers to itself with its rows stored children
// first. The plan says beforehand what the run then does, with its exit
// status; the summary's columns stay aligned for a Cyrillic table name.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliDatabase.h"
#include "CliProcess.h"
#include "db/Connection.h"
#include "db/Driver.h"
#include "db/drivers/BuiltinDrivers.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::CliPath;
using trovix::test::ReadFile;
using trovix::test::ShellQuote;
using trovix::test::TempDir;

namespace {

class RefusalCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        db::RegisterBuiltinDrivers();
        if (!db::DriverRegistry::Find("IB")) GTEST_SKIP() << "this build has no Firebird driver";
        const std::string home = dir_.File("home");
        std::filesystem::create_directories(home);
        setenv("TROVIX_REGISTRY", dir_.File("registry.reg").c_str(), 1);
        setenv("TROVIX_HOME", home.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TROVIX_REGISTRY");
        unsetenv("TROVIX_HOME");
        db::UnregisterBuiltinDrivers();
    }

    // An embedded database stored as configuration `name`, made by `sql`.
    std::string CreateDb(const std::string& name, const std::vector<std::string>& sql) {
        const std::string config = "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nCharacterSet=WIN1251\r\n"
                                   "SQLDialect=3\r\nDatabase=" + dir_.File(name + ".fdb") + "\r\n";
        store::SetAliasParams(name, config);
        db::Connection c("refusal_setup");
        ParamText p(config);
        p.Set("CreateDatabase", "Yes");
        c.SetParams(p);
        c.Open();
        for (const std::string& s : sql) c.Execute(s);
        c.Close();
        return config;
    }
    static std::vector<std::string> Both(std::vector<std::string> common, const std::vector<std::string>& extra) {
        common.insert(common.end(), extra.begin(), extra.end());
        return common;
    }

    int Run(const std::string& args) {
        const std::string cmd = "cd " + ShellQuote(dir_.Path().string()) + " && " + ShellQuote(CliPath()) + " " + args +
                                " </dev/null >" + ShellQuote(dir_.File("out")) + " 2>" + ShellQuote(dir_.File("err"));
        const int status = std::system(cmd.c_str());
        out_ = ReadFile(dir_.File("out"));
        err_ = ReadFile(dir_.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool OutHas(const std::string& text) const { return out_.find(text) != std::string::npos; }
    std::string Value(const std::string& config, const std::string& sql) const { return test::FirstValue(config, sql); }

    TempDir dir_;
    std::string out_, err_;
};

// The tables: C2 (cascade) and C3 (set null) refer to P2's rows 1
// and 5; the source holds P2's row 1. P2 alone: plan and run refuse it, exit
// 1, every row of the three stays. All three ticked: copied, exit 0.
TEST_F(RefusalCliTest, UntickedCascadeAndSetNullTablesStopTheirParent) {
    const std::vector<std::string> schema = {
        "CREATE TABLE P2 (ID INTEGER NOT NULL PRIMARY KEY)",
        "CREATE TABLE C2 (ID INTEGER NOT NULL PRIMARY KEY, PID INTEGER, "
        "CONSTRAINT FK_C2_P2 FOREIGN KEY (PID) REFERENCES P2 (ID) ON DELETE CASCADE)",
        "CREATE TABLE C3 (ID INTEGER NOT NULL PRIMARY KEY, PID INTEGER, "
        "CONSTRAINT FK_C3_P2 FOREIGN KEY (PID) REFERENCES P2 (ID) ON DELETE SET NULL)"};
    CreateDb("src", Both(schema, {"INSERT INTO P2 VALUES (1)", "INSERT INTO C2 VALUES (1, 1)",
                                  "INSERT INTO C3 VALUES (1, 1)"}));
    const std::string tgt =
        CreateDb("tgt", Both(schema, {"INSERT INTO P2 VALUES (1)", "INSERT INTO P2 VALUES (5)",
                                      "INSERT INTO C2 VALUES (1, 1)", "INSERT INTO C2 VALUES (2, 5)",
                                      "INSERT INTO C3 VALUES (1, 1)", "INSERT INTO C3 VALUES (2, 5)"}));
    const auto targetRows = [&] {
        return Value(tgt, "SELECT LIST(ID, ',') FROM (SELECT ID FROM P2 ORDER BY ID)") + "/" +
               Value(tgt, "SELECT LIST(PID, ',') FROM (SELECT PID FROM C2 ORDER BY ID)") + "/" +
               Value(tgt, "SELECT LIST(PID, ',') FROM (SELECT PID FROM C3 ORDER BY ID)");
    };
    const std::string cascade =
        "Не могу перенести таблицу P2: на её строки ссылается таблица C2, не отмеченная для переноса (внешний ключ "
        "FK_C2_P2), и удаление её строк удалило бы и ссылающиеся на них строки таблицы C2.";
    const std::string setNull =
        "Не могу перенести таблицу P2: на её строки ссылается таблица C3, не отмеченная для переноса (внешний ключ "
        "FK_C3_P2), и удаление её строк записало бы NULL в ссылки таблицы C3.";

    EXPECT_EQ(Run("plan --source src --target tgt --tables P2"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas(cascade)) << out_;
    EXPECT_TRUE(OutHas(setNull)) << out_;
    EXPECT_TRUE(OutHas("Не будут перенесены из-за внешних ключей приёмника: 1.")) << out_;

    EXPECT_EQ(Run("transfer --source src --target tgt --tables P2"), 1) << out_ << err_;
    EXPECT_TRUE(OutHas("]:   " + cascade)) << out_;
    EXPECT_TRUE(OutHas("]:   " + setNull)) << out_;
    EXPECT_TRUE(OutHas("  not copied: foreign keys")) << out_;
    EXPECT_EQ(targetRows(), "1,5/1,5/1,5");

    EXPECT_EQ(Run("plan --source src --target tgt --tables P2,C2,C3"), 0) << out_ << err_;
    EXPECT_EQ(Run("transfer --source src --target tgt --tables P2,C2,C3"), 0) << out_ << err_;
    EXPECT_EQ(targetRows(), "1/1/1");
}

// One table per case: the target's column against the source's. Rounding
// refuses its table (plan and run, exit 1) unless --allow-rounding, which
// copies it rounded and says so; narrowings the server refuses when a value
// does not fit stay compatible either way.
TEST_F(RefusalCliTest, ColumnsTheTargetWouldRound) {
    const struct {
        const char* Table;
        const char* From;
        const char* To;
        const char* Value;  // the source's value, as SQL
        bool Rounds;
        const char* Read;   // the target's value read back (as SQL gives it)
        const char* Copied;
    } cases[] = {
        {"R_SCALE", "NUMERIC(18,4)", "NUMERIC(18,2)", "1.2345", true, "V", "1.23"},
        {"R_FLOAT", "DOUBLE PRECISION", "FLOAT", "1.23456789012", true, "CAST(V AS NUMERIC(18,9))", "1.234567881"},
        {"R_INT", "NUMERIC(18,2)", "INTEGER", "2.75", true, "V", "3"},
        {"K_SMALL", "INTEGER", "SMALLINT", "7", false, "V", "7"},
        {"K_DIGITS", "NUMERIC(18,2)", "NUMERIC(9,2)", "12.5", false, "V", "12.50"},
        {"K_TEXT", "VARCHAR(60)", "VARCHAR(10)", "'short'", false, "V", "short"},
    };
    std::vector<std::string> src, dst;
    std::string tables;
    for (const auto& c : cases) {
        src.push_back(std::string("CREATE TABLE ") + c.Table + " (V " + c.From + ")");
        src.push_back(std::string("INSERT INTO ") + c.Table + " VALUES (" + c.Value + ")");
        dst.push_back(std::string("CREATE TABLE ") + c.Table + " (V " + c.To + ")");
        tables += (tables.empty() ? "" : ",") + std::string(c.Table);
    }
    CreateDb("src", src);
    const std::string tgt = CreateDb("tgt", dst);
    const std::string args = "--source src --target tgt --tables " + tables;

    EXPECT_EQ(Run("plan " + args), 1) << out_ << err_;
    for (const auto& c : cases) {
        const std::string refusal = std::string("Не могу перенести таблицу ") + c.Table + ": столбец V источника (" +
                                    c.From + ") в столбце V приёмника (" + c.To + ") изменился бы без ошибки";
        EXPECT_EQ(OutHas(refusal), c.Rounds) << c.Table << "\n" << out_;
    }
    EXPECT_EQ(Run("transfer " + args), 1) << out_ << err_;
    for (const auto& c : cases) {
        EXPECT_EQ(OutHas(std::string("]:   Не могу перенести таблицу ") + c.Table + ": столбец V источника"), c.Rounds)
            << c.Table << "\n" << out_;
        EXPECT_EQ(Value(tgt, std::string("SELECT count(*) FROM ") + c.Table), c.Rounds ? "0" : "1") << c.Table;
    }

    EXPECT_EQ(Run("plan --allow-rounding " + args), 0) << out_ << err_;
    EXPECT_EQ(Run("transfer --allow-rounding " + args), 0) << out_ << err_;
    for (const auto& c : cases) {
        EXPECT_EQ(OutHas(std::string("]:   Таблица ") + c.Table + ": столбец V источника (" + c.From +
                         ") в столбце V приёмника (" + c.To + ") округляется (округление разрешено)"),
                  c.Rounds)
            << c.Table << "\n" << out_;
        EXPECT_EQ(Value(tgt, std::string("SELECT ") + c.Read + " FROM " + c.Table), c.Copied) << c.Table;
    }
}

// The column of a text where byte `at` begins, counted as a terminal does
// (one per character here: the test's texts hold no wide characters).
std::size_t ColumnOf(const std::string& line, std::size_t at) { return DisplayWidth(line.substr(0, at)); }

// A table that refers to itself, its source rows stored children first: the
// plan says it goes parents first and exits 0, the run copies every row.
// Its Cyrillic name keeps the summary's columns in line.
TEST_F(RefusalCliTest, ASelfReferencingTableWhoseRowsComeChildrenFirst) {
    const std::string table = "\"ДЕРЕВО\"";
    const std::string create = "CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER)";
    const std::string key = "ALTER TABLE " + table +
                            " ADD CONSTRAINT FK_TREE FOREIGN KEY (PARENT_ID) REFERENCES " + table + " (ID)";
    CreateDb("src", {create, "INSERT INTO " + table + " VALUES (3, 2)", "INSERT INTO " + table + " VALUES (2, 1)",
                     "INSERT INTO " + table + " VALUES (1, NULL)", key});
    const std::string tgt = CreateDb("tgt", {create, key});

    EXPECT_EQ(Run("plan --source src --target tgt --all"), 0) << out_ << err_;
    EXPECT_TRUE(OutHas("Таблица ДЕРЕВО ссылается на себя (внешний ключ FK_TREE)")) << out_;
    EXPECT_EQ(Run("transfer --source src --target tgt --all"), 0) << out_ << err_;
    EXPECT_EQ(Value(tgt, "SELECT LIST(ID || ':' || COALESCE(PARENT_ID, 0), ',') FROM (SELECT * FROM " + table +
                             " ORDER BY ID)"),
              "1:0,2:1,3:2");

    // The summary: the source rows end under the end of their heading.
    std::istringstream lines(out_);
    std::string line, heading, row;
    while (std::getline(lines, line)) {
        if (line.rfind("Table ", 0) == 0) heading = line;
        if (line.rfind("ДЕРЕВО ", 0) == 0) row = line;
    }
    ASSERT_FALSE(heading.empty()) << out_;
    ASSERT_FALSE(row.empty()) << out_;
    const std::size_t headingEnd = ColumnOf(heading, heading.find("Source rows") + 11);
    const std::size_t rowEnd = ColumnOf(row, row.find('3') + 1);
    EXPECT_EQ(rowEnd, headingEnd) << heading << "\n" << row;
    EXPECT_EQ(ColumnOf(row, row.find("copied")), ColumnOf(heading, heading.find("Result"))) << heading << "\n" << row;
}

}  // namespace
