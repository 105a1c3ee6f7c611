// The page "План" of the main window: the plan of the ticked tables of the
// open source and target, read off the UI thread, changing nothing.

#include <QTabWidget>

#include "AppFixture.h"
#include "app/Strings.h"

using namespace trovix;
using namespace trovix::test;

namespace {

class PlanPageTest : public AppFixture {
protected:
    QString MakePlan() {
        Find<QTabWidget>("PageControl1")->setCurrentWidget(Find<QWidget>("PlanSheet"));
        Click("ButPlan");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->PlanBusy(); }, 60000));
        QApplication::processEvents();
        return form_->PlanShown();
    }
};

TEST_F(PlanPageTest, ShowsThePlanOfTheTickedTablesAndChangesNothing) {
    EXPECT_EQ(MakePlan(), QString::fromUtf8(app::strings::kPlanNeedsBoth));
    OpenBoth();
    EXPECT_EQ(MakePlan(), QString::fromUtf8(app::strings::kPlanNeedsTables));

    Entry("CARDS")->setCheckState(Qt::Checked);
    Entry("MISMATCH")->setCheckState(Qt::Checked);
    const QString text = MakePlan();
    for (const char* line : {"1. CARDS\n   Строк в источнике: 25, в приёмнике: 1\n   Совместима: да\n",
                             "   Будут выключены триггеры: BI_CARDS\n", "   Будут выключены индексы: IX_CARDS_NAME\n",
                             "   Генератор GEN_CARDS: в источнике 25, в приёмнике 0\n",
                             "2. MISMATCH\n   Строк в источнике: 1, в приёмнике: 0\n   Совместима: нет. Не могу "
                             "перенести таблицу MISMATCH: для столбца B источника в приёмнике нет столбца B.\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    // The window is given back, and the target is as it was.
    EXPECT_TRUE(Enabled("ButStart"));
    EXPECT_TRUE(Enabled("TBox"));
    EXPECT_EQ(Count("dst.fdb", "SELECT COUNT(*) FROM CARDS"), 1);
    EXPECT_EQ(Count("dst.fdb", "SELECT GEN_ID(GEN_CARDS, 0) FROM RDB$DATABASE"), 0);
    EXPECT_EQ(Count("dst.fdb", "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS WHERE "
                               "RDB$TRIGGER_NAME = 'BI_CARDS'"),
              0);
}

}  // namespace
