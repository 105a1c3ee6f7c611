// The import dialog offscreen: what it lists and shows, and what pressing
// "Импорт" or "Отмена" stores.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "AppFixture.h"
#include "TestDialogs.h"
#include "app/ImportSettingsForm.h"
#include "dbmanager/ConfigStore.h"
#include "support/BdeFiles.h"
#include "support/TempDir.h"

using namespace trovix;
using trovix::test::TempDir;

namespace {

// Each test points the private folders at a fresh temporary folder and writes the sample BDE file
// there as IDAPI32.CFG. TearDown undoes the folder redirection.
class ImportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UsePrivateFolders(dir_);
        bde_ = dir_.File("IDAPI32.CFG");
        test::WriteFile(bde_, test::SampleBdeFile());
    }
    void TearDown() override { test::ForgetPrivateFolders(); }

    // Runs `act` on the dialog once it is shown modally.
    static void WhenShown(std::function<void(app::TfrmImportSettings&)> act) {
        // A zero-delay shot runs once ShowImportSettings has entered its modal loop. If another
        // window is modal, it is closed so the blocking call returns instead of hanging.
        QTimer::singleShot(0, [act] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<app::TfrmImportSettings*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "the import dialog is not the modal window";
                if (modal) modal->close();  // so that the test ends
                return;
            }
            act(*dialog);
        });
    }
    static void Mark(app::TfrmImportSettings& d, std::initializer_list<int> rows) {
        auto* list = d.findChild<QListWidget*>("ListBox1");
        // Selection mode is extended, so each row marked adds to the selection.
        for (int row : rows) list->item(row)->setSelected(true);
    }

    TempDir dir_;
    std::string bde_;
    test::TestDialogs dialogs_;
};

}  // namespace

TEST_F(ImportDialogTest, ListsTheKeptAliasesAndShowsTheParametersOfTheOneClicked) {
    // The parsed file keeps three aliases, shown in file order.
    app::TfrmImportSettings d(store::ReadBdeConfigFile(bde_));
    d.show();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Импорт"));
    EXPECT_EQ(d.size(), QSize(181, 252));
    EXPECT_EQ(d.findChild<QLabel*>("Label1")->text(), "BDE Database Aliases");
    EXPECT_EQ(d.findChild<QPushButton*>("btnImport")->text(), QString::fromUtf8("Импорт"));
    EXPECT_EQ(d.findChild<QPushButton*>("btnCancel")->text(), QString::fromUtf8("Отмена"));
    auto* list = d.findChild<QListWidget*>("ListBox1");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "FB1");
    EXPECT_EQ(list->item(1)->text(), "ORA1");
    EXPECT_EQ(list->item(2)->text(), "MS1");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);

    auto* grid = d.findChild<QTableWidget*>("ValueListEditor1");
    // The parameter grid has zero width until an alias is clicked.
    EXPECT_EQ(grid->width(), 0);
    const QRect second = list->visualItemRect(list->item(1));
    // Clicking ORA1 fills the grid with its raw BDE parameters, TYPE first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), "TYPE");
    EXPECT_EQ(grid->item(0, 1)->text(), "ORACLE");
    EXPECT_EQ(grid->item(1, 0)->text(), "SERVER NAME");
    EXPECT_EQ(grid->item(1, 1)->text(), "orcl");
}

TEST_F(ImportDialogTest, ImportStoresTheMarkedAliasesAskingBeforeReplacing) {
    store::SetAliasParams("MS1", "DB_TYPE=4\r\nDriverID=MSSQL\r\nDatabase=mine\r\n");
    // No declines replacing the existing MS1, which keeps Database=mine.
    dialogs_.BoxAnswers = {kIdNo};
    WhenShown([](app::TfrmImportSettings& d) {
        // MS1 and FB1 are marked. The unmarked ORA1 is not stored.
        Mark(d, {2, 0});
        d.findChild<QPushButton*>("btnImport")->click();
    });
    // Import returns true even when one replacement was declined.
    EXPECT_TRUE(app::ShowImportSettings(nullptr, bde_, dialogs_));
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Конфигурация с именем \"MS1\" уже существует.\nПерезаписать конфигурацию?");
    EXPECT_EQ(dialogs_.Boxes[0].Title, "Предупреждение");
    EXPECT_EQ(dialogs_.Boxes[0].Style, kMbYesNo);
    EXPECT_EQ(ParamText(store::GetAliasParams("MS1")).Value("Database"), "mine");
    // FB1 is stored converted to the store's Firebird form, with DB_TYPE and DriverID first.
    EXPECT_EQ(store::GetAliasParams("FB1"),
              "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=SYSDBA\r\nPassword=\r\nDatabase=D:\\db\\base.gdb\r\n"
              "Server=srv1\r\nCharacterSet=WIN1251\r\n");
    EXPECT_EQ(store::GetAliasParams("ORA1"), "");

    // "Отмена" stores nothing, whatever is marked.
    WhenShown([](app::TfrmImportSettings& d) {
        Mark(d, {1});
        d.findChild<QPushButton*>("btnCancel")->click();
    });
    // Cancel returns false.
    EXPECT_FALSE(app::ShowImportSettings(nullptr, bde_, dialogs_));
    EXPECT_EQ(store::GetAliasParams("ORA1"), "");
    // A file that cannot be read reaches the caller before any window shows.
    EXPECT_THROW(app::ShowImportSettings(nullptr, dir_.File("none.cfg"), dialogs_), store::BdeConfigError);
}
