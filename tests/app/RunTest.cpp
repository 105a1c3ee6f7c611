// A whole run started from "Старт" on real embedded databases, on the
// worker thread and on the UI thread: the clear question over the progress
// window, the locked main window, the pane's lines, the target's rows, the
// stop button, and the script option switched off for good.

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <algorithm>

#include "AppFixture.h"
#include "app/OptionsPage.h"
#include "app/ProgressForm.h"
#include "transfer/Strings.h"

using namespace trovix;
using namespace trovix::test;

namespace {

class RunTest : public AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    void BeforeShow() override {
        // The clear question on, the run's thread as the test asks, and a
        // script without any of its parts.
        WriteFile(Start() + "trovix.ini",
                  std::string("[Config]\nCCB=1\nScCB=1\nTCB=") + (GetParam() ? "1" : "0") + "\n");
    }
    bool Has(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void StartAndWait() {
        Click("ButStart");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->RunActive(); }, 60000));
    }
};

TEST_P(RunTest, StartCopiesTheCheckedTablesAfterTheClearQuestion) {
    OpenBoth();
    ASSERT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), 1);
    Entry("CARDS")->setCheckState(Qt::Checked);
    Entry("MISMATCH")->setCheckState(Qt::Checked);
    ASSERT_TRUE(Enabled("ButStart"));
    ASSERT_TRUE(Find<QCheckBox>("ScriptCBox")->isChecked());

    bool lockedDuringRun = false, closeRefused = false, progressShown = false, progressBehind = false;
    dialogs_.ClearAnswers = {ClearReply::Yes};
    dialogs_.OnClear = [&] {
        lockedDuringRun = !Enabled("ButStart") && !Enabled("TBox") && !Enabled("ButRestart");
        closeRefused = !form_->close() && form_->isVisible();
        progressShown = form_->ProgressForm() && form_->ProgressForm()->isVisible();
        progressBehind = progressShown && !(form_->ProgressForm()->windowFlags() & Qt::WindowStaysOnTopHint);
    };
    StartAndWait();

    ASSERT_EQ(dialogs_.ClearQuestions.size(), 1u);
    EXPECT_EQ(dialogs_.ClearQuestions[0], strings::kClearQuestion);
    EXPECT_EQ(dialogs_.ClearTables, std::vector<std::string>{"CARDS"});
    EXPECT_NE(dialogs_.ClearParents[0], nullptr);
    EXPECT_EQ(dialogs_.ClearRows, std::vector<std::int64_t>{1});
    EXPECT_TRUE(lockedDuringRun);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(progressBehind) << "the progress window does not cover the question";

    EXPECT_TRUE(Has("Выполняется удаление из CARDS"));
    EXPECT_TRUE(Has("Начало копирования данных..."));
    EXPECT_TRUE(Has("Перенесено 25 записей."));
    EXPECT_TRUE(Has("Перенос данных из таблицы CARDS прошел успешно."));
    EXPECT_TRUE(Has("Не могу перенести таблицу MISMATCH: источник отличается от приёмника."));
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), kSourceCards);
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS WHERE ID = 1000"), 0);
    EXPECT_EQ(Count("dst.fdb", "SELECT GEN_ID(GEN_CARDS, 0) FROM RDB$DATABASE"), 25);
    // The report pane shows the table being copied.
    EXPECT_EQ(PaneLines("SDebug").value(0), "[Таблица 'CARDS']");

    // The end is told where the eye is: the status bar, the end of the log
    // (and a box while the operator is in another window); the report
    // shows its first six lines whole.
    const QString summary = form_->statusBar()->currentMessage();
    const QString expected = app::RunSummary(
        {{"CARDS", TTableOutcome::Result::Copied, 25, 25}, {"MISMATCH", TTableOutcome::Result::Incompatible}},
        std::chrono::seconds(0));
    const int timeAt = expected.indexOf("Время");
    EXPECT_EQ(summary.left(timeAt).toStdString(), expected.left(timeAt).toStdString());
    auto* log = Find<QPlainTextEdit>("MDebug");
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    const bool boxed = std::any_of(dialogs_.Boxes.begin(), dialogs_.Boxes.end(),
                                   [&](const auto& b) { return QString::fromStdString(b.Text) == summary; });
    EXPECT_EQ(boxed, !form_->isActiveWindow());
    auto* report = Find<QPlainTextEdit>("SDebug");
    EXPECT_GE(report->viewport()->height(), 6 * report->fontMetrics().lineSpacing());

    // Everything is back as it was; the progress window is gone.
    EXPECT_EQ(form_->ProgressForm(), nullptr);
    EXPECT_TRUE(Enabled("ButStart"));
    EXPECT_TRUE(Enabled("TBox"));
    EXPECT_TRUE(Enabled("ButRestart"));
    EXPECT_FALSE(Enabled("SOpen"));
    EXPECT_FALSE(Enabled("TOpen"));

    // A script without parts was switched off by "Старт" and is stored so.
    EXPECT_FALSE(Find<QCheckBox>("ScriptCBox")->isChecked());
    EXPECT_TRUE(form_->close());
    QSettings ini(QString::fromStdString(Start() + "trovix.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("Config/ScCB").toString(), "0");
    EXPECT_EQ(ini.value("Config/CCB").toString(), "1");
}

TEST_P(RunTest, StopButtonEndsTheRunAndRollsTheTableBack) {
    OpenBoth();
    Entry("CARDS")->setCheckState(Qt::Checked);
    dialogs_.ClearAnswers = {ClearReply::Yes};
    dialogs_.OnClear = [&] {
        QTest::mouseClick(form_->ProgressForm()->findChild<QPushButton*>("btnStop"), Qt::LeftButton);
    };
    StartAndWait();
    EXPECT_TRUE(Has("Перенос данных из таблицы CARDS произведен с ошибками."));
    EXPECT_TRUE(Has("Перенос прерван пользователем."));
    // Per table: the copied block is rolled back, and with it the delete:
    // the target keeps its row.
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), 1);
    EXPECT_TRUE(Enabled("ButStart"));
}

TEST_P(RunTest, CancelInTheQuestionLeavesTheTargetAlone) {
    OpenBoth();
    Click("ButCheckAll");
    dialogs_.ClearAnswers = {ClearReply::Cancel};
    StartAndWait();
    EXPECT_TRUE(Has("Перенос прерван пользователем."));
    EXPECT_FALSE(Has("Выполняется удаление из CARDS"));
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, RunTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Worker" : "UiThread"; });

}  // namespace

namespace {

// Every outcome falls in one of the summary's four counts; rows add up and
// the time reads as hours, minutes and seconds.
TEST(RunSummary, CountsEveryOutcomeOnce) {
    using R = TTableOutcome::Result;
    const std::vector<TTableOutcome> outcomes = {
        {"A", R::Copied, 10, 10},         {"B", R::CopiedWithErrors, 5, 4}, {"C", R::Failed, 7, 0},
        {"D", R::Stopped, 9, 0},          {"E", R::SwitchOffFailed},        {"F", R::Incompatible},
        {"G", R::ClearFailed},            {"H", R::Cancelled},              {"I", R::SourceEmpty, 0, 0},
        {"J", R::NotInTarget},            {"K", R::KeptNotEmpty},
    };
    EXPECT_EQ(app::RunSummary(outcomes, std::chrono::seconds(3725)).toStdString(),
              "Перенос завершён. Таблиц перенесено: 1, с ошибками: 1, не перенесено: 6, пропущено: 3. "
              "Записей перенесено: 14. Время: 01:02:05.");
}

}  // namespace
