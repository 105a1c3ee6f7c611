// Runs into a real embedded Firebird target whose foreign keys tie its
// tables together: parents are copied before children and emptied after
// them whatever the list says, the old rows go only with the new ones, a
// failure anywhere in the group leaves every table of it as it was, and
// what the group switched off is on again.

#include <gtest/gtest.h>

#include <algorithm>

#include "FirebirdFixture.h"
#include "transfer/Plan.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

const std::vector<std::string> kSchema = {
    "CREATE TABLE PARENT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE CHILD (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER, NOTE VARCHAR(20), "
    "CONSTRAINT FK_CHILD_PARENT FOREIGN KEY (PARENT_ID) REFERENCES PARENT (ID))",
    "CREATE INDEX IX_CHILD_NOTE ON CHILD (NOTE)",
    // Active during a copy it would rename the copied parents.
    "CREATE TRIGGER TR_PARENT FOR PARENT BEFORE INSERT AS BEGIN IF (NEW.ID < 5) THEN NEW.NAME = 'TRIGGERED'; END",
    "CREATE TABLE LOOSE (ID INTEGER NOT NULL PRIMARY KEY)",
};
// The target refuses a child whose note is 'bad'.
const std::vector<std::string> kTargetOnly = {"ALTER TABLE CHILD ADD CONSTRAINT CK_NOTE CHECK (NOTE <> 'bad')"};

const std::vector<std::string> kOldParents = {"7|old parent"};
const std::vector<std::string> kOldChildren = {"70|7|old child"};

class FirebirdForeignKeyTest : public FirebirdFixture {
protected:
    void SetUp() override {
        FirebirdFixture::SetUp();
        CreatePair(kSchema, {"ALTER TRIGGER TR_PARENT INACTIVE"}, kTargetOnly);
        test::ExecuteOnEmbeddedFb(Params("source.fdb"),
                                  {"INSERT INTO PARENT VALUES (1, 'p1')", "INSERT INTO PARENT VALUES (2, 'p2')",
                                   "INSERT INTO CHILD VALUES (10, 1, 'c10')", "INSERT INTO CHILD VALUES (11, 2, 'c11')",
                                   "INSERT INTO CHILD VALUES (12, 2, 'c12')", "INSERT INTO LOOSE VALUES (5)"});
        // The old child refers to the old parent: the parent's rows cannot
        // go before the child's.
        test::ExecuteOnEmbeddedFb(Params("target.fdb"), {"INSERT INTO PARENT VALUES (7, 'old parent')",
                                                         "INSERT INTO CHILD VALUES (70, 7, 'old child')"});
    }

    std::vector<std::string> Parents() { return Rows(*check, "SELECT ID, NAME FROM PARENT ORDER BY ID"); }
    std::vector<std::string> Children() { return Rows(*check, "SELECT ID, PARENT_ID, NOTE FROM CHILD ORDER BY ID"); }

    std::size_t LineAt(const std::string& line) const {
        const auto at = std::find(host.Lines.begin(), host.Lines.end(), line);
        EXPECT_NE(at, host.Lines.end()) << line << "\n" << host.Joined();
        return static_cast<std::size_t>(at - host.Lines.begin());
    }
    const TTableOutcome* OutcomeOf(const std::string& table) const {
        for (const TTableOutcome& o : host.Outcomes)
            if (o.Name == table) return &o;
        return nullptr;
    }
};

// Ticked child first, the target holding rows: the child is emptied before
// the parent and filled after it, under both transaction schemes.
TEST_F(FirebirdForeignKeyTest, ChildTickedFirstIsEmptiedFirstAndFilledLast) {
    OpenPair();
    for (const bool perBlock : {false, true}) {
        SCOPED_TRACE(perBlock ? "per block" : "per table");
        if (perBlock) {
            check->Execute("DELETE FROM CHILD");
            check->Execute("DELETE FROM PARENT");
            check->Execute("INSERT INTO PARENT VALUES (7, 'old parent')");
            check->Execute("INSERT INTO CHILD VALUES (70, 7, 'old child')");
            host.Reset();
            ReadMetadata();
        }
        std::string during;
        std::vector<TJournalEntry> journalDuring;
        host.OnBlock = [&] {
            if (!during.empty() || !host.Has("Выполняется удаление из PARENT")) return;
            during = TriggerInactive("TR_PARENT") + IndexInactive("IX_CHILD_NOTE");
            if (const auto d = ReadJournalFile(JournalFile(kTargetConfig))) journalDuring = d->Entries;
        };
        TTransferOptions o = Options({"CHILD", "LOOSE", "PARENT"});
        o.PerBlockTransaction = perBlock;
        o.OrderByForeignKeys = true;
        o.BlockRows = 1;
        Run(o);

        EXPECT_TRUE(host.Has("Порядок переноса по внешним ключам приёмника: LOOSE, PARENT, CHILD.")) << host.Joined();
        EXPECT_LT(LineAt("Выполняется удаление из CHILD"), LineAt("Выполняется удаление из PARENT"));
        EXPECT_LT(LineAt("Перенос данных из таблицы LOOSE прошел успешно."),
                  LineAt("Выполняется удаление из CHILD"));
        EXPECT_LT(LineAt("Перенос данных из таблицы PARENT прошел успешно."),
                  LineAt("Перенос данных из таблицы CHILD прошел успешно."));
        EXPECT_EQ(Parents(), (std::vector<std::string>{"1|p1", "2|p2"}));
        EXPECT_EQ(Children(), (std::vector<std::string>{"10|1|c10", "11|2|c11", "12|2|c12"}));
        ASSERT_EQ(host.Outcomes.size(), 3u);
        for (const auto& [table, rows] : std::vector<std::pair<std::string, int>>{{"PARENT", 2}, {"CHILD", 3}}) {
            const TTableOutcome* outcome = OutcomeOf(table);
            ASSERT_NE(outcome, nullptr) << table;
            EXPECT_EQ(outcome->Outcome, TTableOutcome::Result::Copied) << table;
            EXPECT_EQ(outcome->RowsCopied, rows) << table;
        }
        // Off for the whole group, recorded in the journal, on again after.
        EXPECT_EQ(during, "11");
        EXPECT_EQ(journalDuring, (std::vector<TJournalEntry>{{TJournalEntry::Kind::Trigger, "PARENT", "TR_PARENT", {}},
                                                             {TJournalEntry::Kind::Index, "CHILD", "IX_CHILD_NOTE", {}}}));
        EXPECT_EQ(TriggerInactive("TR_PARENT") + IndexInactive("IX_CHILD_NOTE"), "00");
        EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    }
}

// The child's copy fails on the target's check: the parent's new rows go
// back with it and both tables keep their old rows.
TEST_F(FirebirdForeignKeyTest, AFailedChildLeavesTheWholeGroupAsItWas) {
    test::ExecuteOnEmbeddedFb(Params("source.fdb"), {"INSERT INTO CHILD VALUES (13, 1, 'bad')"});
    OpenPair();
    TTransferOptions o = Options({"CHILD", "PARENT"});
    o.OrderByForeignKeys = true;
    Run(o);

    EXPECT_EQ(Parents(), kOldParents) << host.Joined();
    EXPECT_EQ(Children(), kOldChildren);
    EXPECT_TRUE(host.Has("Перенос таблицы PARENT отменён вместе со связанными таблицами (ошибка в таблице CHILD): "
                         "в таблице-приёмнике остались прежние записи."))
        << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы CHILD произведен с ошибками."));
    EXPECT_FALSE(host.Has("Перенос связанных таблиц PARENT, CHILD сохранён."));
    for (const char* table : {"PARENT", "CHILD"}) {
        const TTableOutcome* outcome = OutcomeOf(table);
        ASSERT_NE(outcome, nullptr) << table;
        EXPECT_EQ(outcome->Outcome, TTableOutcome::Result::Failed) << table;
        EXPECT_EQ(outcome->RowsCopied, 0) << table;
        EXPECT_FALSE(targetTables.Find(table)->Empty) << table;
    }
    EXPECT_EQ(TriggerInactive("TR_PARENT") + IndexInactive("IX_CHILD_NOTE"), "00");
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
}

// One script file for the group: each table's rows wait for the group's
// commit and reach the file in copy order, none lost to the next table's.
TEST_F(FirebirdForeignKeyTest, TheGroupsDataScriptHoldsEveryTablesRowsInCopyOrder) {
    OpenPair();
    TTransferOptions o = Options({"CHILD", "PARENT"});
    o.OrderByForeignKeys = true;
    o.WriteScripts = o.ScriptData = true;
    o.ScriptFilePerTable = false;
    o.ScriptFileName = "all";
    Run(o);

    const std::string text = test::ReadFile(dir.Path().string() + "/Scripts/all.sql");
    const std::size_t parent = text.find("INSERT INTO PARENT");
    const std::size_t child = text.find("INSERT INTO CHILD");
    ASSERT_NE(parent, std::string::npos) << text << host.Joined();
    ASSERT_NE(child, std::string::npos) << text;
    EXPECT_LT(parent, child);
    for (const auto& f : std::filesystem::directory_iterator(dir.Path() / "Scripts"))
        EXPECT_EQ(f.path().filename(), "all.sql");  // no pending rows left behind
}

// A cycle of keys is named with its constraints; its tables are copied in
// list order and emptied in the reverse of it.
TEST_F(FirebirdForeignKeyTest, ACycleIsNamedAndCopiedInListOrder) {
    const std::vector<std::string> cycle = {
        "ALTER TABLE PARENT ADD BEST_CHILD INTEGER",
        "ALTER TABLE PARENT ADD CONSTRAINT FK_PARENT_CHILD FOREIGN KEY (BEST_CHILD) REFERENCES CHILD (ID)"};
    test::ExecuteOnEmbeddedFb(Params("source.fdb"), {cycle[0]});
    test::ExecuteOnEmbeddedFb(Params("target.fdb"), cycle);
    OpenPair();
    TTransferOptions o = Options({});
    o.Tables = {{"PARENT", true}, {"CHILD", true}};
    o.OrderByForeignKeys = true;
    Run(o);

    EXPECT_TRUE(host.Has("Циклическая ссылка внешних ключей (FK_CHILD_PARENT, FK_PARENT_CHILD): таблицы PARENT, "
                         "CHILD переносятся в порядке списка"))
        << host.Joined();
    EXPECT_LT(LineAt("Перенос данных из таблицы PARENT прошел успешно."),
              LineAt("Перенос данных из таблицы CHILD прошел успешно."));
    EXPECT_EQ(Children(), (std::vector<std::string>{"10|1|c10", "11|2|c11", "12|2|c12"}));
}

}  // namespace

// The plan numbers the tables in the order the run takes them and says
// which tables go together and in what order their old rows go.
TEST_F(FirebirdForeignKeyTest, ThePlanShowsTheOrderAndTheGroup) {
    OpenPair();
    TTransferOptions o = Options({"CHILD", "LOOSE", "PARENT"});
    o.OrderByForeignKeys = true;
    const TRunPlan plan = BuildPlan(Context(), o);
    std::vector<std::string> order;
    for (const TPlanTable& t : plan.Tables) order.push_back(t.Name);
    EXPECT_EQ(order, (std::vector<std::string>{"LOOSE", "PARENT", "CHILD"}));
    EXPECT_EQ(plan.Groups, (std::vector<std::vector<std::string>>{{"PARENT", "CHILD"}}));
    EXPECT_TRUE(plan.ForeignKeysError.empty()) << plan.ForeignKeysError;
    const std::string text = PlanText(plan, "src", "dst");
    EXPECT_NE(text.find("Связаны внешними ключами: PARENT, CHILD. Переносятся одной транзакцией; старые строки "
                        "удаляются в порядке CHILD, PARENT"),
              std::string::npos)
        << text;
    // Nothing was changed by the plan.
    EXPECT_EQ(Parents(), kOldParents);
    EXPECT_EQ(Children(), kOldChildren);
}
