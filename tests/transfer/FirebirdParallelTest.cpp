// Runs that copy several tables at once between real embedded Firebird
// databases: the target ends as after a serial run, each table's lines stay
// together and the outcomes keep the list order, tables tied by a foreign
// key go as one group, a failing table takes back only its own rows, a stop
// ends every worker with everything switched on again, and an answer "to
// all" of the clear question stands for every worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "FirebirdFixture.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

const std::vector<std::string> kPlain = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};
constexpr int kRows = 1500;

std::vector<std::string> Schema() {
    std::vector<std::string> s;
    for (const std::string& t : kPlain) {
        s.push_back("CREATE TABLE " + t + " (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20))");
        s.push_back("CREATE INDEX IX_" + t + " ON " + t + " (NOTE)");
        s.push_back("CREATE GENERATOR GEN_" + t);
        s.push_back("CREATE TRIGGER TR_" + t + " FOR " + t + " BEFORE INSERT AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_" +
                    t + ", 1); END");
    }
    s.push_back("CREATE TABLE PARENT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    s.push_back("CREATE TABLE CHILD (ID INTEGER NOT NULL PRIMARY KEY, PARENT_ID INTEGER, NOTE VARCHAR(20), "
                "CONSTRAINT FK_CHILD_PARENT FOREIGN KEY (PARENT_ID) REFERENCES PARENT (ID))");
    s.push_back("CREATE INDEX IX_CHILD_NOTE ON CHILD (NOTE)");
    return s;
}

// The tables ticked, and the order a serial run copies them in: the list's
// (by name), the group of the key's parent and child at its first table's
// place in the order by keys, the parent first.
const std::vector<std::string> kList = {"ALPHA", "PARENT", "BRAVO", "CHILD", "CHARLIE", "DELTA"};
const std::vector<std::string> kCopyOrder = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "PARENT", "CHILD"};
// What the lines of one piece name: a table, or the group.
const std::vector<std::vector<std::string>> kPieces = {{"ALPHA"}, {"PARENT", "CHILD"}, {"BRAVO"}, {"CHARLIE"}, {"DELTA"}};

class FirebirdParallelTest : public FirebirdFixture {
protected:
    void SetUp() override {
        FirebirdFixture::SetUp();
        // BRAVO of the target refuses a note 'bad'.
        CreatePair(Schema(), {}, {"ALTER TABLE BRAVO ADD CONSTRAINT CK_BRAVO CHECK (NOTE <> 'bad')"});
        std::vector<std::string> fill;
        for (const std::string& t : kPlain) {
            fill.push_back("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(kRows) +
                           ") DO BEGIN INSERT INTO " + t + " VALUES (:I, '" + t + "' || :I); I = I + 1; END END");
            fill.push_back("SET GENERATOR GEN_" + t + " TO " + std::to_string(kRows));
        }
        fill.push_back("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 300) DO BEGIN "
                       "INSERT INTO PARENT VALUES (:I, 'p' || :I); INSERT INTO CHILD VALUES (:I, :I, 'c' || :I); "
                       "I = I + 1; END END");
        test::ExecuteOnEmbeddedFb(Params("source.fdb"), fill);
        test::ExecuteOnEmbeddedFb(Params("target.fdb"), OldRows());
    }

    // One old row in every target table (the child's refers to the old parent).
    static std::vector<std::string> OldRows() {
        std::vector<std::string> rows;
        for (const std::string& t : kPlain) rows.push_back("INSERT INTO " + t + " VALUES (900000, 'old')");
        rows.push_back("INSERT INTO PARENT VALUES (900000, 'old')");
        rows.push_back("INSERT INTO CHILD VALUES (900000, 900000, 'old')");
        return rows;
    }
    // The target back to its old rows, as the next run's data module reads it.
    void ResetTarget() {
        check->Execute("DELETE FROM CHILD");
        for (const char* t : {"PARENT", "ALPHA", "BRAVO", "CHARLIE", "DELTA"}) check->Execute(std::string("DELETE FROM ") + t);
        for (const std::string& sql : OldRows()) check->Execute(sql);
        host.Reset();
        ReadMetadata();
    }

    TTransferOptions ListOptions(int parallel) const {
        TTransferOptions o = Options(kList);
        o.OrderByForeignKeys = true;
        o.BlockRows = 200;
        o.ParallelTables = parallel;
        return o;
    }

    // Every row of every table, the generators and whether anything is
    // still switched off.
    std::vector<std::string> TargetState() {
        std::vector<std::string> state;
        for (const std::string& t : kList) {
            for (const std::string& r : Rows(*check, "SELECT * FROM " + t + " ORDER BY ID")) state.push_back(t + ":" + r);
        }
        for (const std::string& t : kPlain) {
            state.push_back("GEN_" + t + "=" + Value(*check, "SELECT GEN_ID(GEN_" + t + ", 0) FROM RDB$DATABASE"));
            state.push_back("TR_" + t + " off=" + TriggerInactive("TR_" + t));
            state.push_back("IX_" + t + " off=" + IndexInactive("IX_" + t));
        }
        state.push_back("IX_CHILD_NOTE off=" + IndexInactive("IX_CHILD_NOTE"));
        return state;
    }
    // Attachments to the target besides the one asking (a fresh one: the
    // monitoring tables are a snapshot per transaction).
    std::int64_t Attachments() {
        db::Connection c("parallel_test_monitor");
        c.SetParams(Params("target.fdb"));
        c.Open();
        return std::stoll(Value(c, "SELECT count(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
    }

    std::vector<std::string> OutcomeNames() const {
        std::vector<std::string> names;
        for (const TTableOutcome& o : host.Outcomes) names.push_back(o.Name);
        return names;
    }
    const TTableOutcome* OutcomeOf(const std::string& table) const {
        for (const TTableOutcome& o : host.Outcomes)
            if (o.Name == table) return &o;
        return nullptr;
    }

    // No line of another piece falls between the first and the last line
    // naming a piece (the run's line of the order by keys names them all).
    // `all`: every piece has lines (a stopped run leaves pieces unbegun).
    void ExpectPiecesTogether(bool all = true) const {
        const std::string orderLine = "Порядок переноса по внешним ключам приёмника:";
        const auto names = [](const std::string& line, const std::vector<std::string>& piece) {
            return std::any_of(piece.begin(), piece.end(),
                               [&](const std::string& t) { return line.find(t) != std::string::npos; });
        };
        for (const std::vector<std::string>& piece : kPieces) {
            std::size_t first = host.Lines.size(), last = 0;
            for (std::size_t i = 0; i < host.Lines.size(); ++i) {
                if (host.Lines[i].rfind(orderLine, 0) == 0 || !names(host.Lines[i], piece)) continue;
                first = std::min(first, i);
                last = i;
            }
            if (first == host.Lines.size()) {
                EXPECT_FALSE(all) << piece.front() << " has no line\n" << host.Joined();
                continue;
            }
            for (std::size_t i = first; i <= last; ++i) {
                for (const std::vector<std::string>& other : kPieces) {
                    if (other == piece) continue;
                    EXPECT_FALSE(names(host.Lines[i], other))
                        << piece.front() << " interrupted by: " << host.Lines[i] << "\n" << host.Joined();
                }
            }
        }
    }
    // What a stop or a failure must leave: everything on, nothing journalled.
    void ExpectSwitchedOnAndNoJournal() {
        for (const std::string& t : kPlain) {
            EXPECT_EQ(TriggerInactive("TR_" + t), "0") << t;
            EXPECT_EQ(IndexInactive("IX_" + t), "0") << t;
        }
        EXPECT_EQ(IndexInactive("IX_CHILD_NOTE"), "0");
        EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
    }
};

}  // namespace

TEST_F(FirebirdParallelTest, EndsAsASerialRunWithEachTablesLinesTogether) {
    OpenPair();
    std::int64_t serialAttachments = -1;
    host.OnBlock = [&] {
        if (serialAttachments < 0) serialAttachments = Attachments();
    };
    Run(ListOptions(1));
    const std::vector<std::string> serial = TargetState();
    const std::vector<std::string> serialOrder = OutcomeNames();
    ASSERT_EQ(serialOrder, kCopyOrder) << host.Joined();

    ResetTarget();
    std::int64_t parallelAttachments = -1;
    host.OnBlock = [&] {
        if (parallelAttachments < 0) parallelAttachments = Attachments();
    };
    Run(ListOptions(3));

    EXPECT_EQ(TargetState(), serial);
    EXPECT_EQ(OutcomeNames(), serialOrder);
    for (const TTableOutcome& o : host.Outcomes) EXPECT_EQ(o.Outcome, TTableOutcome::Result::Copied) << o.Name;
    EXPECT_TRUE(host.Has("Таблицы переносятся параллельно: до 3 одновременно, у каждой свои подключения к источнику и "
                         "приёмнику."))
        << host.Joined();
    // Two workers on attachments of their own besides the run's.
    EXPECT_EQ(parallelAttachments, serialAttachments + 2);
    ExpectPiecesTogether();
    // The group: one piece, the parent's rows first.
    const auto at = [&](const std::string& line) {
        return std::find(host.Lines.begin(), host.Lines.end(), line) - host.Lines.begin();
    };
    EXPECT_LT(at("Перенос данных из таблицы PARENT прошел успешно."), at("Перенос данных из таблицы CHILD прошел успешно."));
    ExpectSwitchedOnAndNoJournal();
}

TEST_F(FirebirdParallelTest, AFailingTableTakesBackOnlyItsOwnRows) {
    test::ExecuteOnEmbeddedFb(Params("source.fdb"), {"UPDATE BRAVO SET NOTE = 'bad' WHERE ID = 1000"});
    OpenPair();
    Run(ListOptions(3));

    ASSERT_EQ(OutcomeNames(), kCopyOrder) << host.Joined();
    EXPECT_EQ(OutcomeOf("BRAVO")->Outcome, TTableOutcome::Result::Failed);
    EXPECT_EQ(OutcomeOf("BRAVO")->RowsCopied, 0);
    EXPECT_EQ(Rows(*check, "SELECT ID, NOTE FROM BRAVO"), (std::vector<std::string>{"900000|old"}));
    for (const std::string t : {"ALPHA", "CHARLIE", "DELTA"}) {
        EXPECT_EQ(OutcomeOf(t)->Outcome, TTableOutcome::Result::Copied) << t;
        EXPECT_EQ(Count(*check, t), kRows) << t;
    }
    EXPECT_EQ(Count(*check, "CHILD"), 300);
    ExpectPiecesTogether();
    ExpectSwitchedOnAndNoJournal();
}

TEST_F(FirebirdParallelTest, AStopEndsEveryWorkerAndSwitchesEverythingOn) {
    OpenPair();
    // Stopped once two tables are under way; the host's calls come one at a
    // time, so its progress is read here as it stands.
    std::set<std::string> underWay;
    host.OnBlock = [&] {
        if (!underWay.empty()) return;
        std::map<std::string, std::int64_t> rows, totals;
        for (const auto& [table, done, total] : host.RowsSeen) {
            rows[table] = std::max(rows[table], done);
            totals[table] = total;
        }
        if (rows.size() < 2) return;
        for (const auto& [table, done] : rows)
            if (done < totals[table]) underWay.insert(table);
        run->RequestStop();
    };
    TTransferOptions o = ListOptions(3);
    o.BlockRows = 50;
    Run(o);
    ASSERT_FALSE(underWay.empty());
    for (const std::string& table : underWay) {
        ASSERT_NE(OutcomeOf(table), nullptr) << table;
        EXPECT_EQ(OutcomeOf(table)->Outcome, TTableOutcome::Result::Stopped) << table << "\n" << host.Joined();
    }

    // Tables that were under way stop as a serial run's table does; tables
    // after them are not begun.
    ASSERT_FALSE(host.Outcomes.empty());
    int stopped = 0;
    std::size_t listed = 0;
    for (const TTableOutcome& out : host.Outcomes) {
        const auto place = std::find(kCopyOrder.begin() + static_cast<std::ptrdiff_t>(listed), kCopyOrder.end(), out.Name);
        ASSERT_NE(place, kCopyOrder.end()) << "out of list order: " << out.Name << "\n" << host.Joined();
        listed = static_cast<std::size_t>(place - kCopyOrder.begin()) + 1;
        if (out.Outcome == TTableOutcome::Result::Stopped) {
            ++stopped;
            EXPECT_EQ(out.RowsCopied, 0) << out.Name;
            EXPECT_EQ(Value(*check, "SELECT max(ID) FROM " + out.Name), "900000") << out.Name;
            EXPECT_EQ(Count(*check, out.Name), 1) << out.Name;
        } else {
            EXPECT_EQ(out.Outcome, TTableOutcome::Result::Copied) << out.Name << "\n" << host.Joined();
        }
    }
    EXPECT_GE(stopped, static_cast<int>(underWay.size())) << host.Joined();
    EXPECT_LT(host.Outcomes.size(), kList.size());
    EXPECT_EQ(std::count(host.Lines.begin(), host.Lines.end(), "Перенос прерван пользователем."), 1) << host.Joined();
    EXPECT_EQ(host.Restores, 1);
    ExpectPiecesTogether(false);
    ExpectSwitchedOnAndNoJournal();
}

TEST_F(FirebirdParallelTest, AnAnswerToAllIsAskedOnceForEveryWorker) {
    const struct {
        ClearReply Answer;
        TTableOutcome::Result Result;
        std::int64_t AlphaRows;
    } cases[] = {{ClearReply::YesToAll, TTableOutcome::Result::Copied, kRows},
                 {ClearReply::NoToAll, TTableOutcome::Result::KeptNotEmpty, 1}};
    OpenPair();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Answer));
        ResetTarget();
        host.ClearAnswers = {c.Answer};
        TTransferOptions o = ListOptions(3);
        o.AskBeforeClear = true;
        Run(o);
        EXPECT_EQ(host.ClearQuestions, 1) << host.Joined();
        ASSERT_EQ(OutcomeNames(), kCopyOrder) << host.Joined();
        for (const TTableOutcome& out : host.Outcomes) EXPECT_EQ(out.Outcome, c.Result) << out.Name;
        EXPECT_EQ(Count(*check, "ALPHA"), c.AlphaRows);
        ExpectSwitchedOnAndNoJournal();
    }
}
