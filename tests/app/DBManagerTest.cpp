// The configuration manager window on the store of the windows' test frame
// (fb_source and fb_target, embedded Firebird): adding, checking, saving and
// opening from the main window; renaming and deleting with their questions;
// the questions on leaving changed rows; the native/ODBC snapshots; and the
// messages of a failed opening in the main window.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <functional>

#include "AppFixture.h"
#include "app/DBManagerForm.h"
#include "app/ManagerDialogs.h"
#include "app/OdbcWizard.h"
#include "db/DbError.h"
#include "db/Driver.h"
#include "db/OdbcSetup.h"
#include "app/Strings.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "transfer/Messages.h"

using namespace trovix;
using namespace trovix::test;
using app::TfrmDBManager;

namespace {

// Runs `answer` on the next modal window of type W once it is up.
template <typename W>
void AnswerModal(std::function<void(W*)> answer) {
    // The timer polls every 10 ms because the modal window only appears once the triggering call
    // has entered its own event loop, and the timer fires from inside that loop. It deletes itself
    // through deleteLater after the first match, so each call answers one window.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // A modal window of another type is skipped and polling goes on until a W becomes the
        // active modal widget.
        if (auto* w = dynamic_cast<W*>(QApplication::activeModalWidget())) {
            // Stopping before answer runs keeps the handler from firing on the same window again
            // while answer is still working or before the window closes.
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

// Tests share the main window form_, the recorded message boxes in dialogs_ (answered in order
// from BoxAnswers), the data module dm_ and the temporary folder dir_ from AppFixture.
class DBManagerTest : public AppFixture {
protected:
    void BeforeShow() override {
        // Routes the main window's opening of the manager through ShowDBManagerWindow with this
        // fixture's dialogs_, so boxes raised inside the manager are recorded too.
        store::SetShowDBManagerHook([this] { return app::ShowDBManagerWindow(form_.get(), dialogs_); });
    }
    void TearDown() override {
        // The hook captures this fixture, so it is cleared before the base teardown and no later
        // test can reach it.
        store::SetShowDBManagerHook({});
        AppFixture::TearDown();
    }

    // Builds a manager without the main window. show and processEvents let it lay out and fill its
    // tree before a test picks nodes.
    std::unique_ptr<TfrmDBManager> Manager() {
        auto m = std::make_unique<TfrmDBManager>(dialogs_, form_.get());
        m->show();
        QApplication::processEvents();
        return m;
    }
    // Widgets are found by object name, so these strings must match the form's names exactly,
    // including the spelling of "tvALiasList".
    static QTreeWidget* Tree(TfrmDBManager& m) { return m.findChild<QTreeWidget*>("tvALiasList"); }
    static QTableWidget* Grid(TfrmDBManager& m) { return m.findChild<QTableWidget*>("vleSettings"); }
    static QAction* Action(TfrmDBManager& m, const char* name) { return m.findChild<QAction*>(name); }
    static void Pick(TfrmDBManager& m, const QString& name) {
        QTreeWidgetItem* node = m.FindNode(name);
        // An ASSERT inside a void helper returns only from the helper, so the calling test
        // continues after the failure is recorded.
        ASSERT_NE(node, nullptr) << name.toStdString();
        // Setting the current item is what the tests use in place of a click, and it raises the
        // same leave-row questions.
        Tree(m)->setCurrentItem(node);
    }
    static void SetValue(TfrmDBManager& m, const char* row, const std::string& value) {
        QTableWidget* grid = Grid(m);
        // Finds the row by its name in column 0 and writes column 1. Writing through the item is
        // what marks the configuration changed, as the Save state in the tests shows.
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == row) {
                grid->item(r, 1)->setText(QString::fromStdString(value));
                return;
            }
        ADD_FAILURE() << "no row " << row;
    }
    static std::string Enabled(TfrmDBManager& m) {
        std::string s;
        // Drops the "act" prefix with substr(3) and appends "+" or "-" per action in this fixed
        // order, giving strings such as "Add- Delete+ " that compare whole.
        for (const char* a : {"actAdd", "actDelete", "actRename", "actSave", "actCancel", "actCheckDB",
                              "actAddSettings", "actODBCCheck", "actWizard"})
            s += std::string(a).substr(3) + (Action(m, a)->isEnabled() ? "+ " : "- ");
        return s;
    }
    // Returns the child node names under the root of one database kind, in tree order.
    static std::vector<std::string> Children(TfrmDBManager& m, DbKind kind) {
        std::vector<std::string> names;
        QTreeWidgetItem* root = m.Root(kind);
        for (int i = 0; i < root->childCount(); ++i) names.push_back(root->child(i)->text(0).toStdString());
        return names;
    }
    // An empty result is what these tests take as "not stored".
    std::string Stored(const std::string& name) const { return store::GetAliasParams(name); }
};

TEST_F(DBManagerTest, AddedFirebirdConfigurationIsCheckedSavedAndOpensFromTheMainWindow) {
    // A real database with table T1 lets the saved configuration connect and list one table.
    CreateDatabase("new.fdb", {"CREATE TABLE T1 (A INTEGER)"});
    const std::string file = dir_.File("new.fdb");
    std::string rowsOfNew, enabledWhilePending;
    // The lambda runs inside the manager that the SpeedButton1 click opens modally, and it must
    // close the manager for that click to return.
    AnswerModal<TfrmDBManager>([&](TfrmDBManager* m) {
        EXPECT_EQ(m->windowTitle().toStdString(), app::strings::kManagerCaption);
        EXPECT_EQ(Children(*m, kDbKindFirebird), (std::vector<std::string>{"fb_source", "fb_target"}));
        // Selecting the Firebird root makes actAdd create a Firebird node.
        Tree(*m)->setCurrentItem(m->Root(kDbKindFirebird));
        Action(*m, "actAdd")->trigger();
        // Captured while the new node is pending. Add, Delete, CheckDB and AddSettings are off
        // until it is saved or cancelled.
        rowsOfNew = m->GridRows().Text();
        enabledWhilePending = Enabled(*m);
        SetValue(*m, "Database", file);
        SetValue(*m, "Server", "");
        SetValue(*m, "CharacterSet", "UTF8");
        // Saving stores the node under the generated name db_FB_1, with the DB_TYPE, DriverID and
        // SQLDialect rows added around the grid rows.
        Action(*m, "actSave")->trigger();
        // Saved and unchanged: the check goes by name, through the wait window.
        Action(*m, "actCheckDB")->trigger();
        // An unsaved edit is checked as the text it would be saved as.
        SetValue(*m, "Database", dir_.File("missing.fdb"));
        Action(*m, "actCheckDB")->trigger();
        // Cancel drops the unsaved Database edit, so closing asks nothing.
        Action(*m, "actCancel")->trigger();
        m->close();
    });
    Click("SpeedButton1");

    EXPECT_EQ(rowsOfNew, "User_Name=sysdba\r\nPassword=" + DefaultPassword() +
                             "\r\nDatabase=\r\nServer=localhost\r\nCharacterSet=WIN1251\r\n");
    EXPECT_EQ(enabledWhilePending, "Add- Delete- Rename+ Save+ Cancel+ CheckDB- AddSettings- ODBCCheck- Wizard- ");
    EXPECT_EQ(Stored("db_FB_1"), "DB_TYPE=2\r\nDriverID=IB\r\nUser_Name=sysdba\r\nPassword=" + DefaultPassword() +
                                     "\r\nDatabase=" + file + "\r\nServer=\r\nCharacterSet=UTF8\r\nSQLDialect=1\r\n");
    // One box per check, success then failure. The wait window records no box.
    ASSERT_EQ(dialogs_.Boxes.size(), 2u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Соединение с базой данных для конфигурации \"db_FB_1\" установлено!");
    EXPECT_EQ(dialogs_.Boxes[0].Title, "Сообщение");
    EXPECT_EQ(dialogs_.Boxes[1].Text, "База данных для конфигурации \"db_FB_1\" не доступна.");
    EXPECT_EQ(dialogs_.Boxes[1].Style, kMbOk | kMbIconError);

    // The main window lists the new configuration on return and opens it.
    auto* box = Find<QComboBox>("BoxSource");
    ASSERT_GE(box->findText("db_FB_1"), 0);
    Select("BoxSource", "db_FB_1");
    Click("SOpen");
    // The one table T1 shows in TBox once the source is connected.
    EXPECT_TRUE(dm_->DBSource.Connected());
    EXPECT_EQ(Find<QListWidget>("TBox")->count(), 1);
}

TEST_F(DBManagerTest, NewNamesCountOnAndLeavingANewConfigurationAsksToSaveIt) {
    auto m = Manager();
    // Selecting the MS SQL root makes the new node an MS SQL one, with MARS=Yes among its
    // defaults.
    Tree(*m)->setCurrentItem(m->Root(kDbKindMsSql));
    Action(*m, "actAdd")->trigger();
    EXPECT_EQ(m->GridRows().Text(), "User_Name=\r\nPassword=\r\nDatabase=\r\nServer=\r\nMARS=Yes\r\n");
    // No: the new node goes and nothing is stored.
    dialogs_.BoxAnswers = {kIdNo};
    Pick(*m, "fb_source");
    EXPECT_EQ(Children(*m, kDbKindMsSql), std::vector<std::string>{});
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, app::strings::kAskSaveNew);
    // A new node is asked with Yes/No only. Changed rows of a stored node get Yes/No/Cancel.
    EXPECT_EQ(dialogs_.Boxes[0].Style, kMbYesNo | app::kMbIconQuestion);
    EXPECT_EQ(Stored("db_MSSQL_1"), "");

    // Cancel removes the new node; the next one gets the next free number.
    Tree(*m)->setCurrentItem(m->Root(kDbKindOracle));
    Action(*m, "actAdd")->trigger();
    EXPECT_EQ(m->GridRows().Text(),
              "User_Name=\r\nPassword=\r\nDatabase=\r\nCharacterSet=CL8MSWIN1251\r\nAuthMode=Normal\r\n");
    Action(*m, "actCancel")->trigger();
    // Cancel on a pending node puts the selection back on its root.
    EXPECT_EQ(Tree(*m)->currentItem(), m->Root(kDbKindOracle));
    EXPECT_EQ(Children(*m, kDbKindOracle), std::vector<std::string>{});

    // Yes saves it under its generated name.
    store::SetAliasParams("db_FB_7", "DB_TYPE=2\r\nDriverID=IB\r\n");
    m->FillForm();
    Pick(*m, "db_FB_7");
    Action(*m, "actAdd")->trigger();
    EXPECT_EQ(Tree(*m)->currentItem()->text(0), "db_FB_8");
    dialogs_.BoxAnswers = {kIdYes};
    Pick(*m, "fb_source");
    EXPECT_NE(Stored("db_FB_8"), "");
    // The saved node is appended after db_FB_7 in tree order.
    EXPECT_EQ(Children(*m, kDbKindFirebird), (std::vector<std::string>{"fb_source", "fb_target", "db_FB_7", "db_FB_8"}));
}

TEST_F(DBManagerTest, ChangedRowsAskOnLeavingAndOnClosing) {
    auto m = Manager();
    Pick(*m, "fb_source");
    const std::string before = Stored("fb_source");
    // Unchanged Firebird node: Save and Cancel are off, and Wizard is off for a non-ODBC kind.
    EXPECT_EQ(Enabled(*m), "Add+ Delete+ Rename+ Save- Cancel- CheckDB+ AddSettings+ ODBCCheck+ Wizard- ");
    SetValue(*m, "User_Name", "OTHER");
    // After an edit Add is off until the change is saved or dropped.
    EXPECT_EQ(Enabled(*m), "Add- Delete+ Rename+ Save+ Cancel+ CheckDB+ AddSettings+ ODBCCheck+ Wizard- ");

    // The password is drawn masked: two passwords of one length look alike,
    // while any other value shows.
    const auto drawn = [&] { return Grid(*m)->viewport()->grab().toImage(); };
    SetValue(*m, "Password", "abc");
    const QImage abc = drawn();
    SetValue(*m, "Password", "xyz");
    EXPECT_EQ(drawn(), abc);
    SetValue(*m, "Database", "other.fdb");
    EXPECT_NE(drawn(), abc);

    // Cancel keeps the selection on fb_source with its edit still pending.
    dialogs_.BoxAnswers = {kIdCancel};
    Pick(*m, "fb_target");
    EXPECT_EQ(Tree(*m)->currentItem()->text(0), "fb_source");
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, app::strings::kAskSaveChanged);
    EXPECT_EQ(dialogs_.Boxes[0].Style, app::kMbYesNoCancel | app::kMbIconQuestion);

    // No drops the edit, so the store keeps its earlier text and the selection moves on.
    dialogs_.BoxAnswers = {kIdNo};
    Pick(*m, "fb_target");
    EXPECT_EQ(Tree(*m)->currentItem()->text(0), "fb_target");
    EXPECT_EQ(Stored("fb_source"), before);

    // Closing asks the same question; Cancel keeps the window open, Yes saves.
    SetValue(*m, "User_Name", "OTHER");
    dialogs_.BoxAnswers = {kIdCancel};
    m->close();
    // Cancel in the close question keeps the window open.
    EXPECT_TRUE(m->isVisible());
    dialogs_.BoxAnswers = {kIdYes};
    m->close();
    EXPECT_FALSE(m->isVisible());
    // ParamText parses the stored "Key=Value\r\n" text, and Value looks up one key.
    EXPECT_EQ(ParamText(Stored("fb_target")).Value("User_Name"), "OTHER");
    // A Firebird configuration saved here carries SQLDialect=1.
    EXPECT_EQ(ParamText(Stored("fb_target")).Value("SQLDialect"), "1");
}

TEST_F(DBManagerTest, RenameRefusesTakenNamesAndCarriesUnsavedEdits) {
    auto m = Manager();
    Pick(*m, "fb_target");
    SetValue(*m, "User_Name", "EDITED");
    // "FB_SOURCE" differs from fb_source only in case yet is refused, and "oracle" is refused too.
    // A name of spaces only gets the empty-name box.
    for (const char* taken : {"FB_SOURCE", "oracle", "   "}) {
        // Armed again before each trigger, since each call answers one window only.
        AnswerModal<app::TfrmInputPass>([taken](app::TfrmInputPass* d) {
            EXPECT_EQ(d->windowTitle().toStdString(), app::strings::kRenameCaption);
            EXPECT_EQ(d->Text(), "fb_target");
            // The rename prompt reuses TfrmInputPass with normal echo, so the name is readable.
            EXPECT_EQ(d->findChild<QLineEdit*>()->echoMode(), QLineEdit::Normal);
            d->SetText(taken);
            d->accept();
        });
        Action(*m, "actRename")->trigger();
    }
    ASSERT_EQ(dialogs_.Boxes.size(), 3u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, app::strings::kNameTaken);
    EXPECT_EQ(dialogs_.Boxes[0].Title, app::strings::kWarning);
    EXPECT_EQ(dialogs_.Boxes[1].Text, app::strings::kNameTaken);
    EXPECT_EQ(dialogs_.Boxes[2].Text, app::strings::kNameEmpty);
    // Refused names leave the stored configuration in place.
    EXPECT_NE(Stored("fb_target"), "");

    AnswerModal<app::TfrmInputPass>([](app::TfrmInputPass* d) {
        d->SetText("renamed");
        d->accept();
    });
    Action(*m, "actRename")->trigger();
    // A rename moves the stored entry and carries the unsaved User_Name edit, so Save is off
    // afterwards.
    EXPECT_EQ(Stored("fb_target"), "");
    EXPECT_EQ(ParamText(Stored("renamed")).Value("User_Name"), "EDITED");
    EXPECT_FALSE(Action(*m, "actSave")->isEnabled());

    // An edit in place renames too, and a refused one snaps back.
    QTreeWidgetItem* node = m->FindNode("renamed");
    // Editing the node text in place goes through the same rename. "Fb_Source" clashes with
    // fb_source regardless of case, so the text reverts to "renamed".
    node->setText(0, "Fb_Source");
    EXPECT_EQ(node->text(0), "renamed");
    node->setText(0, "in_place");
    EXPECT_NE(Stored("in_place"), "");
    EXPECT_EQ(Stored("renamed"), "");
}

TEST_F(DBManagerTest, DeleteAsksAndSelectsTheNeighbourThenTheRoot) {
    auto m = Manager();
    Pick(*m, "fb_target");
    dialogs_.BoxAnswers = {kIdNo};
    // No leaves both the node and the stored entry.
    Action(*m, "actDelete")->trigger();
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, "Удалить конфигурацию \"fb_target\"");
    EXPECT_EQ(dialogs_.Boxes[0].Title, "Подтверждение");
    EXPECT_NE(Stored("fb_target"), "");

    dialogs_.BoxAnswers = {kIdYes};
    Action(*m, "actDelete")->trigger();
    EXPECT_EQ(Stored("fb_target"), "");
    // After a delete the selection moves to the neighbouring node.
    EXPECT_EQ(Tree(*m)->currentItem()->text(0), "fb_source");
    // A configuration the store no longer holds loses its node all the same.
    store::DeleteAlias("fb_source");
    dialogs_.BoxAnswers = {kIdYes};
    Action(*m, "actDelete")->trigger();
    EXPECT_EQ(Tree(*m)->currentItem(), m->Root(kDbKindFirebird));
    EXPECT_EQ(m->GridRows().Count(), 0u);
}

TEST_F(DBManagerTest, OdbcBoxKeepsBothSnapshotsAndSavesTheOdbcRows) {
    // DB_TYPE=4 with DriverID=MSSQL opens in native mode, filling missing rows with defaults.
    store::SetAliasParams("ms", "DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=db1\r\nUser_Name=sa\r\nPassword=pw\r\n");
    auto m = Manager();
    Pick(*m, "ms");
    EXPECT_EQ(m->GridRows().Text(), "User_Name=sa\r\nPassword=pw\r\nDatabase=\r\nServer=db1\r\nMARS=Yes\r\n");
    auto* box = m->findChild<QCheckBox*>("cbODBC");
    // Checking cbODBC swaps the grid to the ODBC rows. Each mode keeps its own snapshot, so
    // switching back restores Server=db1 and then the ODBCAdvanced edit.
    box->setChecked(true);
    EXPECT_EQ(m->GridRows().Text(), "ODBCAdvanced=;MARS_Connection=yes\r\nODBCDriver=\r\n");
    EXPECT_TRUE(Action(*m, "actWizard")->isEnabled());
    SetValue(*m, "ODBCAdvanced", "DSN=x;MARS_Connection=yes");
    box->setChecked(false);
    EXPECT_EQ(m->GridRows().Value("Server"), "db1");
    box->setChecked(true);
    EXPECT_EQ(m->GridRows().Value("ODBCAdvanced"), "DSN=x;MARS_Connection=yes");

    // Extra parameters: the ODBC group is offered; the chosen rows follow.
    AnswerModal<app::TfrmAddParams>([](app::TfrmAddParams* d) {
        QListWidget* list = d->List();
        EXPECT_EQ(list->item(list->count() - 1)->text(), "NumericFormat");
        EXPECT_TRUE(list->findItems("ODBCAdvanced", Qt::MatchExactly).isEmpty());
        list->findItems("DSN", Qt::MatchExactly).first()->setSelected(true);
        d->accept();
    });
    Action(*m, "actAddSettings")->trigger();
    EXPECT_TRUE(m->GridRows().Has("DSN"));

    Action(*m, "actSave")->trigger();
    // Saving in ODBC mode stores DriverID=ODBC and only the ODBC rows plus DSN. The native rows,
    // Server included, are not kept.
    EXPECT_EQ(Stored("ms"), "DB_TYPE=4\r\nDriverID=ODBC\r\nODBCAdvanced=DSN=x;MARS_Connection=yes\r\nODBCDriver=\r\nDSN=\r\n");
    EXPECT_FALSE(Action(*m, "actSave")->isEnabled());

    // Filled again, the configuration shows in ODBC mode.
    m->FillForm();
    Pick(*m, "ms");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(m->GridRows().Value("ODBCAdvanced"), "DSN=x;MARS_Connection=yes");
}

// The main window's messages when a database does not open: the
// configuration's name, the reason and what to do.
TEST_F(DBManagerTest, OpenFailuresNameTheConfigurationInABox) {
    // Firebird parameters for a file that is never created.
    ParamText missing = FbParams("missing.fdb");
    store::SetAliasParams("lost_db", missing.Text());
    {
        // Five raw bytes are written as the stored value of "broken", bypassing the normal
        // parameter text. RefreshAliasLists puts both new names into the combo boxes.
        RegKey key = *RegKey::Open(RegRoot::CurrentUser, store::kAliasKey, true);
        key.WriteBinary("broken", std::string("\x78\x9c\x01\x02\x03", 5));
    }
    form_->RefreshAliasLists();

    Select("BoxSource", "lost_db");
    Click("SOpen");
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    const std::string text = dialogs_.Boxes[0].Text;
    EXPECT_NE(text.find("конфигурации \"lost_db\": файл базы данных не найден"), std::string::npos) << text;
    // The message names the configuration, not the component DBSource.
    EXPECT_EQ(text.find("DBSource"), std::string::npos);
    EXPECT_FALSE(dm_->DBSource.Connected());

    // The log-in prompt cancelled.
    Find<QCheckBox>("CBPass1")->setChecked(true);
    dialogs_.LoginAccepts = false;
    Select("BoxSource", "fb_source");
    Click("SOpen");
    ASSERT_EQ(dialogs_.Boxes.size(), 2u);
    EXPECT_EQ(dialogs_.Boxes[1].Text, "База данных конфигурации \"fb_source\" не открыта: ввод пароля отменён.");

    // A damaged stored configuration is offered for deletion.
    dialogs_.BoxAnswers = {kIdYes};
    Select("BoxSource", "broken");
    Click("SOpen");
    ASSERT_EQ(dialogs_.Boxes.size(), 3u);
    // rfind with position 0 checks that the text starts with this phrase.
    EXPECT_EQ(dialogs_.Boxes[2].Text.rfind("Сохранённая конфигурация \"broken\" повреждена", 0), 0u)
        << dialogs_.Boxes[2].Text;
    EXPECT_EQ(Find<QComboBox>("BoxSource")->findText("broken"), -1);
    EXPECT_FALSE(store::StoredAliasFault("broken"));
}

}  // namespace

namespace {

// The ODBC helper over the installed unixODBC: the servers FreeTDS knows
// (none here, said plainly), and the connection string with values braced.
TEST_F(DBManagerTest, OdbcHelperBracesValuesAndSaysWhenNoServerCanBeListed) {
    const auto setup = db::OdbcSetup();
    // Skips on machines where unixODBC cannot be loaded or lists no driver.
    if (!setup || setup->List().Drivers.empty()) GTEST_SKIP() << "no ODBC driver is installed";
    const std::string conf = dir_.File("freetds.conf");
    { std::ofstream(conf) << "[global]\n\ttds version = auto\n"; }
    setenv("FREETDSCONF", conf.c_str(), 1);
    app::TOdbcWizard wizard({}, dialogs_, form_.get());
    unsetenv("FREETDSCONF");
    ASSERT_TRUE(wizard.Available());
    EXPECT_TRUE(wizard.findChild<QLabel*>("lblServers")->text().startsWith("Список серверов MS SQL недоступен"));

    wizard.findChild<QRadioButton*>("rbDriver")->setChecked(true);
    auto* driver = wizard.findChild<QComboBox*>("cbDriver");
    // Values holding ";" or "}" are wrapped in braces and a "}" is doubled, so "srv;1" becomes
    // "{srv;1}" and "d}b" becomes "{d}}b}". User and password stay out of ODBCAdvanced, and the
    // password goes to its own row.
    wizard.findChild<QComboBox*>("cbServer")->setCurrentText("srv;1");
    wizard.findChild<QLineEdit*>("edDatabase")->setText("d}b");
    wizard.findChild<QLineEdit*>("edUser")->setText("sa");
    wizard.findChild<QLineEdit*>("edPassword")->setText("p;w");
    const ParamText rows = wizard.Rows();
    EXPECT_EQ(rows.Value("ODBCAdvanced"),
              "DRIVER=" + driver->currentText().toStdString() + ";SERVER={srv;1};DATABASE={d}}b}");
    EXPECT_EQ(rows.Value("ODBCDriver"), driver->currentText().toStdString());
    EXPECT_EQ(rows.Value("Password"), "p;w");
    // The preview never shows the password.
    EXPECT_EQ(wizard.findChild<QLineEdit*>("edResult")->text().toStdString().find("p;w"), std::string::npos);
}

}  // namespace

namespace {

// A local port that takes connections and never answers, so that a
// connection check waits for the driver's log-in time-out.
class SilentPort {
public:
    SilentPort() {
        // sin_port is left zero, so the kernel picks a free loopback port, and getsockname reads
        // it back. After listen, connections complete in the kernel without any accept, so the
        // client waits and never gets a reply.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no local port";
        port_ = ntohs(a.sin_port);
    }
    // Closing the socket frees the port when the test ends.
    ~SilentPort() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(DBManagerTest, TheWaitWindowCanBeLeftWhileTheServerDoesNotAnswer) {
    if (!db::DriverRegistry::Find("MSSQL")) GTEST_SKIP() << "this build has no MS SQL Server driver";
    SilentPort silent;
    // LoginTimeout=20 would keep the check waiting about 20 s, so finishing under 5000 ms shows
    // the wait window was left early.
    store::SetAliasParams("silent", "DB_TYPE=4\r\nDriverID=MSSQL\r\nServer=127.0.0.1\r\nPort=" +
                                        std::to_string(silent.Port()) + "\r\nLoginTimeout=20\r\n");
    auto m = Manager();
    Pick(*m, "silent");
    QElapsedTimer clock;
    clock.start();
    bool waitShown = false;
    AnswerModal<app::TfrmWait>([&](app::TfrmWait* w) {
        waitShown = true;
        // The window stays responsive while the attempt runs.
        QTimer::singleShot(300, w, [w] { w->findChild<QPushButton*>("btnStopWaiting")->click(); });
    });
    Action(*m, "actCheckDB")->trigger();
    EXPECT_TRUE(waitShown);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(dialogs_.Boxes.empty()) << "leaving the wait tells nothing";

    // The abandoned attempt still runs: a second check says so.
    Action(*m, "actCheckDB")->trigger();
    ASSERT_EQ(dialogs_.Boxes.size(), 1u);
    EXPECT_EQ(dialogs_.Boxes[0].Text, app::strings::kCheckStillRunning);
}

}  // namespace

namespace {

// Each case pairs a driver error with the failure kind it must map to. The message text serves
// only to name a failing case.
TEST(OpenFailureTest, DriverErrorsAreToldByTheirCodes) {
    using app::OpenFailure;
    struct Case {
        db::DbError Error;
        OpenFailure Expected;
    };
    const std::vector<Case> cases = {
        {db::DbError("Your user name and password are not defined", 335544472), OpenFailure::WrongPassword},
        {db::DbError("Login failed for user 'sa'", 18456, "28000"), OpenFailure::WrongPassword},
        {db::DbError("ORA-01017: invalid username/password", 1017), OpenFailure::WrongPassword},
        {db::DbError("I/O error during \"open\" operation", 335544344), OpenFailure::MissingFile},
        {db::DbError("Unable to complete network request", 335544721), OpenFailure::ServerDown},
        {db::DbError("ORA-12541: TNS:no listener", 12541), OpenFailure::ServerDown},
        {db::DbError("Unable to connect", 0, "08001", -1, db::DbErrorCategory::ConnectionLost), OpenFailure::ServerDown},
        {db::DbError("table unknown", 335544580), OpenFailure::Other},
    };
    // Streaming what() names the failing case in the output.
    for (const Case& c : cases) EXPECT_EQ(app::ClassifyOpenFailure(c.Error), c.Expected) << c.Error.what();
    // An exception that is not a DbError falls to Other.
    EXPECT_EQ(app::ClassifyOpenFailure(std::runtime_error("x")), OpenFailure::Other);
}

}  // namespace
