// The plan of a run between real embedded Firebird databases: rows on both
// sides, the reason a table cannot be copied, the triggers and indexes the
// run would switch off, the generators with both values, what becomes of
// the target's rows, and that reading the plan changes nothing.

#include <gtest/gtest.h>

#include "FirebirdFixture.h"
#include "transfer/Plan.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

// Schema given to both databases. TR_CARDS_OFF is inactive on both sides, and IX_CARDS_OFF is
// switched off on the target below, so the plan must leave both out of what it switches off. KEPT
// gets rows only in the source and EMPTYSRC only in the target.
const std::vector<std::string> kCommon = {
    "CREATE TABLE CARDS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60))",
    "CREATE INDEX IX_CARDS_NAME ON CARDS (NAME)",
    "CREATE INDEX IX_CARDS_OFF ON CARDS (ID, NAME)",
    "CREATE GENERATOR GEN_CARDS",
    "CREATE TRIGGER TR_CARDS FOR CARDS BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_CARDS, 1); END",
    "CREATE TRIGGER TR_CARDS_OFF FOR CARDS INACTIVE BEFORE UPDATE AS BEGIN NEW.NAME = 'X'; END",
    "CREATE TABLE EMPTYSRC (ID INTEGER)",
    "CREATE TABLE KEPT (ID INTEGER)",
};
// DIFF, RETYPED and MISSING are built so that each is refused for a different reason. The
// generator value 5000000123 is above the 32-bit range, so it checks that generator values are
// carried as 64-bit.
const std::vector<std::string> kSourceOnly = {
    "CREATE TABLE DIFF (ID INTEGER, EXTRA INTEGER)",
    "CREATE TABLE RETYPED (ID INTEGER, AT_TIME TIMESTAMP)",
    "CREATE TABLE MISSING (ID INTEGER)",
    "SET GENERATOR GEN_CARDS TO 5000000123",
    "INSERT INTO CARDS VALUES (1, 'a')",
    "INSERT INTO CARDS VALUES (2, 'b')",
    "INSERT INTO CARDS VALUES (3, 'c')",
    "INSERT INTO DIFF VALUES (1, 2)",
    "INSERT INTO KEPT VALUES (1)",
};
// The two CARDS rows here, 10 and 11, are the ones the run replaces.
const std::vector<std::string> kTargetOnly = {
    "CREATE TABLE DIFF (ID INTEGER)",
    "CREATE TABLE RETYPED (ID INTEGER, AT_TIME INTEGER)",
    "ALTER INDEX IX_CARDS_OFF INACTIVE",
    "SET GENERATOR GEN_CARDS TO 17",
    "INSERT INTO CARDS VALUES (10, 'old')",
    "INSERT INTO CARDS VALUES (11, 'old')",
    "INSERT INTO EMPTYSRC VALUES (7)",
};

class PlanTest : public FirebirdFixture {
protected:
    // The databases have to be created before they are opened, so CreatePair runs before OpenPair.
    void SetUp() override {
        FirebirdFixture::SetUp();
        CreatePair(kCommon, kSourceOnly, kTargetOnly);
        OpenPair();
    }
    // What a run could change on the target, and the source's generator.
    std::string TargetState() {
        std::string s;
        // Row counts on the target, through check, in a fixed table order, each followed by a
        // comma.
        for (const char* t : {"CARDS", "EMPTYSRC", "KEPT", "DIFF", "RETYPED"}) s += Num(Count(*check, t)) + ",";
        s += TriggerInactive("TR_CARDS") + TriggerInactive("TR_CARDS_OFF") + IndexInactive("IX_CARDS_NAME") +
             IndexInactive("IX_CARDS_OFF") + ",";
        // gen_id with an increment of 0 reads the generator without moving it, so reading the
        // state changes nothing. The source's generator is included as well, so the test also
        // shows the plan leaves the source alone.
        s += Value(*check, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database") + ",";
        s += Value(dm->DBSource, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database");
        return s;
    }
    // Throws instead of returning null, so a table missing from the plan fails with its name.
    static const TPlanTable& Table(const TRunPlan& plan, const std::string& name) {
        for (const TPlanTable& t : plan.Tables)
            if (t.Name == name) return t;
        throw std::runtime_error("no plan for " + name);
    }
};

TEST_F(PlanTest, SaysWhatTheRunWouldDoAndChangesNothing) {
    const std::string before = TargetState();
    const TTransferOptions options =
        Options({"CARDS", "DIFF", "EMPTYSRC", "KEPT", "MISSING", "RETYPED"});
    const TRunPlan plan = BuildPlan(Context(), options);
    // BuildPlan must leave every count, switch and generator exactly as it was before the call.
    EXPECT_EQ(TargetState(), before);

    // Numbered in the order the run takes them.
    ASSERT_EQ(plan.Tables.size(), 6u);
    for (std::size_t i = 0; i < plan.Tables.size(); ++i) {
        // Order is 1-based and follows the copy order that PlanOrder gives for the same options.
        EXPECT_EQ(plan.Tables[i].Order, static_cast<int>(i) + 1);
        EXPECT_EQ(plan.Tables[i].Name, PlanOrder(options, {}).CopyOrder[i]);
    }
    EXPECT_FALSE(plan.AllCompatible());

    const TPlanTable& cards = Table(plan, "CARDS");
    EXPECT_TRUE(cards.Compatible);
    EXPECT_EQ(cards.SourceRows, 3);
    EXPECT_EQ(cards.TargetRows, 2);
    // Neither what is off already nor the key's index.
    EXPECT_EQ(cards.TriggersOff, std::vector<std::string>{"TR_CARDS"});
    EXPECT_EQ(cards.IndexesOff, std::vector<std::string>{"IX_CARDS_NAME"});
    ASSERT_EQ(cards.Generators.size(), 1u);
    EXPECT_EQ(cards.Generators[0].Name, "GEN_CARDS");
    EXPECT_EQ(cards.Generators[0].SourceValue, 5000000123);
    EXPECT_EQ(cards.Generators[0].TargetValue, 17);
    // Replaced: the source has 3 rows and the target's 2 rows give way to them.
    EXPECT_EQ(cards.Clear, TPlanClear::Replaced);

    struct Refused {
        const char* Table;
        const char* Says;
    };
    // Each refusal names what failed: DIFF's extra column, RETYPED's retyped column, or MISSING's
    // absent table. A refused table gets nothing switched off and no generators.
    for (const Refused& r : {Refused{"DIFF", "EXTRA"}, Refused{"RETYPED", "AT_TIME"},
                             Refused{"MISSING", "отсутствует таблица"}}) {
        const TPlanTable& t = Table(plan, r.Table);
        EXPECT_FALSE(t.Compatible) << r.Table;
        EXPECT_NE(t.Refusal.find(r.Says), std::string::npos) << r.Table << ": " << t.Refusal;
        EXPECT_EQ(t.Clear, TPlanClear::NotCopied) << r.Table;
        EXPECT_TRUE(t.TriggersOff.empty() && t.IndexesOff.empty() && t.Generators.empty()) << r.Table;
    }
    // A refused table still reports its source rows.
    EXPECT_EQ(Table(plan, "DIFF").SourceRows, 1);
    // EMPTYSRC has no source rows, so its 1 target row is marked SourceEmpty. KEPT has no target
    // rows, so there is nothing to clear.
    EXPECT_EQ(Table(plan, "EMPTYSRC").Clear, TPlanClear::SourceEmpty);
    EXPECT_EQ(Table(plan, "EMPTYSRC").TargetRows, 1);
    EXPECT_EQ(Table(plan, "KEPT").Clear, TPlanClear::NothingToClear);

    const std::string text = PlanText(plan, "src", "tgt");
    // The summary counts CARDS, EMPTYSRC and KEPT as compatible; the 3 incompatible tables are
    // DIFF, RETYPED and MISSING.
    for (const char* line : {"1. CARDS\n", "   Строк в источнике: 3, в приёмнике: 2\n",
                             "   Будут выключены триггеры: TR_CARDS\n", "   Будут выключены индексы: IX_CARDS_NAME\n",
                             "   Генератор GEN_CARDS: в источнике 5000000123, в приёмнике 17\n",
                             "   Совместима: нет. Не могу перенести таблицу MISSING: отсутствует таблица.\n",
                             "Итого таблиц: 6, совместимых: 3, несовместимых: 3.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // The run that follows does what the plan said.
    Run(Options({"CARDS"}));
    // Rows 10 and 11 are gone and the source's 1 to 3 are in their place.
    EXPECT_EQ(Count(*check, "CARDS"), 3);
    // The target's generator moves from 17 to the source's value.
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"), "5000000123");
}

TEST_F(PlanTest, TheClearAnswerFollowsTheOptions) {
    struct Case {
        bool Ask;
        bool PerBlock;
        TPlanClear Expected;
        const char* Says;
    };
    // Without AskBeforeClear the target's rows are Replaced, and the wording depends on
    // PerBlockTransaction. With AskBeforeClear the answer is Asked.
    for (const Case& c : {Case{false, false, TPlanClear::Replaced, "в транзакции, которая фиксирует новые строки"},
                          Case{false, true, TPlanClear::Replaced, "вместе с фиксацией первого блока"},
                          Case{true, false, TPlanClear::Asked, "будет задан вопрос"}}) {
        TTransferOptions o = Options({"CARDS"});
        o.AskBeforeClear = c.Ask;
        o.PerBlockTransaction = c.PerBlock;
        const TRunPlan plan = BuildPlan(Context(), o);
        ASSERT_EQ(plan.Tables.size(), 1u);
        EXPECT_EQ(plan.Tables[0].Clear, c.Expected) << c.Says;
        const std::string text = PlanText(plan, "src", "tgt");
        // Whatever the answer, the text carries the target's 2 rows of CARDS in parentheses.
        EXPECT_NE(text.find("(2)"), std::string::npos) << text;
        EXPECT_NE(text.find(c.Says), std::string::npos) << text;
    }
}

}  // namespace
