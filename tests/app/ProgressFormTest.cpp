// The progress window: its caption with the elapsed time, the animation's
// pace, the stop button and the refused close; the clear question it lets
// in front of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/Dialogs.h"
#include "app/ProgressForm.h"
#include "app/Strings.h"
#include "transfer/Progress.h"

using namespace trovix;
using namespace trovix::app;

namespace {

// The form starts with MayUpdate true and its caption timer stopped; Timer1Timer builds the
// caption from the state's text, a colon and the whole seconds since the start ticks.
TEST(ProgressForm, CaptionShowsTheTextAndTheElapsedTime) {
    TProgressState progress;
    progress.SetStatusText("whatever was left");
    TQueryThreadForm form(progress);
    EXPECT_EQ(form.windowTitle(), "Копирование данных");
    EXPECT_TRUE(progress.MayUpdate());
    EXPECT_FALSE(form.Timer1()->isActive());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    progress.SetStartTicks(1000);
    progress.SetStatusText("Копирование данных 3/10 45%");
    progress.SetMayUpdate(false);
    // Here 83999 ms have passed since the start ticks of 1000, so 83 whole seconds read as
    // 00:01:23 and the 999 ms are dropped; the call also sets MayUpdate back to true.
    form.Timer1Timer(1000 + 83 * 1000 + 999);
    EXPECT_EQ(form.windowTitle(), "Копирование данных 3/10 45%: 00:01:23");
    EXPECT_TRUE(progress.MayUpdate());
    // The tick counter wraps: the difference is taken unsigned; hours go on
    // past a day.
    progress.SetStartTicks(0xFFFFF000u);
    // Taken unsigned, 0x1000 minus 0xFFFFF000 is 0x2000, which is 8192 ms or 8 s; with 25 hours
    // added the caption reads 25:00:08.
    form.Timer1Timer(0x00001000u + 25u * 3600u * 1000u);
    EXPECT_EQ(form.windowTitle(), "Копирование данных 3/10 45%: 25:00:08");
}

TEST(ProgressForm, AnimationRunsFifteenFramesFasterAtTheEnd) {
    TProgressState progress;
    TQueryThreadForm form(progress);
    EXPECT_EQ(TQueryThreadForm::DrawFrames(1.0).size(), TQueryThreadForm::kFrameCount);
    form.StartTimers();
    EXPECT_EQ(form.Timer2()->interval(), 300);
    // After fifteen ticks FrameNumber is back at 0. The interval is 300 before any tick, 250 after
    // each of ticks 1 to 11, 75 after ticks 12 to 14, and 250 again after tick 15.
    std::vector<int> intervals;
    for (int i = 0; i < 15; ++i) {
        form.Timer2Timer();
        intervals.push_back(form.Timer2()->interval());
    }
    EXPECT_EQ(form.FrameNumber(), 0);
    const std::vector<int> expected = {250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 75, 75, 75, 250};
    EXPECT_EQ(intervals, expected);
    EXPECT_TRUE(form.Timer1()->isActive());
}

TEST(ProgressForm, CloseIsRefusedAndStopCallsTheRun) {
    TProgressState progress;
    // The form is made with new and never deleted here: Release has to make it delete itself, and
    // the QPointer below sees that as null.
    auto* form = new TQueryThreadForm(progress);
    int stops = 0;
    form->SetStopHandler([&] { ++stops; });
    form->show();
    // Neither close() nor Escape takes the window down; the stop button calls the handler once and
    // keeps its caption.
    EXPECT_FALSE(form->close());
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    QTest::mouseClick(form->findChild<QPushButton*>("btnStop"), Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(form->findChild<QPushButton*>("btnStop")->text(), "Прервать");

    QPointer<TQueryThreadForm> alive(form);
    form->Release();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000));
}

}  // namespace

namespace {

// The real clear question: five answers, the table and its rows in the
// informative line, the table in the title.
TEST(ClearQuestion, NamesTheTableAndItsRows) {
    app::TQtDialogs dialogs;
    QString informative, title;
    int buttons = 0;
    // The zero timer fires inside the modal box's own event loop, reads the box and clicks No to
    // all; an ASSERT that fails here leaves only this lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        informative = box->informativeText();
        title = box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QString::fromUtf8(app::strings::kButtonNoToAll)) b->click();
    });
    EXPECT_EQ(dialogs.AskClear(nullptr, "В таблице БД-приемника имеются записи! Удалить?\r\n", "CARDS", 1234),
              ClearReply::NoToAll);
    EXPECT_EQ(buttons, 5);
    EXPECT_TRUE(informative.contains("CARDS") && informative.contains("1234")) << informative.toStdString();
    EXPECT_TRUE(title.contains("CARDS"));
    // With -1 rows the detail names only the table.
    EXPECT_EQ(app::ClearQuestionDetail("EVENTTAB", -1).toStdString(), "Таблица EVENTTAB");
}

}  // namespace
