// The main window: the two configuration lists and the opening of the source
// and the target.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "app/Dialogs.h"
#include "app/MainForm.h"
#include "app/Strings.h"
#include "common/DataBaseUtils.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "dbmanager/ConfigStore.h"
#include "platform/Text.h"
#include "schema/DataModule.h"
#include "transfer/SwitchJournal.h"

namespace trovix::app {

namespace {

constexpr const char* kOpenOperation = "TOpenClick";

// The configuration names of the store, sorted as the lists show them.
QStringList AliasNames() {
    // Blank lines of the store's list are dropped, so a trailing line break adds no empty
    // configuration.
    QStringList names;
    for (const std::string& line : SplitLines(trovix::GetAliasList()))
        if (!line.empty()) names << QString::fromStdString(line);
    // Case is ignored first, and exact code-unit order breaks ties, so names that differ only in
    // case still get a fixed order: "alpha" and "Alpha" compare equal, then "Alpha" comes first
    // because 'A' sorts before 'a'.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// Refills a list and selects the exact, case-sensitive name in keep when it is still there,
// otherwise the first entry, or none (-1) when the list is empty; with keep "B" among "A","B" the
// index is 1, with keep "C" it is 0.
void Fill(QComboBox* box, const QStringList& names, const QString& keep) {
    // The blocker keeps clear and addItems from firing the box's change handlers while the list is
    // half built.
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    const int at = keep.isEmpty() ? -1 : box->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(at >= 0 ? at : (names.isEmpty() ? -1 : 0));
}

// The target list draws the source's name grey: that entry cannot be the
// target.
class TBoxTargetDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps the source box itself, not its name, so the grey entry follows the
    // source's current choice at every repaint.
    TBoxTargetDelegate(const QComboBox* source, QObject* parent) : QStyledItemDelegate(parent), source_(source) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        if (index.data().toString() == source_->currentText()) {
            // Without the selected and hover states the highlight is not drawn, so the grey text
            // stays visible even under the mouse.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
            opt.palette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
            opt.palette.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        }
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    const QComboBox* source_;
};

// Shows the wait cursor while a database is opened and read.
class WaitCursor {
public:
    // The destructor restores the cursor even when the opening throws; copying is deleted so that
    // each push is matched by exactly one pop.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString U8(const char* text) { return QString::fromUtf8(text); }

// Firebird status codes (isc_login, isc_io_error, isc_network_error,
// isc_net_connect_err, isc_unavailable), Oracle's ORA-01017 and its listener
// errors, SQL Server's 18456 (login failed).
constexpr std::int64_t kFbLogin = 335544472, kFbIoError = 335544344, kFbNetwork = 335544721,
                       kFbNetConnect = 335544722, kFbUnavailable = 335544375;

// The driver's message as the operator reads it: the window's internal
// connection name replaced by the configuration's.
std::string OperatorText(std::string text, const std::string& connectionName, const std::string& alias) {
    // Every occurrence is replaced; for a connection named X and the configuration Main, the text
    // 'Connection "X" failed' becomes '"Main" failed'.
    const std::string internal = "Connection \"" + connectionName + "\"";
    for (std::size_t at = text.find(internal); at != std::string::npos; at = text.find(internal, at))
        text.replace(at, internal.size(), "\"" + alias + "\"");
    return text;
}

}  // namespace

OpenFailure ClassifyOpenFailure(const std::exception& error) {
    // Only a DbError carries a native code and SQL state, so any other exception is Other.
    const auto* db = dynamic_cast<const db::DbError*>(&error);
    if (!db) return OpenFailure::Other;
    const std::int64_t code = db->NativeCode();
    const std::string& state = db->SqlState();
    // The password test comes first, so a code that matches it is never read as a server fault;
    // SQLSTATE 28000 is the standard class for an invalid authorization.
    if (code == kFbLogin || state == "28000" || code == 1017 || code == 18456) return OpenFailure::WrongPassword;
    if (code == kFbIoError) return OpenFailure::MissingFile;
    // A connection the driver reports as lost counts as server down whatever its code.
    if (code == kFbNetwork || code == kFbNetConnect || code == kFbUnavailable || db->ConnectionLost() ||
        code == 12541 || code == 12514 || code == 12170 || code == 12543 || code == 12545)
        return OpenFailure::ServerDown;
    return OpenFailure::Other;
}

// When the store cannot be read, both lists are still filled, empty, so neither shows a stale
// name.
void TMainForm::FillAliasLists() {
    QStringList names;
    try {
        names = AliasNames();
    } catch (const std::exception& e) {
        HandleException("FormCreate", &e);
    }
    Fill(boxSource_, names, QString());
    Fill(boxTarget_, names, QString());
    // The delegate is installed only once, so repeated calls do not stack delegates; the target
    // box is its parent and deletes it.
    if (!dynamic_cast<TBoxTargetDelegate*>(boxTarget_->view()->itemDelegate()))
        boxTarget_->view()->setItemDelegate(new TBoxTargetDelegate(boxSource_, boxTarget_));
}

// Unlike FillAliasLists, a failed read leaves both lists as they are.
void TMainForm::RefreshAliasLists() {
    QStringList names;
    try {
        names = AliasNames();
    } catch (const std::exception& e) {
        HandleException("SpeedButton1Click", &e);
        return;
    }
    // A disabled box belongs to a side that is already open and keeps its name; only enabled boxes
    // are refilled.
    for (QComboBox* box : {boxSource_, boxTarget_})
        if (box->isEnabled()) Fill(box, names, box->currentText());
    BoxTargetChange();
}

// The side is chosen by the identity of the connection object: dm_.DBTarget is the target, any
// other connection the source.
bool TMainForm::OpenConnection(const QString& alias, db::Connection& connection, bool prompt) {
    const bool target = &connection == &dm_.DBTarget;
    const auto side = target ? TTransferSession::Side::Target : TTransferSession::Side::Source;
    DbKind& kind = target ? TargetDbKind : SourceDbKind;
    const std::string name = alias.toStdString();
    try {
        // Prepare sets the database kind before any open; a store error means the stored
        // configuration is unreadable, so deletion is offered and nothing is opened.
        kind = session_->Prepare(side, name, prompt);
    } catch (const store::ConfigStoreError& e) {
        HandleException(kOpenOperation, &e);
        OfferToDeleteDamaged(alias, e.what());
        return false;
    }
    // The handler is stored in the connection and may outlive this call, hence the shared flag; it
    // lets the catch below tell a dismissed log-in dialog from a driver error.
    auto loginCancelled = std::make_shared<bool>(false);
    connection.SetLoginHandler([this, alias, loginCancelled](const std::string&, std::string& user,
                                                             std::string& password) {
        // The log-in dialog needs the normal pointer, not the wait cursor.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool ok = dialogs_->AskLogin(this, alias.toStdString(), user, password);
        QApplication::restoreOverrideCursor();
        *loginCancelled = !ok;
        return ok;
    });
    try {
        // The wait cursor lives only inside the try, so the message boxes of the catch show the
        // normal pointer.
        WaitCursor wait;
        session_->Open(side);
        return true;
    } catch (const std::exception& e) {
        HandleException(kOpenOperation, &e);
        const OpenFailure failure = *loginCancelled ? OpenFailure::LoginCancelled : ClassifyOpenFailure(e);
        // A Yes, which only the wrong-password box can give, starts the opening again with the
        // log-in prompt forced; this repeats for as long as the operator answers Yes.
        if (ReportOpenFailure(alias, failure, OperatorText(e.what(), connection.Name(), name)))
            return OpenConnection(alias, connection, true);
        return false;
    }
}

// Only WrongPassword can return true; the cancelled log-in shows just the name, without the
// driver's text, and a warning icon.
bool TMainForm::ReportOpenFailure(const QString& alias, OpenFailure failure, const std::string& detail) {
    const QString d = QString::fromStdString(detail);
    switch (failure) {
        case OpenFailure::WrongPassword:
            return dialogs_->ShowMessageBox(U8(strings::kOpenWrongPassword).arg(alias, d).toStdString(),
                                            strings::kError, kMbYesNo | kMbIconError) == kIdYes;
        case OpenFailure::MissingFile:
            dialogs_->ShowMessageBox(U8(strings::kOpenMissingFile).arg(alias, d).toStdString(), strings::kError,
                                     kMbOk | kMbIconError);
            break;
        case OpenFailure::ServerDown:
            dialogs_->ShowMessageBox(U8(strings::kOpenServerDown).arg(alias, d).toStdString(), strings::kError,
                                     kMbOk | kMbIconError);
            break;
        case OpenFailure::LoginCancelled:
            dialogs_->ShowMessageBox(U8(strings::kOpenLoginCancelled).arg(alias).toStdString(), strings::kError,
                                     kMbOk | kMbIconWarning);
            break;
        case OpenFailure::Other:
            dialogs_->ShowMessageBox(U8(strings::kOpenFailed).arg(alias, d).toStdString(), strings::kError,
                                     kMbOk | kMbIconError);
            break;
    }
    return false;
}

// The lists are refreshed whether or not the deletion succeeded, so they match the store as it now
// is.
void TMainForm::OfferToDeleteDamaged(const QString& alias, const std::string& detail) {
    const QString text = U8(strings::kOpenDamaged).arg(alias, QString::fromStdString(detail));
    if (dialogs_->ShowMessageBox(text.toStdString(), strings::kError, kMbYesNo | kMbIconError) != kIdYes) return;
    try {
        store::DeleteAlias(alias.toStdString());
    } catch (const std::exception& e) {
        HandleException(kOpenOperation, &e);
        dialogs_->ShowMessageBox(e.what(), strings::kError, kMbOk | kMbIconError);
    }
    RefreshAliasLists();
}

void TMainForm::SOpenClick() {
    if (boxSource_->currentText().isEmpty()) {
        dialogs_->ShowMessageBox(strings::kChooseAlias, strings::kError, kMbOk | kMbIconWarning);
        return;
    }
    try {
        // An already open source is closed first, so a second click reopens the source, possibly
        // from another configuration.
        if (dm_.DBSource.Connected()) {
            if (dm_.T) dm_.T->CloseQuery();
            dm_.DBSource.Close();
        }
        if (!OpenConnection(boxSource_->currentText(), dm_.DBSource, cbPass1_->isChecked())) return;
    } catch (const std::exception& e) {
        dialogs_->ShowMessageBox(e.what(), strings::kError, kMbOk | kMbIconError);
        return;
    }
    FillTBox();
    // The source side is locked and the target side unlocked only when the source has tables; with
    // an empty list the source choice stays open for another try.
    if (tBox_->count() > 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{boxSource_, label1_, sOpen_}) w->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{boxTarget_, label2_, tOpen_}) w->setEnabled(true);
        tBox_->setCurrentRow(0);
        TBoxChange();
        BoxTargetChange();
    }
    // Restart is enabled exactly when the source button is disabled, that is, after a source with
    // tables has opened.
    butRestart_->setEnabled(!sOpen_->isEnabled());
}

void TMainForm::TOpenClick() {
    // One configuration cannot serve as both source and target.
    if (boxTarget_->currentText() == boxSource_->currentText()) {
        ShowNumberedMessage(103);
        return;
    }
    try {
        if (!OpenConnection(boxTarget_->currentText(), dm_.DBTarget, cbPass2_->isChecked())) return;
    } catch (const std::exception& e) {
        dialogs_->ShowMessageBox(e.what(), strings::kError, kMbOk | kMbIconError);
        return;
    }
    {
        // The target state is read and the fields are compared under one wait cursor, which ends
        // before the list is enabled.
        WaitCursor wait;
        session_->ReadTargetState(JournalReportTo(*this));
        GetEqualFields();
    }
    // Once the target is open, both choices and the configuration button are locked; only the
    // table list and its check buttons stay active.
    tBox_->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{boxTarget_, tOpen_, label2_}) w->setEnabled(false);
    butCheckAll_->setEnabled(true);
    butUnCheckAll_->setEnabled(true);
    tBox_->viewport()->update();
    TBoxChange();
    speedButton1_->setEnabled(false);
}

void TMainForm::BoxTargetChange() {
    // "Открыть" for the target needs a name other than the source's and a target list that is
    // still enabled.
    const bool differ = boxTarget_->currentText() != boxSource_->currentText();
    tOpen_->setEnabled(differ && boxTarget_->isEnabled());
    // The closed list keeps the style's colours, so that it looks enabled
    // exactly when it is; the grey source name belongs to the open list,
    // whose delegate greys that one entry ("Открыть" is disabled for it).
    QPalette listPal = boxTarget_->view()->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        listPal.setColor(g, QPalette::Text, palette().color(g, QPalette::Text));
    boxTarget_->view()->setPalette(listPal);
}

void TMainForm::OpenAtStart(const QString& source, const QString& target) {
    // An unknown source name is reported as an information line and ends the call, so the target
    // is not tried either.
    if (!source.isEmpty()) {
        const int at = boxSource_->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at < 0) {
            AddInfoLine(std::string(strings::kNoSuchConfiguration) + source.toStdString());
            return;
        }
        boxSource_->setCurrentIndex(at);
        SOpenClick();
    }
    // The target is tried only when its list is enabled, that is, after a source with tables has
    // opened; otherwise the target name is passed over without a message.
    if (!target.isEmpty() && boxTarget_->isEnabled()) {
        const int at = boxTarget_->findText(target, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at < 0) {
            AddInfoLine(std::string(strings::kNoSuchConfiguration) + target.toStdString());
            return;
        }
        boxTarget_->setCurrentIndex(at);
        // The enabled test skips TOpenClick when both names are equal, so no message box appears
        // at start.
        if (tOpen_->isEnabled()) TOpenClick();
    }
}

}  // namespace trovix::app
