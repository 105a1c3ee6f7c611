// The database creation's windows offscreen: the template dialog's rows,
// pick lists, masked passwords and server list; the log window and its
// saved file; and a whole creation from the manager's entry point with MS
// SQL Server statements recorded and the stand-in schema library, whose
// unfinished schema must reach the operator.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "TestDialogs.h"
#include "app/CreationLog.h"
#include "app/DatabaseCreator.h"
#include "app/TemplateDialog.h"
#include "db/testing/RecordingDriver.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/TemplateCreation.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace trovix;
using namespace trovix::app;
using namespace trovix::db::recording;

namespace {

// Returns the first grid row whose column 0 text equals name, or -1 when no row does.
int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == name) return r;
    return -1;
}

// Answers whichever modal window comes up while a call runs, on a timer.
class ModalAnswers {
public:
    // The timer fires every 20 ms while an event loop runs, including the loop of a modal window
    // opened by the called code. The object must therefore exist before that call and stays active
    // until it is destroyed.
    explicit ModalAnswers(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback runs on every tick while the modal window stays up, so an answer that
            // acts must close or accept the window to stop repeating.
            if (QWidget* w = QApplication::activeModalWidget()) answer_(w);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> answer_;
    // The timer is declared after answer_, so it is destroyed first and stops firing before the
    // function it calls goes away.
    QTimer timer_;
};

}  // namespace

TEST(TemplateDialogTest, RowsPickListsAndMaskedPasswordsByKind) {
    TfrmSQLTemplate dialog;
    dialog.SetKind(kDbKindMsSql);
    dialog.SetKind(kDbKindFirebird);  // the rows of the last kind only
    QTableWidget* grid = dialog.Grid();
    EXPECT_EQ(dialog.windowTitle(), "Параметры шаблона");
    EXPECT_EQ(grid->objectName(), "vleTemplateSettings");
    // Values gives the rows as name=value lines, each ended by CRLF, in grid order. Only
    // CharacterSet carries a default value.
    EXPECT_EQ(dialog.Values().Text(),
              "Server=\r\nProtocol=\r\nDatabase=\r\nCharacterSet=WIN1251\r\nadmuser=\r\nadmpass=\r\nuser=\r\npass=\r\n");
    // Row 0's name cell carries no editable flag.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);

    // Opening a persistent editor creates the row's widget, which is found by the object name "cb"
    // followed by the row name.
    grid->openPersistentEditor(grid->item(RowOf(grid, "CharacterSet"), 1));
    auto* charsets = grid->findChild<QComboBox*>("cbCharacterSet");
    ASSERT_NE(charsets, nullptr);
    EXPECT_EQ(charsets->count(), 50);
    EXPECT_EQ(charsets->currentText(), "WIN1251");
    grid->openPersistentEditor(grid->item(RowOf(grid, "Protocol"), 1));
    auto* protocols = grid->findChild<QComboBox*>("cbProtocol");
    ASSERT_NE(protocols, nullptr);
    EXPECT_EQ(protocols->itemText(3), "TCPIP");

    // The value set in the cell appears in the masked editor, and closing the editor keeps it in
    // Values.
    const int pass = RowOf(grid, "pass");
    grid->item(pass, 1)->setText("s3cret");
    grid->openPersistentEditor(grid->item(pass, 1));
    auto* edit = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(pass, 1)));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->text(), "s3cret");
    grid->closePersistentEditor(grid->item(pass, 1));
    EXPECT_EQ(dialog.Values().Value("pass"), "s3cret");
}

// Each kind's rows are in view at once, none cut at the bottom, and the
// value column fits the width (nothing to scroll to); an editor opened in a
// row is no taller than the row.
TEST(TemplateDialogTest, EveryRowOfAKindShowsWithoutScrolling) {
    for (const DbKind kind : {kDbKindFirebird, kDbKindMsSql, kDbKindOracle}) {
        // SCOPED_TRACE tags any failure inside the loop with the kind's number.
        SCOPED_TRACE(static_cast<int>(kind));
        TfrmSQLTemplate dialog;
        dialog.SetKind(kind);
        dialog.show();
        // show() and processEvents lay the grid out first; the geometry read below depends on that
        // layout.
        QApplication::processEvents();
        QTableWidget* grid = dialog.Grid();
        const int last = grid->rowCount() - 1;
        const QRect lastRow = grid->visualRect(grid->model()->index(last, 1));
        EXPECT_LE(lastRow.bottom(), grid->viewport()->height());
        EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        // Row 0 is compared with a default line editor's preferred height, so an editor opened in
        // the row fits inside it.
        EXPECT_GE(grid->rowHeight(0), QLineEdit().sizeHint().height());
    }
}

TEST(TemplateDialogTest, ServerButtonPutsTheChosenServerIntoItsRow) {
    TfrmSQLTemplate dialog;
    dialog.SetKind(kDbKindMsSql);
    // The injected source lists two servers. The dialog preselects the first one, and the answer
    // below then picks the second.
    dialog.SetServerSource([] { return std::vector<std::string>{"alpha", "beta\\SQLEXPRESS"}; });
    QTableWidget* grid = dialog.Grid();
    grid->openPersistentEditor(grid->item(RowOf(grid, "Server"), 1));
    auto* button = grid->findChild<QToolButton*>("btnServerList");
    ASSERT_NE(button, nullptr);
    QString first;
    // Only the window named frmSrvList is answered. The answer records the preselected entry,
    // selects row 1 and accepts.
    ModalAnswers answers([&](QWidget* w) {
        if (w->objectName() != "frmSrvList") return;
        auto* list = w->findChild<QListWidget*>("lbServList");
        first = list->currentItem()->text();
        list->setCurrentRow(1);
        static_cast<QDialog*>(w)->accept();
    });
    button->click();
    EXPECT_EQ(first, "alpha");
    // Closing the editor commits its text to the cell, where Values reads it.
    grid->closePersistentEditor(grid->item(RowOf(grid, "Server"), 1));
    EXPECT_EQ(dialog.Values().Value("Server"), "beta\\SQLEXPRESS");
}

TEST(TemplateDialogTest, FreeTdsSectionsAreTheKnownServers) {
    // Section names are trimmed of spaces and keep their case. The [global] section and the line
    // starting with ';' are not counted.
    EXPECT_EQ(creators::ServersOfFreeTdsConf("[global]\n tds version = 7.4\n[ sql1 ]\nhost = a\n; [x]\n[Sql2]\r\n"),
              (std::vector<std::string>{"sql1", "Sql2"}));
}

TEST(CreationLogTest, SinkLinesAndTheSavedFile) {
    TfrmLogAct log;
    TCreationLogSink sink(log);
    sink.Write(5, "начало");
    sink.Write(2, "ошибка");
    sink.Write(7, "прочее");
    // Level 5 reads INFO, 2 reads ERROR, and an unlisted level such as 7 reads MESSAGE. Each label
    // is right-aligned to eight characters.
    EXPECT_EQ(log.Lines(), (QStringList{"    INFO начало", "   ERROR ошибка", " MESSAGE прочее"}));
    log.show();
    EXPECT_EQ(log.windowTitle(), "Лог");
    EXPECT_EQ(log.findChild<QPushButton*>("btnSave")->text(), "Сохранить");
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("log.txt"));
    ASSERT_TRUE(log.SaveTo(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the same lines in UTF-8, each ended by a single newline.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), "    INFO начало\n   ERROR ошибка\n MESSAGE прочее\n");
    // SaveTo returns false when the folder does not exist and does not create it.
    EXPECT_FALSE(log.SaveTo(QString::fromStdString(dir.File("missing/folder/log.txt"))));
}

namespace {

// A one-row, one-column integer result, enough for a query whose only use is whether a row comes
// back.
ResultSet OneRow() { return {{Column("X", ftInteger)}, {{1}}}; }

// Fills in the passwords and confirms the template dialog, then records and
// closes the log window when it is shown modally.
struct CreatorRun {
    QStringList LogLines;
    bool LogShown = false;
    std::optional<ParamText> Result;

    // The ModalAnswers lives through the whole RunDatabaseCreator call, so a log window shown
    // modally inside it is captured and closed. confirm chooses between accepting and rejecting
    // the template dialog.
    void Run(DbKind kind, const ParamText* rows, test::TestDialogs& boxes, bool confirm = true) {
        ModalAnswers answers([this](QWidget* w) {
            if (w->objectName() == "frmLogAct") {
                LogShown = true;
                LogLines = static_cast<TfrmLogAct*>(w)->Lines();
                w->close();
            }
        });
        Result = RunDatabaseCreator(nullptr, kind, rows, false, boxes, [confirm](TfrmSQLTemplate& d) {
            ParamText v = d.Values();
            v.Set("admpass", "Adm1n");
            v.Set("pass", "Secret1");
            v.Set("Server", "sqlhost");
            d.SetValues(v);
            // A zero-delay single shot runs once the dialog's own event loop is running, so accept
            // or reject reaches a dialog that is already executing.
            QTimer::singleShot(0, &d, confirm ? &QDialog::accept : &QDialog::reject);
        });
    }
};

}  // namespace

TEST(DatabaseCreatorTest, CreationAsksShowsItsLogAndReportsAnUnfinishedSchema) {
    test::ScopedEnv home("TROVIX_HOME", FAKE_VELUMBRA_DIR);
    ScopedRecordingDriver ms("MSSQL");
    // The DB_ID query gets one row back, and the log checked below then contains a DROP DATABASE
    // for vorka_ms.
    ms.Script().Add(Rule::Prefix("SELECT 1 WHERE DB_ID").Returns(OneRow()));
    test::TestDialogs boxes;
    // Two OK answers, one for each of the two boxes the run is expected to show.
    boxes.BoxAnswers = {kIdOk, kIdOk};

    CreatorRun run;
    run.Run(kDbKindMsSql, nullptr, boxes);
    ASSERT_TRUE(run.Result.has_value());
    EXPECT_EQ(run.Result->Value("Database"), "vorka_ms");
    EXPECT_EQ(run.Result->Value("User_Name"), "vorka");
    EXPECT_EQ(run.Result->Value("MARS"), "Yes");  // a new configuration's own rows stay
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, "При создании нового шаблона старая база будет удалена. Продолжить?");
    EXPECT_EQ(boxes.Boxes[0].Title, "Предупреждение");
    EXPECT_EQ(boxes.Boxes[0].Style, kMbOkCancel | kMbIconWarning);
    // The stand-in library answers 42: the operator is told.
    EXPECT_EQ(boxes.Boxes[1].Text, "База данных создана, но её схема не завершена.\n" +
                                       creators::SchemaIncompleteMessage(42));
    EXPECT_TRUE(run.LogShown);
    ASSERT_FALSE(run.LogLines.isEmpty());
    EXPECT_TRUE(run.LogLines.front().startsWith("    INFO Подключение к серверу")) << run.LogLines.front().toStdString();
    EXPECT_TRUE(run.LogLines.contains("    INFO Выполняется: DROP DATABASE [vorka_ms]"));
    // The last log line carries the same incomplete-schema message at level 2, which the sink
    // writes as ERROR.
    EXPECT_EQ(run.LogLines.back().toStdString(), creators::LogLine(2, creators::SchemaIncompleteMessage(42)));
}

TEST(DatabaseCreatorTest, CancelAndAnUnreachableServerChangeNothing) {
    test::ScopedEnv home("TROVIX_HOME", FAKE_VELUMBRA_DIR);
    ScopedRecordingDriver ms("MSSQL");
    test::TestDialogs boxes;
    // Existing rows are passed, so the dialog starts from a configuration that names the database
    // prod.
    const ParamText rows("User_Name=vorka\r\nPassword=old\r\nDatabase=prod\r\nServer=sqlhost\r\n");

    CreatorRun cancelled;
    cancelled.Run(kDbKindMsSql, &rows, boxes, false);
    EXPECT_FALSE(cancelled.Result.has_value());
    // A rejected dialog leaves the driver untouched: no event was recorded and no box was shown.
    EXPECT_TRUE(ms.Script().Events().empty());
    EXPECT_TRUE(boxes.Boxes.empty());

    // Every Open now fails, so the run ends without a log window and with a single message box.
    ms.Script().Add(Rule::ForOperation(EventKind::Open).Fails("Unable to connect: Adaptive Server is unavailable"));
    CreatorRun unreachable;
    unreachable.Run(kDbKindMsSql, &rows, boxes);
    EXPECT_FALSE(unreachable.Result.has_value());
    EXPECT_FALSE(unreachable.LogShown);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "База данных для нового шаблона недоступна.");
    // The first recorded event was aimed at the master database rather than the configuration's
    // prod.
    EXPECT_EQ(ms.Script().Events().front().Params.Value("Database"), "master");
}
