// Runs and plans into a real embedded Firebird target whose foreign keys
// reach beyond the ticked tables or around them: a table that an unticked
// table refers to is neither emptied nor copied (nothing of the unticked
// table changes), a cycle whose rows refer around it is refused before it is
// touched, and a table that refers to itself is copied parents first
// whatever the order of its source rows.

#include <gtest/gtest.h>

#include <algorithm>

#include "FirebirdFixture.h"
#include "transfer/Plan.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

class FirebirdKeyRefusalTest : public FirebirdFixture {
protected:
    const TTableOutcome* OutcomeOf(const std::string& table) const {
        for (const TTableOutcome& o : host.Outcomes)
            if (o.Name == table) return &o;
        return nullptr;
    }
    TRunPlan Plan(const TTransferOptions& o) { return BuildPlan(Context(), o); }
    const TPlanTable* PlanOf(const TRunPlan& plan, const std::string& table) const {
        for (const TPlanTable& t : plan.Tables)
            if (t.Name == table) return &t;
        return nullptr;
    }
    TTransferOptions Ticked(const std::vector<std::string>& tables) const {
        TTransferOptions o = Options(tables);
        o.OrderByForeignKeys = true;
        return o;
    }
};

const std::vector<std::string> kCascadeSchema = {
    "CREATE TABLE P2 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE C2 (ID INTEGER NOT NULL PRIMARY KEY, PID INTEGER, "
    "CONSTRAINT FK_C2_P2 FOREIGN KEY (PID) REFERENCES P2 (ID) ON DELETE CASCADE)",
    "CREATE TABLE C3 (ID INTEGER NOT NULL PRIMARY KEY, PID INTEGER, "
    "CONSTRAINT FK_C3_P2 FOREIGN KEY (PID) REFERENCES P2 (ID) ON DELETE SET NULL)",
};

// The target's C2 and C3 refer to P2's rows 1 and 5; the source holds P2's
// row 1 only. Copying P2 alone would delete both rows of C2 (cascade) and
// the references of C3 (set null): P2 is refused, and plan and run say why.
TEST_F(FirebirdKeyRefusalTest, UntickedCascadeAndSetNullTablesKeepEveryRow) {
    CreatePair(kCascadeSchema,
               {"INSERT INTO P2 VALUES (1, 'new')", "INSERT INTO C2 VALUES (1, 1)", "INSERT INTO C3 VALUES (3, 1)"},
               {"INSERT INTO P2 VALUES (1, 'old')", "INSERT INTO P2 VALUES (5, 'old')", "INSERT INTO C2 VALUES (1, 1)",
                "INSERT INTO C2 VALUES (2, 5)", "INSERT INTO C3 VALUES (1, 1)", "INSERT INTO C3 VALUES (2, 5)"});
    OpenPair();
    const auto state = [&] {
        return Rows(*check, "SELECT ID, NAME FROM P2 ORDER BY ID") == std::vector<std::string>{"1|old", "5|old"} &&
               Rows(*check, "SELECT ID, PID FROM C2 ORDER BY ID") == std::vector<std::string>{"1|1", "2|5"} &&
               Rows(*check, "SELECT ID, PID FROM C3 ORDER BY ID") == std::vector<std::string>{"1|1", "2|5"};
    };
    const std::string cascade =
        "Не могу перенести таблицу P2: на её строки ссылается таблица C2, не отмеченная для переноса (внешний ключ "
        "FK_C2_P2), и удаление её строк удалило бы и ссылающиеся на них строки таблицы C2. Таблица не очищается и не "
        "копируется, её строки остаются; отметьте для переноса и таблицу C2.";
    const std::string setNull =
        "Не могу перенести таблицу P2: на её строки ссылается таблица C3, не отмеченная для переноса (внешний ключ "
        "FK_C3_P2), и удаление её строк записало бы NULL в ссылки таблицы C3. Таблица не очищается и не копируется, "
        "её строки остаются; отметьте для переноса и таблицу C3.";

    const TRunPlan plan = Plan(Ticked({"P2"}));
    EXPECT_FALSE(plan.AllCompatible());
    const std::string text = PlanText(plan, "src", "dst");
    EXPECT_NE(text.find("   Не будет перенесена. " + cascade), std::string::npos) << text;
    EXPECT_NE(text.find("   Не будет перенесена. " + setNull), std::string::npos) << text;
    EXPECT_NE(text.find("таблица не копируется, строки приёмника остаются."), std::string::npos) << text;

    for (const bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock ? "per block" : "per table");
        host.Reset();
        TTransferOptions o = Ticked({"P2"});
        o.PerBlockTransaction = perBlock;
        Run(o);
        EXPECT_TRUE(host.Has(cascade)) << host.Joined();
        EXPECT_TRUE(host.Has(setNull));
        EXPECT_FALSE(host.Has("Выполняется удаление из P2"));
        ASSERT_NE(OutcomeOf("P2"), nullptr);
        EXPECT_EQ(OutcomeOf("P2")->Outcome, TTableOutcome::Result::RefusedByKeys);
        EXPECT_TRUE(state());
    }

    // Ticked together, the three go as one group.
    host.Reset();
    EXPECT_TRUE(Plan(Ticked({"P2", "C2", "C3"})).AllCompatible());
    Run(Ticked({"P2", "C2", "C3"}));
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME FROM P2"), std::vector<std::string>{"1|new"}) << host.Joined();
    EXPECT_EQ(Rows(*check, "SELECT ID, PID FROM C2"), std::vector<std::string>{"1|1"});
    EXPECT_EQ(Rows(*check, "SELECT ID, PID FROM C3"), std::vector<std::string>{"3|1"});
}

// A child ticked but kept (its source is empty) keeps its rows, so its
// parent is not emptied under it.
TEST_F(FirebirdKeyRefusalTest, ATickedChildThatIsNotCopiedKeepsItsParent) {
    CreatePair(kCascadeSchema, {"INSERT INTO P2 VALUES (1, 'new')"},
               {"INSERT INTO P2 VALUES (1, 'old')", "INSERT INTO C2 VALUES (1, 1)"});
    OpenPair();
    Run(Ticked({"P2", "C2"}));
    EXPECT_TRUE(host.Has(
        "Не могу перенести таблицу P2: на её строки ссылается таблица C2, которая в этом переносе не копируется и "
        "сохраняет свои строки (внешний ключ FK_C2_P2), и удаление её строк удалило бы и ссылающиеся на них строки "
        "таблицы C2. Таблица не очищается и не копируется, её строки остаются."))
        << host.Joined();
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME FROM P2"), std::vector<std::string>{"1|old"});
    EXPECT_EQ(Rows(*check, "SELECT ID, PID FROM C2"), std::vector<std::string>{"1|1"});
    EXPECT_FALSE(PlanOf(Plan(Ticked({"P2", "C2"})), "P2")->KeyRefusals.empty());
}

// Two tables that refer to each other, rows referring around the circle:
// whichever goes first, its rows refer to rows not there yet. Plan and run
// refuse both; nothing changes.
TEST_F(FirebirdKeyRefusalTest, ACycleWhoseRowsReferAroundItIsRefused) {
    const std::vector<std::string> schema = {
        "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
        "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A (ID))",
        "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID)",
        "INSERT INTO A VALUES (1, NULL)", "INSERT INTO B VALUES (1, 1)", "UPDATE A SET B_ID = 1",
    };
    CreatePair(schema, {"INSERT INTO A VALUES (2, NULL)", "INSERT INTO B VALUES (2, 2)", "UPDATE A SET B_ID = 2 WHERE ID = 2"});
    OpenPair();
    const TRunPlan plan = Plan(Ticked({"A", "B"}));
    EXPECT_FALSE(plan.AllCompatible()) << PlanText(plan, "src", "dst");
    for (const char* t : {"A", "B"}) {
        const TPlanTable* p = PlanOf(plan, t);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->KeyRefusals.size(), 1u) << t;
        EXPECT_NE(p->KeyRefusals[0].find("ссылаются друг на друга по кругу"), std::string::npos) << p->KeyRefusals[0];
    }
    Run(Ticked({"A", "B"}));
    for (const char* t : {"A", "B"}) {
        ASSERT_NE(OutcomeOf(t), nullptr) << host.Joined();
        EXPECT_EQ(OutcomeOf(t)->Outcome, TTableOutcome::Result::RefusedByKeys) << t;
    }
    EXPECT_FALSE(host.Has("Выполняется удаление из A"));
    EXPECT_EQ(Rows(*check, "SELECT ID, B_ID FROM A"), std::vector<std::string>{"1|1"});
    EXPECT_EQ(Rows(*check, "SELECT ID, A_ID FROM B"), std::vector<std::string>{"1|1"});
}

// The same cycle whose old rows refer around it and whose new rows do not:
// the references in the way of the deletes are set to NULL first, in the
// copy's transaction, and the cycle is copied.
TEST_F(FirebirdKeyRefusalTest, ACycleWhoseOldRowsReferAroundItIsClearedThenCopied) {
    const std::vector<std::string> schema = {
        "CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, B_ID INTEGER)",
        "CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, A_ID INTEGER REFERENCES A (ID))",
        "ALTER TABLE A ADD CONSTRAINT FK_A_B FOREIGN KEY (B_ID) REFERENCES B (ID)",
    };
    CreatePair(schema, {"INSERT INTO A VALUES (2, NULL)", "INSERT INTO B VALUES (2, 2)"},
               {"INSERT INTO A VALUES (1, NULL)", "INSERT INTO B VALUES (1, 1)", "UPDATE A SET B_ID = 1"});
    OpenPair();
    const std::string nulling =
        "Ссылки таблицы A по ключу FK_A_B обнуляются перед удалением её старых строк (в той же транзакции).";
    const TRunPlan plan = Plan(Ticked({"A", "B"}));
    EXPECT_TRUE(plan.AllCompatible()) << PlanText(plan, "src", "dst");
    EXPECT_EQ(PlanOf(plan, "A")->Notes, std::vector<std::string>{nulling});
    Run(Ticked({"A", "B"}));
    EXPECT_TRUE(host.Has(nulling)) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос связанных таблиц A, B сохранён.")) << host.Joined();
    EXPECT_EQ(Rows(*check, "SELECT ID, B_ID FROM A"), std::vector<std::string>{"2|<null>"});
    EXPECT_EQ(Rows(*check, "SELECT ID, A_ID FROM B"), std::vector<std::string>{"2|2"});
}

// A table that refers to itself: the source's rows stored children first,
// the target's old rows parents first (a plain delete would meet a parent
// before its children). Copied parents first, emptied all the same.
TEST_F(FirebirdKeyRefusalTest, ASelfReferencingTableCopiesWhateverTheOrderOfItsRows) {
    const std::vector<std::string> schema = {
        "CREATE TABLE TREE (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER, NAME VARCHAR(20), PIC BLOB SUB_TYPE 0)"};
    const std::string key = "ALTER TABLE TREE ADD CONSTRAINT FK_TREE_PARENT FOREIGN KEY (PARENT_ID) REFERENCES TREE (ID)";
    // Children first, then a row referring to itself, then the roots; the key
    // comes once the rows are in.
    CreatePair(schema,
               {"INSERT INTO TREE VALUES (4, 3, 'grandchild', x'0400')", "INSERT INTO TREE VALUES (3, 1, 'child', NULL)",
                "INSERT INTO TREE VALUES (2, 1, 'child', NULL)", "INSERT INTO TREE VALUES (7, 7, 'self', NULL)",
                "INSERT INTO TREE VALUES (1, NULL, 'root', x'01')", key},
               {key, "INSERT INTO TREE (ID, PARENT_ID, NAME) VALUES (10, NULL, 'old')",
                "INSERT INTO TREE (ID, PARENT_ID, NAME) VALUES (11, 10, 'old')"});
    OpenPair();
    const TRunPlan plan = Plan(Ticked({"TREE"}));
    EXPECT_TRUE(plan.AllCompatible()) << PlanText(plan, "src", "dst");
    const std::string ordered =
        "Таблица TREE ссылается на себя (внешний ключ FK_TREE_PARENT): строки копируются так, что каждая идёт после "
        "строки, на которую ссылается.";
    EXPECT_EQ(PlanOf(plan, "TREE")->Notes, std::vector<std::string>{ordered});
    for (const bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock ? "per block" : "per table");
        host.Reset();
        check->Execute("UPDATE TREE SET PARENT_ID = NULL");
        check->Execute("DELETE FROM TREE");
        check->Execute("INSERT INTO TREE (ID, PARENT_ID, NAME) VALUES (10, NULL, 'old')");
        check->Execute("INSERT INTO TREE (ID, PARENT_ID, NAME) VALUES (11, 10, 'old')");
        TTransferOptions o = Ticked({"TREE"});
        o.PerBlockTransaction = perBlock;
        o.BlockRows = 2;
        Run(o);
        EXPECT_TRUE(host.Has("Перенос данных из таблицы TREE прошел успешно.")) << host.Joined();
        EXPECT_TRUE(host.Has(ordered));
        EXPECT_EQ(Rows(*check, "SELECT ID, PARENT_ID, NAME, OCTET_LENGTH(PIC) FROM TREE ORDER BY ID"),
                  (std::vector<std::string>{"1|<null>|root|1", "2|1|child|<null>", "3|1|child|<null>",
                                            "4|3|grandchild|2", "7|7|self|<null>"}));
    }
}

// Rows that refer to each other in a loop lead to no row without a
// reference: no order can insert them. The table is refused, whole.
TEST_F(FirebirdKeyRefusalTest, ASelfReferencingLoopIsRefused) {
    CreatePair({"CREATE TABLE TREE (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER "
                "CONSTRAINT FK_TREE_PARENT REFERENCES TREE (ID))"},
               {"INSERT INTO TREE VALUES (1, NULL)", "INSERT INTO TREE VALUES (2, NULL)",
                "INSERT INTO TREE VALUES (3, 2)", "UPDATE TREE SET PARENT_ID = 3 WHERE ID = 2"},
               {"INSERT INTO TREE VALUES (10, NULL)"});
    OpenPair();
    const std::string refusal =
        "Не могу перенести таблицу TREE: 2 из 3 строк источника не ведут по ключу FK_TREE_PARENT к строке без ссылки "
        "(ссылаются друг на друга по кругу или на отсутствующие строки), их нельзя вставить после строк, на которые "
        "они ссылаются. Таблица не очищается и не копируется, её строки остаются.";
    const TRunPlan plan = Plan(Ticked({"TREE"}));
    EXPECT_FALSE(plan.AllCompatible());
    EXPECT_NE(PlanText(plan, "src", "dst").find(refusal), std::string::npos) << PlanText(plan, "src", "dst");
    Run(Ticked({"TREE"}));
    EXPECT_TRUE(host.Has(refusal)) << host.Joined();
    EXPECT_EQ(Rows(*check, "SELECT ID FROM TREE"), std::vector<std::string>{"10"});
}

}  // namespace
