// The main window on two real embedded databases: the enabled states through
// opening and "Рестарт", the refusal of the same database, the check rules,
// the table report and the preview, the drawing of both lists.

#include <QCheckBox>
#include <algorithm>
#include <filesystem>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include "AppFixture.h"
#include "app/Strings.h"
#include "app/TableListDelegate.h"
#include "transfer/Messages.h"
#include "transfer/Strings.h"
#include "transfer/SwitchJournal.h"

using namespace trovix;
using namespace trovix::test;

namespace {

class MainFormTest : public AppFixture {
protected:
    // The enabled state of the controls that follow the opening.
    std::string States() const {
        std::string s;
        for (const char* n : {"BoxSource", "Label1", "SOpen", "BoxTarget", "Label2", "TOpen", "TBox", "ButCheckAll",
                              "ButUnCheckAll", "ButStart", "ButRestart", "SpeedButton1", "CBPass1", "CBPass2"})
            s += std::string(n) + (Enabled(n) ? "+ " : "- ");
        return s;
    }

    // The darkest and the aqua pixels of an entry of a list as its delegate
    // draws it.
    struct Drawn {
        int DarkestGrey = 255;  // smallest channel value of the drawn text
        bool Aqua = false;
    };
    static Drawn Draw(QAbstractItemView* view, const QModelIndex& index) {
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.widget = view;
        opt.state |= QStyle::State_Enabled | QStyle::State_Active;
        opt.rect = QRect(0, 0, 200, view->sizeHintForRow(0) > 0 ? view->sizeHintForRow(0) : 20);
        opt.features |= QStyleOptionViewItem::HasDisplay;
        QImage image(opt.rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        view->itemDelegateForIndex(index)->paint(&p, opt, index);
        p.end();
        Drawn d;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 30; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                d.DarkestGrey = std::min(d.DarkestGrey, std::min({c.red(), c.green(), c.blue()}));
            }
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 30; ++x)
                if (image.pixelColor(x, y) == QColor(0, 255, 255)) d.Aqua = true;
        return d;
    }
};

TEST_F(MainFormTest, EnabledStatesFollowTheOpeningAndRestart) {
    EXPECT_EQ(States(),
              "BoxSource+ Label1+ SOpen+ BoxTarget- Label2- TOpen- TBox- ButCheckAll- ButUnCheckAll- ButStart- "
              "ButRestart- SpeedButton1+ CBPass1+ CBPass2+ ");
    EXPECT_EQ(form_->windowTitle().toStdString(), strings::kProgramTitle);
    EXPECT_GE(form_->minimumWidth(), 750);
    EXPECT_GE(form_->minimumHeight(), 450);

    OpenSource();
    // Both lists start on the first name; the source's name cannot be the target.
    EXPECT_EQ(Find<QComboBox>("BoxTarget")->currentText(), "fb_source");
    EXPECT_EQ(States(),
              "BoxSource- Label1- SOpen- BoxTarget+ Label2+ TOpen- TBox- ButCheckAll- ButUnCheckAll- ButStart- "
              "ButRestart+ SpeedButton1+ CBPass1+ CBPass2+ ");
    EXPECT_EQ(Find<QListWidget>("TBox")->count(), 3);
    EXPECT_EQ(form_->SourceDbKind, kDbKindFirebird);

    Select("BoxTarget", "fb_target");
    EXPECT_TRUE(Enabled("TOpen"));
    Click("TOpen");
    EXPECT_EQ(States(),
              "BoxSource- Label1- SOpen- BoxTarget- Label2- TOpen- TBox+ ButCheckAll+ ButUnCheckAll+ ButStart- "
              "ButRestart+ SpeedButton1- CBPass1+ CBPass2+ ");
    EXPECT_TRUE(dm_->DBSource.Connected());
    EXPECT_TRUE(dm_->DBTarget.Connected());

    // "Рестарт" answered with Cancel changes nothing; with OK it disconnects.
    dialogs_.BoxAnswers = {kIdCancel};
    Click("ButRestart");
    EXPECT_TRUE(dm_->DBTarget.Connected());
    Click("ButRestart");
    ASSERT_EQ(dialogs_.Boxes.size(), 2u);
    EXPECT_EQ(dialogs_.Boxes[1].Text, strings::kMessage101);
    EXPECT_EQ(dialogs_.Boxes[1].Style, 0x41u);
    EXPECT_FALSE(dm_->DBSource.Connected());
    EXPECT_FALSE(dm_->DBTarget.Connected());
    EXPECT_EQ(Find<QListWidget>("TBox")->count(), 0);
    EXPECT_TRUE(Find<QPlainTextEdit>("SDebug")->toPlainText().isEmpty());
    // "Конфигурации" stays off once a target was opened.
    EXPECT_EQ(States(),
              "BoxSource+ Label1+ SOpen+ BoxTarget- Label2- TOpen- TBox- ButCheckAll- ButUnCheckAll- ButStart- "
              "ButRestart- SpeedButton1- CBPass1+ CBPass2+ ");

    // And the pair opens again.
    OpenBoth();
    EXPECT_TRUE(Enabled("TBox"));
}

TEST_F(MainFormTest, TheSourceCannotBeItsOwnTargetAndIsDrawnGrey) {
    OpenSource();
    auto* target = Find<QComboBox>("BoxTarget");
    ASSERT_EQ(target->currentText(), "fb_source");
    EXPECT_FALSE(Enabled("TOpen"));
    form_->TOpenClick();  // as if the button were pressed
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, strings::kMessage103);
    EXPECT_EQ(dialogs_.Boxes[0].Title, strings::kProgramTitle);
    EXPECT_EQ(dialogs_.Boxes[0].Style, 0x50u);
    EXPECT_FALSE(dm_->DBTarget.Connected());

    const Drawn same = Draw(target->view(), target->model()->index(target->findText("fb_source"), 0));
    const Drawn other = Draw(target->view(), target->model()->index(target->findText("fb_target"), 0));
    EXPECT_GE(same.DarkestGrey, 100) << "the source's name is drawn grey";
    EXPECT_LT(other.DarkestGrey, 80) << "another name is drawn in the text colour";
}

// A run killed while the target's trigger and index were off: opening the
// target switches them on, says so in the pane, and reads them as active.
TEST_F(MainFormTest, OpeningTheTargetRestoresWhatAKilledRunLeftOff) {
    ExecuteOnEmbeddedFb(FbParams("dst.fdb"),
                        {"ALTER TRIGGER BI_CARDS INACTIVE", "ALTER INDEX IX_CARDS_NAME INACTIVE"});
    const std::string journal = JournalFile("fb_target");
    const std::string database = DatabaseText(FbParams("dst.fdb"));
    WriteJournalFile(journal, {"fb_target", database, kDbKindFirebird,
                               {{TJournalEntry::Kind::Trigger, "CARDS", "BI_CARDS", {}},
                                {TJournalEntry::Kind::Index, "CARDS", "IX_CARDS_NAME", {}}}});
    OpenBoth();
    const std::vector<std::string> lines = Lines();
    const std::vector<std::string> expected = {
        "Найден журнал прерванного переноса для fb_target (база " + database +
            "): восстанавливается состояние триггеров и индексов.",
        "Выполняется включение триггера: BI_CARDS", "Выполняется включение индекса: IX_CARDS_NAME",
        "Состояние триггеров и индексов восстановлено, журнал удалён."};
    EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end())
        << PaneLines().join('\n').toStdString();
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(Count("dst.fdb", "SELECT COALESCE(RDB$TRIGGER_INACTIVE, 0) + COALESCE((SELECT RDB$INDEX_INACTIVE FROM "
                               "RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_CARDS_NAME'), 0) FROM RDB$TRIGGERS WHERE "
                               "RDB$TRIGGER_NAME = 'BI_CARDS'"),
              0);
    TTbl* cards = form_->TargetTables().Find("CARDS");
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(cards->Triggers.Find("BI_CARDS")->Active);
    EXPECT_TRUE(cards->Indexes.Find("IX_CARDS_NAME")->Active);
}

TEST_F(MainFormTest, EmptyStoreAsksToChooseAnAlias) {
    store::DeleteAlias("fb_source");
    store::DeleteAlias("fb_target");
    form_->FillAliasLists();
    Click("SOpen");
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, app::strings::kChooseAlias);
    EXPECT_EQ(dialogs_.Boxes[0].Title, app::strings::kError);
    EXPECT_TRUE(Enabled("SOpen"));
}

TEST_F(MainFormTest, OnlyTablesOfTheTargetCanBeChecked) {
    OpenBoth();
    auto* list = Find<QListWidget>("TBox");
    // A table the target lacks loses its check at once.
    Entry("EXTRA")->setCheckState(Qt::Checked);
    EXPECT_EQ(Entry("EXTRA")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(Enabled("ButStart"));
    // An incompatible table of the target can be checked; the run says why
    // it does not copy it.
    Entry("MISMATCH")->setCheckState(Qt::Checked);
    EXPECT_EQ(Entry("MISMATCH")->checkState(), Qt::Checked);
    EXPECT_TRUE(Enabled("ButStart"));

    Click("ButUnCheckAll");
    EXPECT_FALSE(Enabled("ButStart"));
    Click("ButCheckAll");
    EXPECT_EQ(Entry("CARDS")->checkState(), Qt::Checked);
    EXPECT_EQ(Entry("MISMATCH")->checkState(), Qt::Checked);
    EXPECT_EQ(Entry("EXTRA")->checkState(), Qt::Unchecked);
    EXPECT_TRUE(Enabled("ButStart"));
    EXPECT_TRUE(form_->AnyTableChecked);

    // Entries are drawn by what a run can do with them.
    const Drawn cards = Draw(list, list->model()->index(list->row(Entry("CARDS")), 0));
    const Drawn extra = Draw(list, list->model()->index(list->row(Entry("EXTRA")), 0));
    const Drawn mismatch = Draw(list, list->model()->index(list->row(Entry("MISMATCH")), 0));
    EXPECT_TRUE(cards.Aqua);
    EXPECT_FALSE(extra.Aqua);
    EXPECT_FALSE(mismatch.Aqua);
    EXPECT_LT(cards.DarkestGrey, 80);
    EXPECT_GE(extra.DarkestGrey, 150) << "silver";
    EXPECT_TRUE(form_->IsTableCompatible("CARDS"));
    EXPECT_FALSE(form_->IsTableCompatible("MISMATCH"));
    EXPECT_FALSE(form_->IsTableCompatible("cards"));
}

TEST_F(MainFormTest, ListIsGreyUntilTheTargetIsOpen) {
    OpenSource();
    auto* list = Find<QListWidget>("TBox");
    const Drawn cards = Draw(list, list->model()->index(0, 0));
    EXPECT_FALSE(cards.Aqua);
    EXPECT_GE(cards.DarkestGrey, 100);
    EXPECT_LT(cards.DarkestGrey, 150);
}

// The list as the screen shows it: a disabled list (as during a run) in the
// style's disabled colours, with dimmed boxes, no highlight and no strip of
// the enabled background; enabled again, the aqua boxes and the highlight.
TEST_F(MainFormTest, DisabledListIsDrawnInTheDisabledColours) {
    OpenBoth();
    auto* list = Find<QListWidget>("TBox");
    list->setCurrentItem(Entry("CARDS"));
    const auto count = [&](const QImage& image, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour) ++n;
        return n;
    };
    const QPalette pal = list->palette();
    const QColor aqua(0, 255, 255);
    ASSERT_NE(pal.color(QPalette::Disabled, QPalette::Base), pal.color(QPalette::Active, QPalette::Base));

    const QImage enabled = list->viewport()->grab().toImage();
    EXPECT_GT(count(enabled, aqua), 0);
    EXPECT_GT(count(enabled, pal.color(QPalette::Active, QPalette::Highlight)) +
                  count(enabled, pal.color(QPalette::Inactive, QPalette::Highlight)),
              0);

    // Disabled through its parent, as the run disables the window's controls.
    list->parentWidget()->setEnabled(false);
    QApplication::processEvents();
    const QImage disabled = list->viewport()->grab().toImage();
    EXPECT_EQ(count(disabled, aqua), 0) << "the boxes are dimmed";
    EXPECT_EQ(count(disabled, pal.color(QPalette::Active, QPalette::Highlight)), 0);
    EXPECT_EQ(count(disabled, pal.color(QPalette::Inactive, QPalette::Highlight)), 0);
    EXPECT_EQ(count(disabled, pal.color(QPalette::Active, QPalette::Base)), 0) << "no strip of the enabled background";
    const int row = list->visualItemRect(Entry("CARDS")).center().y();
    EXPECT_EQ(disabled.pixelColor(disabled.width() - 3, row), pal.color(QPalette::Disabled, QPalette::Base));
    list->parentWidget()->setEnabled(true);
}

// The closed target list shows its name in the enabled text colour while it
// is enabled, also when the name is the source's (only the open list greys
// that entry).
TEST_F(MainFormTest, ClosedTargetListLooksEnabledWhenItIs) {
    OpenSource();
    auto* target = Find<QComboBox>("BoxTarget");
    ASSERT_TRUE(target->isEnabled());
    const auto darkest = [&] {
        const QImage image = target->grab().toImage();
        int d = 255;
        // The text part, left of the arrow.
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 4; x < image.width() / 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                d = std::min(d, std::max({c.red(), c.green(), c.blue()}));
            }
        return d;
    };
    for (const char* name : {"fb_source", "fb_target"}) {
        SCOPED_TRACE(name);
        Select("BoxTarget", name);
        QApplication::processEvents();
        EXPECT_LT(darkest(), 80);
    }
    target->setEnabled(false);
    EXPECT_GE(darkest(), 100) << "disabled, it looks disabled";
}

// After "Рестарт" nothing of the old target shows; opened again, the entry
// previewed before shows its report and preview once more.
TEST_F(MainFormTest, RestartForgetsTheOldTargetAndPreviewsAgain) {
    OpenBoth();
    auto* list = Find<QListWidget>("TBox");
    auto* grid = Find<QTableView>("DBGrid1");
    list->setCurrentItem(Entry("CARDS"));
    ASSERT_EQ(grid->model()->rowCount(), kSourceCards);
    dialogs_.BoxAnswers = {kIdOk};
    Click("ButRestart");
    EXPECT_EQ(Find<QPlainTextEdit>("SDebug")->toPlainText(), "");
    EXPECT_EQ(grid->model()->rowCount(), 0);

    OpenSource();
    EXPECT_FALSE(Draw(list, list->model()->index(list->row(Entry("CARDS")), 0)).Aqua)
        << "the old target's verdict is not drawn";
    Select("BoxTarget", "fb_target");
    Click("TOpen");
    list->setCurrentItem(Entry("CARDS"));
    EXPECT_EQ(PaneLines("SDebug").value(0), "[Таблица 'CARDS']");
    EXPECT_EQ(grid->model()->rowCount(), kSourceCards);
}

TEST_F(MainFormTest, ReportShowsTheTargetStructureAndThePreviewTheSourceRows) {
    OpenBoth();
    auto* list = Find<QListWidget>("TBox");
    list->setCurrentItem(Entry("CARDS"));
    EXPECT_EQ(PaneLines("SDebug"),
              QStringList({"[Таблица 'CARDS']", "========", "[Поля]:", " ID: INTEGER", " NAME: VARCHAR", " PHOTO: BLOB",
                           " NOTE: SMALLINT", "[Триггеры]:", " BI_CARDS", "[Генераторы]:", " GEN_CARDS", "[Индексы]:",
                           " IX_CARDS_NAME"}));
    auto* grid = Find<QTableView>("DBGrid1");
    ASSERT_EQ(grid->model()->rowCount(), kSourceCards);
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_TRUE(grid->model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "card 1");
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), "(BLOB)");
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);

    list->setCurrentItem(Entry("EXTRA"));
    EXPECT_EQ(PaneLines("SDebug"), QStringList({"[Таблица 'EXTRA'] не найдена"}));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->model()->columnCount(), 1);
}

TEST_F(MainFormTest, ThePreviewReadsTheTableOfExactlyThatName) {
    {
        // A lower-case twin of CARDS, which only a quoted name reaches.
        db::Connection c("app_test_twin");
        c.SetParams(FbParams("src.fdb"));
        c.Open();
        c.Execute("CREATE TABLE \"cards\" (X VARCHAR(10))");
        c.Execute("INSERT INTO \"cards\" VALUES ('twin')");
    }
    OpenBoth();
    Find<QListWidget>("TBox")->setCurrentItem(Entry("cards"));
    auto* grid = Find<QTableView>("DBGrid1");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "X");
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "twin");
}

// A table whose target would round a column: not copyable and its report
// says why; "Разрешить округление" makes it copyable at once, and the report
// says what is rounded.
TEST_F(MainFormTest, TheRoundingBoxDecidesWhetherARoundingTableCanBeCopied) {
    ExecuteOnEmbeddedFb(FbParams("src.fdb"), {"CREATE TABLE PRICES (V NUMERIC(18,4))"});
    ExecuteOnEmbeddedFb(FbParams("dst.fdb"), {"CREATE TABLE PRICES (V NUMERIC(18,2))"});
    OpenBoth();
    auto* list = Find<QListWidget>("TBox");
    auto* box = Find<QCheckBox>("RoundCBox");
    ASSERT_FALSE(box->isChecked());
    EXPECT_FALSE(form_->IsTableCompatible("PRICES"));
    list->setCurrentItem(Entry("PRICES"));
    EXPECT_EQ(PaneLines("SDebug").constLast(),
              "Не могу перенести таблицу PRICES: столбец V источника (NUMERIC(18,4)) в столбце V приёмника "
              "(NUMERIC(18,2)) изменился бы без ошибки: значения округляются до 2 знаков после запятой. Если это "
              "допустимо, разрешите округление (trovix-cli --allow-rounding, в окне \"Разрешить округление\" на "
              "странице \"Параметры\").");

    box->setChecked(true);
    EXPECT_TRUE(form_->IsTableCompatible("PRICES"));
    list->setCurrentItem(Entry("CARDS"));
    list->setCurrentItem(Entry("PRICES"));
    EXPECT_EQ(PaneLines("SDebug").constLast(),
              "Таблица PRICES: столбец V источника (NUMERIC(18,4)) в столбце V приёмника (NUMERIC(18,2)) округляется "
              "(округление разрешено): значения округляются до 2 знаков после запятой.");
    box->setChecked(false);
    EXPECT_FALSE(form_->IsTableCompatible("PRICES"));
}

TEST_F(MainFormTest, CancelledLoginFailsTheOpenAndAcceptedLoginOpens) {
    Find<QCheckBox>("CBPass1")->setChecked(true);
    dialogs_.LoginAccepts = false;
    OpenSource();
    ASSERT_EQ(dialogs_.LoginsAsked.size(), 1u);
    EXPECT_EQ(dialogs_.LoginsAsked[0], "fb_source SYSDBA");
    EXPECT_FALSE(dm_->DBSource.Connected());
    EXPECT_TRUE(Enabled("SOpen"));
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Ошибка:  TOpenClick:  ", 0), 0u) << lines.back();

    dialogs_.LoginAccepts = true;
    Click("SOpen");
    EXPECT_TRUE(dm_->DBSource.Connected());
    EXPECT_FALSE(Enabled("SOpen"));
}

TEST_F(MainFormTest, FailedOpenIsOneErrorLineAndKeepsTheState) {
    store::SetAliasParams("broken", FbParams("missing.fdb").Text());
    form_->FillAliasLists();
    Select("BoxSource", "broken");
    Click("SOpen");
    EXPECT_TRUE(Enabled("SOpen"));
    EXPECT_FALSE(Enabled("ButRestart"));
    // One error line; the server's message may run over several lines.
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Ошибка:  TOpenClick:  ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("missing.fdb"), std::string::npos) << lines[0];
}

TEST(TableListDrawing, TickOnlyWhenChecked) {
    const auto ticks = [](bool checked) {
        QImage image(22, 22, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        app::TTableListDelegate::DrawCheckBox(&p, QRect(0, 0, 11, 11), checked);
        p.end();
        int black = 0;
        for (int y = 1; y < 10; ++y)
            for (int x = 1; x < 10; ++x)
                if (image.pixelColor(x, y) == QColor(Qt::black)) ++black;
        EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::black)) << "frame";
        return black;
    };
    EXPECT_EQ(ticks(false), 0);
    EXPECT_GT(ticks(true), 10);
}

}  // namespace
