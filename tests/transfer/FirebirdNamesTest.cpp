// Whole runs between real embedded Firebird databases whose tables, columns,
// triggers, indexes and generators carry names that need quoting in SQL
// dialect 3: every one is copied, switched and set under its own name, and no
// name reaches another object or changes a statement. A dialect 1 target,
// which cannot quote, refuses such a table before anything runs.

#include <gtest/gtest.h>

#include <algorithm>

#include "FirebirdFixture.h"
#include "common/SqlNames.h"
#include "schema/CatalogueSql.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

const std::vector<std::string> kAwkwardSchema = {
    "CREATE TABLE \"_CARTAB\" (ID INTEGER NOT NULL PRIMARY KEY, \"lower col\" VARCHAR(20), \"Mixed\" INTEGER, "
    "\"a;b\" INTEGER, \"say\"\"hi\" VARCHAR(10), \"ORDER\" INTEGER, C1 INTEGER)",
    "CREATE INDEX \"ix lower\" ON \"_CARTAB\" (\"lower col\")",
    "CREATE GENERATOR \"gen lower\"",
    "CREATE TABLE X (ID INTEGER, NAME VARCHAR(20))",
    "CREATE TABLE \"X\"\" --\" (ID INTEGER, NAME VARCHAR(20))",
    "CREATE TABLE CARTAB (ID INTEGER)",
    "CREATE TABLE \"cartab\" (ID INTEGER)",
    "CREATE TABLE \"Mixed Case\" (ID INTEGER)",
};

// The target's triggers, made after its rows.
const std::vector<std::string> kTargetTriggers = {
    // Active during a copy it would renumber and rename the rows.
    "CREATE TRIGGER \"_CARTAB bi\" FOR \"_CARTAB\" BEFORE INSERT AS BEGIN "
    "NEW.ID = GEN_ID(\"gen lower\", 1); NEW.\"lower col\" = 'TRIGGERED'; END",
    // A trigger whose name once ended a statement and switched off X's own.
    "CREATE TRIGGER VICTIM_T FOR X BEFORE INSERT AS BEGIN NEW.NAME = 'VICTIM'; END",
    "CREATE TRIGGER \"VICTIM_T\"\" INACTIVE --\" FOR \"X\"\" --\" BEFORE INSERT AS BEGIN NEW.NAME = 'OTHER'; END",
};

// A name as a dialect 3 statement of the test writes it.
std::string Q(std::string_view name) { return QuoteName(kDbKindFirebird, 3, name); }

class FirebirdNamesTest : public FirebirdFixture {
protected:
    void Fill(const std::string& file, const std::vector<std::string>& statements) {
        db::Connection c("names_test_fill");
        c.SetParams(Params(file));
        c.Open();
        for (const std::string& s : statements) c.Execute(s);
    }

    // The rows of a table, ordered by the first column.
    std::vector<std::string> Ordered(db::Connection& c, std::string_view table) const {
        return Rows(c, "SELECT * FROM " + Q(table) + " ORDER BY 1");
    }

    std::string TriggerOff(const std::string& name) const {
        return Value(*check, "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME=" +
                                 catalogue::SqlStringLiteral(name));
    }
    std::string IndexOff(const std::string& name) const {
        return Value(*check, "SELECT COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME=" +
                                 catalogue::SqlStringLiteral(name));
    }
};

}  // namespace

TEST_F(FirebirdNamesTest, AwkwardNamesAreCopiedUnderTheirOwnNamesAndTouchNothingElse) {
    CreatePair(kAwkwardSchema);
    Fill("source.fdb", {
                           "INSERT INTO \"_CARTAB\" VALUES (1, 'one', 10, 100, 'hi''1', 7, 70)",
                           "INSERT INTO \"_CARTAB\" VALUES (2, NULL, 20, 200, NULL, 8, 80)",
                           "INSERT INTO \"_CARTAB\" VALUES (3, 'three', NULL, NULL, 'x\"y', NULL, NULL)",
                           "SET GENERATOR \"gen lower\" TO 4242",
                           "INSERT INTO \"X\"\" --\" VALUES (1, 'src a')",
                           "INSERT INTO \"X\"\" --\" VALUES (2, 'src b')",
                           "INSERT INTO X VALUES (9, 'source X')",
                           "INSERT INTO \"cartab\" VALUES (11)",
                           "INSERT INTO \"cartab\" VALUES (12)",
                           "INSERT INTO CARTAB VALUES (99)",
                           "INSERT INTO \"Mixed Case\" VALUES (5)",
                       });
    Fill("target.fdb", {
                           "INSERT INTO X VALUES (1, 'keep 1')",
                           "INSERT INTO X VALUES (2, 'keep 2')",
                           "INSERT INTO \"X\"\" --\" VALUES (77, 'old')",
                           "INSERT INTO CARTAB VALUES (1)",
                           "INSERT INTO CARTAB VALUES (2)",
                           "INSERT INTO CARTAB VALUES (3)",
                           "INSERT INTO \"cartab\" VALUES (500)",
                       });
    Fill("target.fdb", kTargetTriggers);
    OpenPair();
    TTbl* car = targetTables.Find("_CARTAB");
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->Triggers.Count(), 1);
    EXPECT_EQ(car->Triggers.Item(0)->Source.rfind("CREATE TRIGGER \"_CARTAB bi\" FOR \"_CARTAB\" ACTIVE BEFORE INSERT ", 0),
              0u)
        << car->Triggers.Item(0)->Source;
    ASSERT_TRUE(car->Triggers.Item(0)->Generator);
    EXPECT_EQ(car->Triggers.Item(0)->Generator->Name, "gen lower");
    for (const char* t : {"_CARTAB", "X\" --", "cartab", "Mixed Case", "X", "CARTAB"}) {
        ASSERT_NE(targetTables.Find(t), nullptr) << t;
        EXPECT_TRUE(targetTables.Find(t)->Compatible) << t;
    }

    std::vector<std::string> during;
    host.OnBlock = [&] { during.push_back(TriggerOff("_CARTAB bi") + IndexOff("ix lower")); };
    Run(Options({"_CARTAB", "X\" --", "cartab", "Mixed Case"}));

    ASSERT_EQ(host.Outcomes.size(), 4u) << host.Joined();
    for (const TTableOutcome& o : host.Outcomes)
        EXPECT_EQ(o.Outcome, TTableOutcome::Result::Copied) << o.Name << "\n" << host.Joined();
    for (const char* t : {"_CARTAB", "X\" --", "cartab", "Mixed Case"})
        EXPECT_NE(std::find(host.Lines.begin(), host.Lines.end(),
                            std::string("Перенос данных из таблицы ") + t + " прошел успешно."),
                  host.Lines.end())
            << t << "\n" << host.Joined();

    // Every row as it was, under every column name.
    EXPECT_EQ(Ordered(*check, "_CARTAB"), Ordered(dm->DBSource, "_CARTAB"));
    EXPECT_EQ(Ordered(*check, "_CARTAB"),
              (std::vector<std::string>{"1|one|10|100|hi'1|7|70", "2|<null>|20|200|<null>|8|80",
                                        "3|three|<null>|<null>|x\"y|<null>|<null>"}));
    EXPECT_EQ(Ordered(*check, "X\" --"), (std::vector<std::string>{"1|src a", "2|src b"}));
    EXPECT_EQ(Ordered(*check, "cartab"), (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(Ordered(*check, "Mixed Case"), (std::vector<std::string>{"5"}));
    // The look-alikes keep their rows.
    EXPECT_EQ(Ordered(*check, "X"), (std::vector<std::string>{"1|keep 1", "2|keep 2"}));
    EXPECT_EQ(Ordered(*check, "CARTAB"), (std::vector<std::string>{"1", "2", "3"}));

    // The trigger and index of _CARTAB were off during its copy and are on
    // again; no other trigger was switched by a name.
    // (_CARTAB comes last in the list: its one block is the last.)
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.back(), "11") << host.Joined();
    EXPECT_EQ(TriggerOff("_CARTAB bi") + IndexOff("ix lower"), "00");
    EXPECT_EQ(TriggerOff("VICTIM_T"), "0");
    EXPECT_EQ(TriggerOff("VICTIM_T\" INACTIVE --"), "0");
    EXPECT_EQ(Value(*check, "SELECT gen_id(\"gen lower\", 0) FROM rdb$database"), "4242");
}

TEST_F(FirebirdNamesTest, ADialectOneTargetRefusesANameItCannotWrite) {
    // Both databases are of dialect 3; the target's connection speaks
    // dialect 1, in which a double-quoted text is a string.
    const std::vector<std::string> schema = {
        "CREATE TABLE T (ID INTEGER, \"lower col\" VARCHAR(20))",
        "CREATE TABLE PLAIN (ID INTEGER)",
    };
    CreatePair(schema);
    Fill("source.fdb", {"INSERT INTO T VALUES (1, 'new')", "INSERT INTO PLAIN VALUES (3)"});
    Fill("target.fdb", {"INSERT INTO T VALUES (2, 'keep')", "INSERT INTO PLAIN VALUES (4)"});
    dm->DBSource.SetParams(Params("source.fdb"));
    dm->DBSource.Open();
    ParamText target = Params("target.fdb");
    target.Set("SQLDialect", "1");
    dm->DBTarget.SetParams(target);
    dm->DBTarget.Open();
    ASSERT_EQ(dm->DBTarget.SqlDialect(), 1);
    OpenPair();
    EXPECT_FALSE(targetTables.Find("T")->Compatible);
    EXPECT_TRUE(targetTables.Find("PLAIN")->Compatible);

    Run(Options({"PLAIN", "T"}));
    const std::string refusal =
        "Не могу перенести таблицу T: имя \"lower col\" нельзя записать в SQL приёмника: имя можно записать "
        "только в двойных кавычках, а в диалекте SQL 1 базы Firebird/InterBase имён в кавычках нет (нужна "
        "база и соединение диалекта 3).";
    EXPECT_NE(std::find(host.Lines.begin(), host.Lines.end(), refusal), host.Lines.end()) << host.Joined();
    ASSERT_EQ(host.Outcomes.size(), 2u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied);
    EXPECT_EQ(host.Outcomes[1].Outcome, TTableOutcome::Result::Incompatible);
    EXPECT_EQ(Rows(*check, "SELECT * FROM T"), (std::vector<std::string>{"2|keep"}));
    EXPECT_EQ(Rows(*check, "SELECT * FROM PLAIN"), (std::vector<std::string>{"3"}));

    // Called on its own, the copy refuses too, before any statement.
    host.Reset();
    TQueryThread r(Context(), Options({"T"}), host);
    r.CopyTable("T");
    EXPECT_EQ(host.Lines, (std::vector<std::string>{refusal}));
    EXPECT_EQ(Rows(*check, "SELECT * FROM T"), (std::vector<std::string>{"2|keep"}));
}
