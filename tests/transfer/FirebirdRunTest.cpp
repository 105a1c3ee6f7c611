// Whole runs between real embedded Firebird databases: what lands in the
// target, the lines of the run in order, triggers and indexes off during the
// copy and on after it, generators carried over, the clear question's
// answers, rollback per table and per block, the stop button, and the
// tables that are refused or passed over.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "FirebirdFixture.h"
#include "db/DbError.h"
#include "db/ValueConvert.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using trovix::test::FirebirdFixture;

namespace {

const std::vector<std::string> kSchema = {
    "CREATE TABLE CARDS (ID INTEGER NOT NULL, NAME VARCHAR(60), KIND SMALLINT, AT_TIME TIMESTAMP, "
    "AMOUNT DOUBLE PRECISION, BIG BIGINT, PRICE NUMERIC(15,4), NOTE BLOB SUB_TYPE TEXT, PIC BLOB SUB_TYPE BINARY, "
    "CONSTRAINT PK_CARDS PRIMARY KEY (ID))",
    "CREATE INDEX IX_CARDS_NAME ON CARDS (NAME)",
    "CREATE GENERATOR GEN_CARDS",
    // Active during a copy it would renumber the rows and rename them.
    "CREATE TRIGGER TR_CARDS FOR CARDS BEFORE INSERT AS BEGIN NEW.ID = GEN_ID(GEN_CARDS, 1); "
    "NEW.NAME = 'TRIGGERED'; END",
    "CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE T3 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
    "CREATE TABLE EMPTYSRC (ID INTEGER)",
};
const std::vector<std::string> kSourceOnly = {
    "CREATE TABLE MISSING (ID INTEGER)",
    "CREATE TABLE DIFF (ID INTEGER, EXTRA INTEGER)",
    "SET GENERATOR GEN_CARDS TO 5000000123",
    "ALTER TRIGGER TR_CARDS INACTIVE",  // the source's rows are written as they are
};
const std::vector<std::string> kTargetOnly = {
    "CREATE TABLE DIFF (ID INTEGER)",
    "ALTER TABLE CARDS ADD CONSTRAINT CK_KIND CHECK (KIND <> 999)",
};

class FirebirdRunTest : public FirebirdFixture {
protected:
    void SetUp() override {
        FirebirdFixture::SetUp();
        CreatePair(kSchema, kSourceOnly, kTargetOnly);
        db::Connection s("transfer_test_fill");
        s.SetParams(Params("source.fdb"));
        s.Open();
        s.Execute("INSERT INTO MISSING VALUES (1)");
        s.Execute("INSERT INTO DIFF VALUES (1, 2)");
        for (const char* t : {"T2", "T3"})
            for (int i = 1; i <= 3; ++i)
                s.Execute(std::string("INSERT INTO ") + t + " VALUES (" + std::to_string(i) + ", 'src " +
                          std::to_string(i) + "')");
    }

    // Rows of CARDS in the source: many types, nulls, a date before
    // 1899-12-30, 64-bit values, a blob above the inline limit. A row with
    // KIND 999 breaks the target's CHECK constraint.
    void FillCards(int rows, int badRow = -1) {
        db::Connection s("transfer_test_cards");
        s.SetParams(Params("source.fdb"));
        s.Open();
        db::ParamList p;
        for (const char* n : {"ID", "NAME", "KIND", "AT_TIME", "AMOUNT", "BIG", "PRICE", "NOTE", "PIC"}) p.Add(n);
        auto& id = p.At(0).Own();
        auto& name = p.At(1).Own();
        auto& kind = p.At(2).Own();
        auto& at = p.At(3).Own();
        auto& amount = p.At(4).Own();
        auto& big = p.At(5).Own();
        auto& price = p.At(6).Own();
        auto& note = p.At(7).Own();
        auto& pic = p.At(8).Own();
        id.Reset(Storage::Int64);
        name.Reset(Storage::Text);
        kind.Reset(Storage::Int64);
        at.Reset(Storage::DateTime);
        amount.Reset(Storage::Double);
        big.Reset(Storage::Int64);
        price.Reset(Storage::Text);
        note.Reset(Storage::Text);
        pic.Reset(Storage::Bytes);
        p.At(6).SetType(ftBCD);
        unsigned x = 7;
        for (int r = 0; r < rows; ++r) {
            id.AppendInt(r + 1);
            name.AppendBytes("Имя " + std::to_string(r));
            kind.AppendInt(r == badRow ? 999 : r % 300);
            if (r == 5)
                at.AppendNull();
            else if (r == 0)
                at.AppendInt(db::ToTicks({1850, 6, 1, 10, 0, 0, 0}));
            else
                at.AppendInt(db::ToTicks({2021, 3, 1, 8, 0, 0, 0}) + r * 60 * db::kTicksPerSecond);
            amount.AppendDouble(r * 1.25);
            if (r == 3)
                big.AppendNull();
            else
                big.AppendInt(5000000000LL + r);
            price.AppendBytes(db::FormatScaled(r * 10001LL, 4));
            if (r % 7 == 0)
                note.AppendNull();
            else
                note.AppendBytes(std::string(static_cast<std::size_t>(r % 5 + 1) * 3, 'z') + " заметка");
            if (r % 10 == 9) {
                pic.AppendNull();
            } else {
                std::string bytes(r == 1 ? 20000 : 100 + r % 300, '\0');
                for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
                pic.AppendBytes(bytes);
            }
        }
        s.StartTransaction();
        s.Execute("INSERT INTO CARDS (ID, NAME, KIND, AT_TIME, AMOUNT, BIG, PRICE, NOTE, PIC) VALUES "
                  "(:ID, :NAME, :KIND, :AT_TIME, :AMOUNT, :BIG, :PRICE, :NOTE, :PIC)",
                  p);
        s.Commit();
    }

    std::vector<std::string> CardRows(db::Connection& c) const { return Rows(c, "SELECT * FROM CARDS ORDER BY ID"); }
};

}  // namespace

TEST_F(FirebirdRunTest, CopiesWithTriggersAndIndexesOffAndGeneratorsCarriedOver) {
    FillCards(250);
    OpenPair();
    TTransferOptions o = Options({"CARDS", "DIFF", "EMPTYSRC", "MISSING"});
    o.BlockRows = 100;
    o.ReadAheadRows = 30;
    std::vector<std::string> during;
    host.OnBlock = [&] { during.push_back(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME") + IndexInactive("PK_CARDS")); };
    Run(o);

    const std::vector<std::string> expected = {
        "Выполняется отключение триггера: TR_CARDS",
        "Выполняется отключение индекса: IX_CARDS_NAME",
        "Выполняется удаление из CARDS",
        "Начало копирования данных...",
        "Проверка: в таблице-приёмнике 250 записей, как и перенесено.",
        "Перенесено 250 записей.",
        "Выполняется включение триггера: TR_CARDS",
        "Выполняется включение индекса: IX_CARDS_NAME",
        "Выполняется обновление генератора GEN_CARDS значение = 5000000123",
        "Перенос данных из таблицы CARDS прошел успешно.",
        "",
        "Не могу перенести таблицу DIFF: источник отличается от приёмника.",
        "",
        "В таблице EMPTYSRC нет записей - нечего переносить.",
        "",
        "",
    };
    EXPECT_EQ(host.Lines, expected) << host.Joined();
    // Off during the copy (the key index stays on), on after it.
    EXPECT_EQ(during, (std::vector<std::string>{"110", "110", "110"}));
    EXPECT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "00");
    // Every value arrives as it was: 64-bit integers, a date of 1850, bytes.
    const std::vector<std::string> copied = CardRows(dm->DBTarget);
    EXPECT_EQ(copied, CardRows(dm->DBSource));
    ASSERT_EQ(copied.size(), 250u);
    EXPECT_EQ(copied[0].substr(0, 38), "1|Имя 0|0|1850-06-01 10:00:00|0|500");
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"), "5000000123");
    EXPECT_EQ(Value(*check, "SELECT count(*) FROM CARDS WHERE NAME = 'TRIGGERED'"), "0");

    ASSERT_EQ(host.Reports.size(), 1u);
    EXPECT_EQ(host.Reports[0][0], "[Таблица 'CARDS']");
    ASSERT_EQ(host.Outcomes.size(), 4u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied);
    EXPECT_EQ(host.Outcomes[0].SourceRows, 250);
    EXPECT_EQ(host.Outcomes[0].RowsCopied, 250);
    EXPECT_EQ(host.Outcomes[0].Check, "rows ok");
    EXPECT_EQ(host.Outcomes[1].Outcome, TTableOutcome::Result::Incompatible);
    EXPECT_EQ(host.Outcomes[2].Outcome, TTableOutcome::Result::SourceEmpty);
    EXPECT_EQ(host.Outcomes[3].Outcome, TTableOutcome::Result::NotInTarget);
    EXPECT_EQ(Count(*check, "DIFF"), 0);
    EXPECT_FALSE(host.WindowDisabled);
    EXPECT_EQ(host.Restores, 1);
    EXPECT_EQ(host.PreviewSuspended, 1);
    EXPECT_EQ(host.PreviewResumed, 1);
    EXPECT_EQ(host.Progress().StatusText(), "Копирование данных");

    // Without the worker thread: the same lines in the same order.
    const std::vector<std::string> threaded = host.Lines;
    host.Lines.clear();
    o.RunOnWorkerThread = false;
    Run(o);
    EXPECT_EQ(host.Lines, threaded);
    EXPECT_EQ(CardRows(dm->DBTarget), CardRows(dm->DBSource));
}

// Fast load: forced writes are off while the rows are copied and on again
// after the run, which leaves nothing in the journal; a target whose forced
// writes were off before the run keeps them off.
TEST_F(FirebirdRunTest, FastLoadSwitchesForcedWritesOffForTheRunOnly) {
    FillCards(250);
    OpenPair();
    const auto forcedWrites = [this] { return Value(*check, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"); };
    ASSERT_EQ(forcedWrites(), "1");
    TTransferOptions o = Options({"CARDS"});
    o.BlockRows = 100;
    o.FastLoad = true;
    std::vector<std::string> during;
    host.OnBlock = [&] { during.push_back(forcedWrites()); };
    Run(o);
    EXPECT_EQ(during, (std::vector<std::string>{"0", "0", "0"})) << host.Joined();
    EXPECT_EQ(forcedWrites(), "1");
    EXPECT_EQ(CardRows(dm->DBTarget), CardRows(dm->DBSource));
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied) << host.Joined();
    ASSERT_GE(host.Lines.size(), 2u);
    EXPECT_EQ(host.Lines.front(), "Быстрая загрузка: отключается принудительная запись на диск базы приёмника.");
    EXPECT_TRUE(host.Has("Включается принудительная запись на диск базы приёмника.")) << host.Joined();
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));

    dm->DBTarget.SetForcedWrites(false);
    ASSERT_EQ(forcedWrites(), "0");
    host.Lines.clear();
    during.clear();
    Run(o);
    EXPECT_EQ(forcedWrites(), "0");
    EXPECT_EQ(during, (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_TRUE(host.Has("Быстрая загрузка: принудительная запись на диск в базе приёмника уже отключена и после "
                         "переноса останется отключённой."))
        << host.Joined();
    EXPECT_FALSE(host.Has("Включается принудительная запись на диск базы приёмника.")) << host.Joined();
    EXPECT_EQ(CardRows(dm->DBTarget), CardRows(dm->DBSource));
}

// A journal that names forced writes (left by a killed fast load) switches
// them on when the target is opened.
TEST_F(FirebirdRunTest, TheJournalOfAKilledFastLoadSwitchesForcedWritesOn) {
    OpenPair();
    dm->DBTarget.SetForcedWrites(false);
    const std::string journal = JournalFile(kTargetConfig);
    WriteJournalFile(journal, {kTargetConfig, DatabaseText(dm->DBTarget.Params()), kDbKindFirebird,
                               {{TJournalEntry::Kind::ForcedWrites, {}, {}, {}}}});
    EXPECT_EQ(RestoreSwitchJournal(dm->DBTarget, kDbKindFirebird, kTargetConfig, JournalReportTo(host)),
              TRestoreResult::Restored)
        << host.Joined();
    EXPECT_TRUE(host.Has("Включается принудительная запись на диск базы приёмника.")) << host.Joined();
    EXPECT_EQ(Value(*check, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), "1");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(FirebirdRunTest, ClearQuestionAnswers) {
    FillCards(5);
    using R = ClearReply;
    const struct {
        const char* Name;
        bool ClearCBox;
        std::vector<R> Answers;
        bool EmptyT3;       // T3 of the target holds no row before the run
        int Questions;
        std::vector<bool> Copied;  // CARDS, T2, T3: copied (else the target's row stays)
        bool Stopped;
    } cases[] = {
        {"Yes, No, Yes", true, {R::Yes, R::No, R::Yes}, false, 3, {true, false, true}, false},
        {"No to All", true, {R::NoToAll}, false, 1, {false, false, false}, false},
        {"Yes to All", true, {R::YesToAll}, false, 1, {true, true, true}, false},
        {"Cancel", true, {R::Yes, R::Cancel}, false, 2, {true, false, false}, true},
        {"no question", false, {}, false, 0, {true, true, true}, false},
        {"an empty target is never asked", true, {R::NoToAll}, true, 1, {false, false, true}, false},
        {"the question fails", true, {}, false, 1, {false, false, false}, true},
    };
    db::Connection t("transfer_test_target");
    t.SetParams(Params("target.fdb"));
    t.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        t.Execute("ALTER TRIGGER TR_CARDS INACTIVE");
        for (const char* table : {"CARDS", "T2", "T3"}) {
            t.Execute(std::string("DELETE FROM ") + table);
            if (!(c.EmptyT3 && std::string(table) == "T3"))
                t.Execute(std::string("INSERT INTO ") + table + " (ID, NAME) VALUES (100, 'kept')");
        }
        t.Execute("ALTER TRIGGER TR_CARDS ACTIVE");
        OpenPair();
        host.Reset();
        host.ClearAnswers.assign(c.Answers.begin(), c.Answers.end());
        TTransferOptions o = Options({"CARDS", "T2", "T3"});
        o.AskBeforeClear = c.ClearCBox;
        Run(o);
        EXPECT_EQ(host.ClearQuestions, c.Questions) << host.Joined();
        if (c.Questions) {
            EXPECT_EQ(host.LastQuestion, "В таблице БД-приемника имеются записи! Удалить?\r\n");
        }
        const char* tables[] = {"CARDS", "T2", "T3"};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t sourceRows = Count(dm->DBSource, tables[i]);
            if (c.Copied[i])
                EXPECT_EQ(Count(t, tables[i]), sourceRows) << tables[i];
            else
                EXPECT_EQ(Rows(t, std::string("SELECT ID FROM ") + tables[i]),
                          (std::vector<std::string>{"100"})) << tables[i];
        }
        if (c.Stopped) {
            EXPECT_EQ(host.Lines.back(), "Перенос прерван пользователем.") << host.Joined();
            EXPECT_FALSE(host.Has("Выполняется удаление из T3"));
        } else {
            EXPECT_EQ(host.Lines.back(), "");
            EXPECT_FALSE(host.Has("Перенос прерван пользователем."));
        }
        std::size_t kept = 0;
        for (const std::string& l : host.Lines) kept += l == "Таблица не пуста. Пропускаем её." ? 1 : 0;
        std::size_t expectKept = 0;
        for (int i = 0; i < (c.Stopped ? 0 : 3); ++i) expectKept += c.Copied[i] ? 0 : 1;
        if (!c.Stopped) {
            EXPECT_EQ(kept, expectKept) << host.Joined();
        }
    }
    EXPECT_TRUE(host.Has("Ошибка:  On create ask form:  no scripted answer")) << host.Joined();
}

TEST_F(FirebirdRunTest, AFailingRowRollsBackTheTableOrOnlyItsBlock) {
    FillCards(250, 249);
    for (const bool perTable : {true, false}) {
        SCOPED_TRACE(perTable ? "per table" : "per block");
        OpenPair();
        host.Reset();
        TTransferOptions o = Options({"CARDS", "T2"});
        o.PerBlockTransaction = !perTable;
        o.BlockRows = 100;
        o.ReadAheadRows = 40;
        Run(o);
        const std::int64_t landed = perTable ? 0 : 200;
        EXPECT_EQ(Count(*check, "CARDS"), landed);
        std::string reported;
        for (const std::string& l : host.Lines)
            if (l.rfind("Ошибка:  Inserting data to CARDS(200):  ", 0) == 0) reported = l;
        EXPECT_FALSE(reported.empty()) << host.Joined();
        // The server's message goes on with the row it refused: its number
        // in the table and its values.
        EXPECT_TRUE(reported.ends_with("\nrow 249: ID=250, NAME='Имя 249', KIND=999, AT_TIME='2021-03-01 12:09:00', "
                                       "AMOUNT=311.25, BIG=5000000249, PRICE='249.0249', "
                                       "NOTE='zzzzzzzzzzzzzzz заметка', PIC=NULL"))
            << reported;
        EXPECT_TRUE(host.Has("Перенесено " + std::to_string(landed) + " записей.")) << host.Joined();
        EXPECT_TRUE(host.Has("Перенос данных из таблицы CARDS произведен с ошибками."));
        EXPECT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "00");
        // The run goes on with the next table.
        EXPECT_TRUE(host.Has("Перенос данных из таблицы T2 прошел успешно."));
        EXPECT_EQ(Count(*check, "T2"), 3);
        ASSERT_FALSE(host.Outcomes.empty());
        EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed);
        EXPECT_EQ(host.Outcomes[0].RowsCopied, landed);
    }
}

TEST_F(FirebirdRunTest, StopDuringACopy) {
    FillCards(250);
    for (const bool perTable : {true, false}) {
        SCOPED_TRACE(perTable ? "per table" : "per block");
        OpenPair();
        host.Reset();
        host.OnBlock = [&] {
            if (run) run->RequestStop();
        };
        TTransferOptions o = Options({"CARDS", "T2"});
        o.PerBlockTransaction = !perTable;
        o.BlockRows = 100;
        Run(o);
        // The request is seen before the next block: per block, the first stays.
        const std::int64_t landed = perTable ? 0 : 100;
        EXPECT_EQ(Count(*check, "CARDS"), landed);
        // The generator follows rows that stayed: none stay of a table
        // rolled back.
        std::vector<std::string> expected = {"Перенесено " + std::to_string(landed) + " записей.",
                                             "Выполняется включение триггера: TR_CARDS",
                                             "Выполняется включение индекса: IX_CARDS_NAME"};
        if (!perTable) expected.push_back("Выполняется обновление генератора GEN_CARDS значение = 5000000123");
        for (const char* l : {"Перенос данных из таблицы CARDS произведен с ошибками.", "", "Перенос прерван пользователем."})
            expected.push_back(l);
        ASSERT_GE(host.Lines.size(), expected.size());
        const std::vector<std::string> tail(host.Lines.end() - static_cast<std::ptrdiff_t>(expected.size()),
                                            host.Lines.end());
        EXPECT_EQ(tail, expected) << host.Joined();
        EXPECT_TRUE(host.Has("Ошибка:  Перенос данных отменён пользователем"));
        EXPECT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "00");
        // T2 is not reached: the run ends before the next table.
        EXPECT_FALSE(host.Has("Выполняется удаление из T2"));
        EXPECT_EQ(host.Outcomes.size(), 1u);
        EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Stopped);
        EXPECT_EQ(host.Outcomes[0].RowsCopied, landed);
    }
}

// Per block a stop between blocks takes effect before the next block: when
// the committed blocks held the source's last rows, nothing was left to stop
// and the table is copied; the run ends before the next table.
TEST_F(FirebirdRunTest, AStopAfterTheLastBlockLeavesTheTableCopied) {
    FillCards(200);
    OpenPair();
    host.OnBlock = [&] {
        if (run && host.Blocks == 2) run->RequestStop();
    };
    TTransferOptions o = Options({"CARDS", "T2"});
    o.PerBlockTransaction = true;
    o.BlockRows = 100;
    Run(o);
    EXPECT_EQ(Count(*check, "CARDS"), 200);
    ASSERT_EQ(host.Outcomes.size(), 1u);
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Copied);
    EXPECT_TRUE(OutcomeSucceeded(host.Outcomes[0].Outcome));
    EXPECT_EQ(host.Outcomes[0].RowsCopied, 200);
    EXPECT_TRUE(host.Has("Перенесено 200 записей.")) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы CARDS прошел успешно.")) << host.Joined();
    EXPECT_FALSE(host.Has("Ошибка:  Перенос данных отменён пользователем")) << host.Joined();
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"), "5000000123");
    EXPECT_TRUE(host.Has("Перенос прерван пользователем.")) << host.Joined();
    EXPECT_FALSE(host.Has("Выполняется удаление из T2")) << host.Joined();
}

// What was off before the run stays off; what the run switched off is on
// again, and meanwhile the target's journal names it.
TEST_F(FirebirdRunTest, ObjectsInactiveBeforeTheRunStayInactive) {
    test::ExecuteOnEmbeddedFb(Params("target.fdb"),
                              {"CREATE TRIGGER TR_OFF FOR CARDS INACTIVE BEFORE INSERT AS BEGIN NEW.KIND = -1; END",
                               "CREATE INDEX IX_OFF ON CARDS (KIND)", "ALTER INDEX IX_OFF INACTIVE"});
    FillCards(250);
    OpenPair();
    const std::string journal = JournalFile(kTargetConfig);
    std::vector<std::vector<TJournalEntry>> during;
    host.OnBlock = [&] {
        const std::optional<TJournalData> d = ReadJournalFile(journal);
        during.push_back(d ? d->Entries : std::vector<TJournalEntry>{});
    };
    TTransferOptions o = Options({"CARDS"});
    o.BlockRows = 100;
    Run(o);

    EXPECT_TRUE(host.Has("Перенос данных из таблицы CARDS прошел успешно.")) << host.Joined();
    for (const std::string& l : host.Lines) EXPECT_EQ(l.find("_OFF"), std::string::npos) << l;
    EXPECT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "00");
    EXPECT_EQ(TriggerInactive("TR_OFF") + IndexInactive("IX_OFF"), "11");
    EXPECT_EQ(CardRows(dm->DBTarget), CardRows(dm->DBSource));
    const std::vector<TJournalEntry> off = {{TJournalEntry::Kind::Trigger, "CARDS", "TR_CARDS", {}},
                                            {TJournalEntry::Kind::Index, "CARDS", "IX_CARDS_NAME", {}}};
    EXPECT_EQ(during, (std::vector<std::vector<TJournalEntry>>(3, off)));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(journal + ".lock"));
}

// A journal left by a killed run: the objects it names are switched on when
// the target is opened; one that cannot be stays in the journal.
TEST_F(FirebirdRunTest, TheJournalOfAKilledRunIsRestored) {
    OpenPair();
    check->Execute("ALTER TRIGGER TR_CARDS INACTIVE");
    check->Execute("ALTER INDEX IX_CARDS_NAME INACTIVE");
    ASSERT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "11");
    const std::string journal = JournalFile(kTargetConfig);
    const std::string database = DatabaseText(dm->DBTarget.Params());
    const TJournalEntry gone{TJournalEntry::Kind::Trigger, "CARDS", "TR_GONE", {}};
    WriteJournalFile(journal, {kTargetConfig, database, kDbKindFirebird,
                               {{TJournalEntry::Kind::Trigger, "CARDS", "TR_CARDS", {}}, gone,
                                {TJournalEntry::Kind::Index, "CARDS", "IX_CARDS_NAME", {}}}});

    EXPECT_EQ(RestoreSwitchJournal(dm->DBTarget, kDbKindFirebird, kTargetConfig, JournalReportTo(host)),
              TRestoreResult::Left);
    EXPECT_EQ(TriggerInactive("TR_CARDS") + IndexInactive("IX_CARDS_NAME"), "00");
    ASSERT_EQ(host.Lines.size(), 6u) << host.Joined();
    EXPECT_EQ(host.Lines[0], "Найден журнал прерванного переноса для target (база " + database +
                                 "): восстанавливается состояние триггеров и индексов.");
    EXPECT_EQ(host.Lines[1], "Выполняется включение триггера: TR_CARDS");
    EXPECT_EQ(host.Lines[2], "Выполняется включение триггера: TR_GONE");
    EXPECT_EQ(host.Lines[3].rfind("Ошибка:  [триггер TR_GONE]:  ", 0), 0u) << host.Lines[3];
    EXPECT_EQ(host.Lines[4], "Выполняется включение индекса: IX_CARDS_NAME");
    EXPECT_EQ(host.Lines[5].rfind("Не восстановлено объектов: 1. Журнал сохранён (" + journal + ")", 0), 0u)
        << host.Lines[5];
    EXPECT_EQ(ReadJournalFile(journal)->Entries, (std::vector<TJournalEntry>{gone}));

    // Once the cause is mended (here: the entry is all that is left and is
    // dropped by hand), nothing is left to restore.
    WriteJournalFile(journal, {kTargetConfig, database, kDbKindFirebird, {}});
    host.Lines.clear();
    EXPECT_EQ(RestoreSwitchJournal(dm->DBTarget, kDbKindFirebird, kTargetConfig, JournalReportTo(host)),
              TRestoreResult::NoJournal);
    EXPECT_TRUE(host.Lines.empty()) << host.Joined();
}

// The target's old rows are gone only with the commit of the new ones:
// whatever stops a table's copy before that leaves them, and the clear
// fires none of the target's delete triggers.
TEST_F(FirebirdRunTest, AFailedCopyKeepsTheTargetsRows) {
    const struct {
        const char* Name;
        bool PerTable;
        int BadRow;          // a row the target's CHECK refuses (-1: none)
        bool Stop;           // the stop button after the first block
        bool NoGenerator;    // the source lacks the trigger's generator
        std::int64_t Rows;   // rows of CARDS after the run
        TTableOutcome::Result Outcome;
    } cases[] = {
        {"failing block, per table", true, 150, false, false, 2, TTableOutcome::Result::Failed},
        {"failing first block, per block", false, 50, false, false, 2, TTableOutcome::Result::Failed},
        {"stop, per table", true, -1, true, false, 2, TTableOutcome::Result::Stopped},
        {"generator unreadable", true, -1, false, true, 2, TTableOutcome::Result::SwitchOffFailed},
        // The request is seen before the next block: the first block stays.
        {"stop, per block: the first block commits the delete", false, -1, true, false, 100,
         TTableOutcome::Result::Stopped},
    };
    db::Connection t("transfer_test_target");
    t.SetParams(Params("target.fdb"));
    t.Open();
    t.Execute("CREATE TABLE DELETED (ID INTEGER)");
    t.Execute("CREATE TRIGGER TR_CARDS_DEL FOR CARDS AFTER DELETE AS BEGIN INSERT INTO DELETED VALUES (OLD.ID); END");
    db::Connection s("transfer_test_source");
    s.SetParams(Params("source.fdb"));
    s.Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        s.Execute("DELETE FROM CARDS");
        FillCards(250, c.BadRow);
        if (c.NoGenerator) {
            s.Execute("DROP TRIGGER TR_CARDS");
            s.Execute("DROP GENERATOR GEN_CARDS");
            dm->DBSource.Close();  // its metadata cache still knows the generator
            dm->DBTarget.Close();
        }
        t.Execute("ALTER TRIGGER TR_CARDS INACTIVE");
        t.Execute("DELETE FROM CARDS");
        t.Execute("INSERT INTO CARDS (ID, NAME) VALUES (9001, 'old')");
        t.Execute("INSERT INTO CARDS (ID, NAME) VALUES (9002, 'old')");
        t.Execute("ALTER TRIGGER TR_CARDS ACTIVE");
        t.Execute("DELETE FROM DELETED");
        t.Execute("SET GENERATOR GEN_CARDS TO 0");
        OpenPair();
        host.Reset();
        host.OnBlock = [&] {
            if (c.Stop && run) run->RequestStop();
        };
        TTransferOptions o = Options({"CARDS"});
        o.PerBlockTransaction = !c.PerTable;
        o.BlockRows = 100;
        Run(o);
        EXPECT_EQ(Count(t, "CARDS"), c.Rows) << host.Joined();
        if (c.Rows == 2) {
            EXPECT_EQ(Rows(t, "SELECT ID FROM CARDS ORDER BY ID"), (std::vector<std::string>{"9001", "9002"}));
        }
        EXPECT_EQ(Count(t, "DELETED"), 0) << "the clear fired a delete trigger";
        // Only rows that stayed carry the source's generator over.
        EXPECT_EQ(Value(t, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"), c.Rows == 2 ? "0" : "5000000123");
        EXPECT_EQ(TriggerInactive("TR_CARDS") + TriggerInactive("TR_CARDS_DEL") + IndexInactive("IX_CARDS_NAME"),
                  "000");
        ASSERT_EQ(host.Outcomes.size(), 1u);
        EXPECT_EQ(host.Outcomes[0].Outcome, c.Outcome);
        if (c.NoGenerator) {
            EXPECT_FALSE(host.Has("Выполняется удаление из CARDS")) << host.Joined();
            EXPECT_EQ(Value(t, "SELECT gen_id(GEN_CARDS, 0) FROM rdb$database"), "0") << "no value was read";
            s.Execute("CREATE GENERATOR GEN_CARDS");
            s.Execute("CREATE TRIGGER TR_CARDS FOR CARDS INACTIVE BEFORE INSERT AS BEGIN "
                      "NEW.ID = GEN_ID(GEN_CARDS, 1); END");
            s.Execute("SET GENERATOR GEN_CARDS TO 5000000123");
        }
    }
}

// Another connection has changed a row of the target and not committed:
// the delete of the old rows waits for it. The stop ends that wait at once;
// without a stop it ends at the target's LockTimeout with a line naming the
// table and what to do. Either way the table keeps its rows.
TEST_F(FirebirdRunTest, ADeleteWaitingForAnotherConnectionsRowEndsAtTheStopOrItsBound) {
    db::Connection holder("transfer_test_holder");
    holder.SetParams(Params("target.fdb"));
    holder.Open();
    holder.Execute("INSERT INTO T2 VALUES (7, 'old')");
    holder.StartTransaction();
    holder.Execute("UPDATE T2 SET NAME = 'held' WHERE ID = 7");
    using Clock = std::chrono::steady_clock;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "bound");
        dm->DBSource.Close();
        dm->DBTarget.Close();
        dm->DBSource.SetParams(Params("source.fdb"));
        dm->DBSource.Open();
        ParamText target = Params("target.fdb");
        target.Set("LockTimeout", stop ? "60" : "2");
        dm->DBTarget.SetParams(target);
        dm->DBTarget.Open();
        OpenPair();
        host.Reset();
        TTransferOptions o = Options({"T2", "T3"});
        o.AskBeforeClear = false;
        TQueryThread r(Context(), o, host);
        Clock::time_point stopAt{};
        std::thread stopper;
        if (stop)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                stopAt = Clock::now();
                r.RequestStop();
            });
        const auto start = Clock::now();
        host.Run(r);
        const auto end = Clock::now();
        if (stopper.joinable()) stopper.join();
        EXPECT_TRUE(host.Has("Выполняется удаление из T2")) << host.Joined();
        ASSERT_FALSE(host.Outcomes.empty());
        if (stop) {
            EXPECT_LT(end - stopAt, std::chrono::seconds(5));
            EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Stopped) << host.Joined();
            EXPECT_TRUE(host.Has("Ошибка:  Перенос данных отменён пользователем")) << host.Joined();
            EXPECT_TRUE(host.Has("Перенос прерван пользователем.")) << host.Joined();
        } else {
            EXPECT_GE(end - start, std::chrono::milliseconds(1500));
            EXPECT_LT(end - start, std::chrono::seconds(30));
            EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::ClearFailed) << host.Joined();
            bool named = false;
            for (const std::string& line : host.Lines)
                named = named || line.starts_with("Ошибка при очистке таблицы! Удаление старых строк таблицы T2 "
                                                  "не дождалось строк, заблокированных другим соединением");
            EXPECT_TRUE(named) << host.Joined();
        }
        // T3 is reached only when T2 failed, not when the run was stopped.
        EXPECT_EQ(Count(*check, "T3"), stop ? 0 : 3);
        EXPECT_EQ(Rows(*check, "SELECT ID, NAME FROM T2"), std::vector<std::string>{"7|old"});
    }
    holder.Rollback();
}

// Whether a table is empty is decided when its turn comes, not when the
// databases were opened: rows that arrived since are asked about (target)
// and copied (source).
TEST_F(FirebirdRunTest, EmptinessIsDecidedWhenTheTableIsReached) {
    OpenPair();
    db::Connection t("transfer_test_target");
    t.SetParams(Params("target.fdb"));
    t.Open();
    t.Execute("INSERT INTO T3 (ID, NAME) VALUES (100, 'kept')");
    db::Connection s("transfer_test_source");
    s.SetParams(Params("source.fdb"));
    s.Open();
    s.Execute("INSERT INTO EMPTYSRC VALUES (7)");
    host.ClearAnswers = {ClearReply::No};
    TTransferOptions o = Options({"T3", "EMPTYSRC"});
    o.AskBeforeClear = true;
    Run(o);
    EXPECT_EQ(host.ClearQuestions, 1) << host.Joined();
    EXPECT_TRUE(host.Has("Таблица не пуста. Пропускаем её."));
    EXPECT_EQ(Rows(t, "SELECT ID FROM T3"), (std::vector<std::string>{"100"}));
    EXPECT_FALSE(host.Has("В таблице EMPTYSRC нет записей - нечего переносить.")) << host.Joined();
    EXPECT_EQ(Rows(t, "SELECT ID FROM EMPTYSRC"), (std::vector<std::string>{"7"}));
}

namespace {
class FirebirdReadErrorTest : public trovix::test::FirebirdFixture {};
}  // namespace

// --verify compares a checksum of every column after the commit: a target
// column that cannot hold the source's values exactly (rounding allowed) is
// named.
TEST_F(FirebirdReadErrorTest, ChecksumsNameTheFirstDifferingColumn) {
    const std::string m = "CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), V DOUBLE PRECISION)";
    CreatePair({"CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), V DOUBLE PRECISION)"},
               {m, "INSERT INTO M VALUES (1, 'a', 0.1)", "INSERT INTO M VALUES (2, 'b', 2.5)",
                "INSERT INTO N VALUES (1, 'a', 0.1)", "INSERT INTO N VALUES (2, NULL, 2.5)"},
               {"CREATE TABLE M (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), V FLOAT)"});
    allowRounding = true;
    OpenPair();
    TTransferOptions o = Options({"M", "N"});
    o.Verify = true;
    o.AllowRounding = true;
    Run(o);
    EXPECT_EQ(Count(*check, "M"), 2);
    EXPECT_TRUE(host.Has("Ошибка:  при проверке таблицы M:  контрольные суммы поля V источника и приёмника "
                         "различаются; проверьте таблицу"))
        << host.Joined();
    EXPECT_TRUE(host.Has("Проверка: контрольные суммы всех полей источника и приёмника совпадают.")) << host.Joined();
    ASSERT_EQ(host.Outcomes.size(), 2u);
    EXPECT_EQ(host.Outcomes[0].Check, "checksum differs: V");
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::CopiedWithErrors);
    EXPECT_EQ(host.Outcomes[1].Check, "checksum ok");
    EXPECT_EQ(host.Outcomes[1].Outcome, TTableOutcome::Result::Copied);
}

// The source fails in the middle of a block (a view whose 151st row cannot
// be computed): per block, the block under way is rolled back, the earlier
// ones stay, and no transaction is left open to swallow the switching on.
TEST_F(FirebirdReadErrorTest, AReadErrorMidBlockRollsBackTheOpenBlock) {
    CreatePair({"CREATE TABLE BASE (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"},
               {"CREATE VIEW V (ID, NAME) AS SELECT ID, CAST(NAME || (1 / (ID - 151)) AS VARCHAR(60)) FROM BASE",
                "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 300) DO BEGIN "
                "INSERT INTO BASE VALUES (:I, 'n'); I = I + 1; END END"},
               {"CREATE TABLE V (ID INTEGER NOT NULL, NAME VARCHAR(60))", "CREATE INDEX IX_V_NAME ON V (NAME)",
                "CREATE TRIGGER TR_V FOR V BEFORE INSERT AS BEGIN NEW.NAME = 'TRIGGERED'; END"});
    OpenPair();
    TTransferOptions o = Options({"V"});
    o.PerBlockTransaction = true;
    o.BlockRows = 100;
    o.ReadAheadRows = 25;
    Run(o);
    bool reported = false;
    for (const std::string& l : host.Lines)
        reported = reported || l.rfind("Ошибка:  при переносе таблицы V:  ", 0) == 0;
    EXPECT_TRUE(reported) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы V произведен с ошибками."));
    EXPECT_EQ(Count(*check, "V"), 100);
    EXPECT_EQ(TriggerInactive("TR_V") + IndexInactive("IX_V_NAME"), "00");
    EXPECT_FALSE(dm->DBTarget.InTransaction());
}

namespace {
class FirebirdGeneratorRunTest : public trovix::test::FirebirdFixture {};
}  // namespace

// A key taken with NEXT VALUE FOR (the form of Firebird 2 and later): the
// target's generator follows the source's, so the next insert into the
// target gets a key above the copied ones.
TEST_F(FirebirdGeneratorRunTest, ANextValueForGeneratorIsCarriedOver) {
    CreatePair({"CREATE SEQUENCE GEN_PASS",
                "CREATE TABLE PASS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                "CREATE TRIGGER TR_PASS FOR PASS BEFORE INSERT AS BEGIN\n"
                "  IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_PASS;\nEND"},
               {"INSERT INTO PASS (NAME) VALUES ('a')", "INSERT INTO PASS (NAME) VALUES ('b')",
                "INSERT INTO PASS (NAME) VALUES ('c')"});
    OpenPair();
    Run(Options({"PASS"}));
    EXPECT_TRUE(host.Has("Выполняется обновление генератора GEN_PASS значение = 3")) << host.Joined();
    EXPECT_TRUE(host.Has("Перенос данных из таблицы PASS прошел успешно.")) << host.Joined();
    EXPECT_EQ(Value(*check, "SELECT gen_id(GEN_PASS, 0) FROM rdb$database"), "3");
    check->Execute("INSERT INTO PASS (NAME) VALUES ('new')");
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME FROM PASS ORDER BY ID"),
              (std::vector<std::string>{"1|a", "2|b", "3|c", "4|new"}));
}

// Long work shows: the percentage the window's caption takes moves after
// every block (the caption's tick lets it in between blocks), and the rows
// of the table under way reach the host after every piece, the last ones
// with the table's whole count.
TEST_F(FirebirdRunTest, ProgressMovesWithEveryBlock) {
    FillCards(250);
    OpenPair();
    host.Reset();
    std::vector<std::string> captions;
    host.OnBlock = [&] {
        captions.push_back(host.Progress().StatusText());
        host.Progress().SetMayUpdate(true);
    };
    TTransferOptions o = Options({"CARDS"});
    o.BlockRows = 100;
    o.ReadAheadRows = 50;
    Run(o);
    EXPECT_EQ(captions, (std::vector<std::string>{"Копирование данных 1/1 40%", "Копирование данных 1/1 80%",
                                                  "Копирование данных 1/1 100%"}));
    std::vector<std::int64_t> rows;
    for (const auto& [table, done, total] : host.RowsSeen) {
        EXPECT_EQ(table, "CARDS");
        EXPECT_EQ(total, 250);
        rows.push_back(done);
    }
    EXPECT_EQ(rows, (std::vector<std::int64_t>{50, 100, 150, 200, 250}));
}

namespace {

// A change another client makes to the source table between the opening
// and the run, and what the refusal line names.
struct SourceChange {
    const char* Sql;
    const char* Named;
};

class SourceChangedTest : public FirebirdRunTest, public ::testing::WithParamInterface<SourceChange> {};

}  // namespace

// The source table is dropped or altered after the databases were opened:
// the table is not copied (no column of the target is left empty or filled
// from another), the target keeps its rows, nothing is switched off, and
// the journal stays empty.
TEST_P(SourceChangedTest, TheTableIsRefusedAndTheTargetKeptAsItWas) {
    FillCards(30);
    {
        db::Connection t("transfer_test_old_rows");
        t.SetParams(Params("target.fdb"));
        t.Open();
        t.Execute("INSERT INTO CARDS (ID, NAME, KIND) VALUES (1, 'old', 1)");
        t.Execute("INSERT INTO CARDS (ID, NAME, KIND) VALUES (2, 'old', 2)");
    }
    OpenPair();
    const std::vector<std::string> before = Rows(*check, "SELECT ID, NAME, KIND FROM CARDS ORDER BY ID");
    // Firebird shows an attachment the columns it has already read while
    // another one alters the table (and refuses to drop a table in use), so
    // the change is made through the source attachment of the run itself,
    // which sees it at once, as a read-committed source of another system
    // sees another client's change.
    dm->DBSource.Execute(GetParam().Sql);
    Run(Options({"CARDS", "T2"}));

    const std::string line = std::string("Нельзя перенести таблицу CARDS: она изменилась в источнике после открытия баз (") +
                             GetParam().Named + ").";
    bool refused = false;
    for (const std::string& l : host.Lines) refused = refused || l.rfind(line, 0) == 0;
    EXPECT_TRUE(refused) << host.Joined();
    ASSERT_EQ(host.Outcomes.size(), 2u) << host.Joined();
    EXPECT_EQ(host.Outcomes[0].Outcome, TTableOutcome::Result::Failed);
    // The next table is copied as usual.
    EXPECT_EQ(host.Outcomes[1].Outcome, TTableOutcome::Result::Copied);
    EXPECT_EQ(Rows(*check, "SELECT ID, NAME, KIND FROM CARDS ORDER BY ID"), before);
    EXPECT_EQ(TriggerInactive("TR_CARDS"), "0");
    EXPECT_EQ(IndexInactive("IX_CARDS_NAME"), "0");
    EXPECT_EQ(host.Joined().find("Выполняется отключение"), std::string::npos) << host.Joined();
    EXPECT_FALSE(std::filesystem::exists(JournalFile(kTargetConfig)));
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceChangedTest,
                         ::testing::Values(SourceChange{"DROP TABLE CARDS", "таблица не читается"},
                                           SourceChange{"ALTER TABLE CARDS DROP NOTE", "нет столбца NOTE"},
                                           SourceChange{"ALTER TABLE CARDS ADD EXTRA INTEGER", "новый столбец EXTRA"},
                                           SourceChange{"ALTER TABLE CARDS ALTER KIND TYPE VARCHAR(10)",
                                                        "изменён тип столбца KIND"}));

// A run into a target that another run holds is refused before it reads or
// changes anything of the target, whichever configuration names it.
TEST_F(FirebirdRunTest, ARunIntoAHeldTargetIsRefused) {
    FillCards(10);
    OpenPair();
    const std::string database = DatabaseText(dm->DBTarget.Params());
    for (const char* holderConfig : {kTargetConfig, "same database, another name"}) {
        SCOPED_TRACE(holderConfig);
        TSwitchJournal holder(holderConfig, database, kDbKindFirebird);
        host.Reset();
        Run(Options({"CARDS"}));
        ASSERT_EQ(host.Lines.size(), 1u) << host.Joined();
        EXPECT_EQ(host.Lines[0].rfind("Ошибка:  Приёмник занят:  Приёмник target (база " + database +
                                          ") занят другим процессом: в него идёт другой перенос (процесс " +
                                          std::to_string(::getpid()),
                                      0),
                  0u)
            << host.Lines[0];
        EXPECT_TRUE(host.Outcomes.empty());
        EXPECT_EQ(Count(*check, "CARDS"), 0);
        EXPECT_EQ(TriggerInactive("TR_CARDS"), "0");
    }
    // Free again: the run copies.
    host.Reset();
    Run(Options({"CARDS"}));
    EXPECT_EQ(Count(*check, "CARDS"), 10) << host.Joined();
}
