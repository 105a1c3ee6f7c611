/*
 * Builds the ODBC wizard from the installed driver and data-source inventory and turns the choices
 * into configuration rows. The constructor stops early, with available_ false and no widgets made,
 * when ODBC setup is absent, listing fails or nothing is installed. Keys reads DSN or DRIVER plus
 * SERVER and DATABASE from the widgets; UpdatePreview rebuilds the shown string on every edit with
 * the login appended and the password masked. accept demands a DSN or a driver, and Rows writes
 * the final rows.
 */
#include "app/OdbcWizard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/Strings.h"

namespace trovix::app {

namespace {
QString U(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }
// Trims before converting, so surrounding spaces never reach a key and an all-blank entry becomes
// empty.
std::string S(const QString& text) { return text.trimmed().toStdString(); }
}  // namespace

TOdbcWizard::TOdbcWizard(const QStringList& knownServers, IDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), setup_(db::OdbcSetup()) {
    setObjectName("frmOdbcWizard");
    setWindowTitle(U(strings::kWizardCaption));
    // Each early return leaves every widget pointer null and available_ false, so Keys,
    // UpdatePreview and Rows are usable only when Available is true.
    if (!setup_) {
        dialogs_.ShowMessageBox(strings::kNoOdbc, strings::kWarning, kMbOk | kMbIconWarning);
        return;
    }
    db::OdbcInventory inventory;
    try {
        inventory = setup_->List();
    } catch (const std::exception& e) {
        // The exception text is put into the listing-failure message before it is shown.
        dialogs_.ShowMessageBox(U(strings::kWizardListFailed).arg(Q(e.what())).toStdString(), strings::kError,
                                kMbOk | kMbIconError);
        return;
    }
    // Only both lists empty stops the wizard; with one of them empty, that choice is disabled
    // further down.
    if (inventory.Drivers.empty() && inventory.Sources.empty()) {
        dialogs_.ShowMessageBox(strings::kWizardNoDrivers, strings::kWarning, kMbOk | kMbIconWarning);
        return;
    }
    available_ = true;

    useDsn_ = new QRadioButton(U(strings::kWizardUseDsn), this);
    useDsn_->setObjectName("rbDsn");
    useDriver_ = new QRadioButton(U(strings::kWizardUseDriver), this);
    useDriver_->setObjectName("rbDriver");
    dsn_ = new QComboBox(this);
    dsn_->setObjectName("cbDsn");
    for (const db::OdbcDataSource& s : inventory.Sources)
        dsn_->addItem(Q(s.Name) + (s.Driver.empty() ? QString() : " (" + Q(s.Driver) + ")"), Q(s.Name));
    driver_ = new QComboBox(this);
    driver_->setObjectName("cbDriver");
    for (const std::string& d : inventory.Drivers) driver_->addItem(Q(d));
    // FreeTDS is preselected when installed; MatchFixedString compares without regard to case.
    const int freeTds = driver_->findText("FreeTDS", Qt::MatchFixedString);
    if (freeTds >= 0) driver_->setCurrentIndex(freeTds);

    server_ = new QComboBox(this);
    server_->setObjectName("cbServer");
    server_->setEditable(true);
    QStringList servers;
    // Servers from the FreeTDS files come first, then stored-configuration servers not already
    // listed, compared ignoring case; the text starts empty so no server is chosen by default.
    for (const std::string& s : inventory.FreeTdsServers) servers << Q(s);
    for (const QString& s : knownServers)
        if (!servers.contains(s, Qt::CaseInsensitive)) servers << s;
    server_->addItems(servers);
    server_->setCurrentText(QString());
    QStringList files;
    for (const std::string& f : inventory.FreeTdsFiles) files << Q(f);
    // With no servers found, the note names the FreeTDS files that were read, or freetds.conf when
    // none was reported.
    auto* serverNote = new QLabel(servers.isEmpty()
                                      ? U(strings::kWizardNoServers).arg(files.isEmpty() ? "freetds.conf" : files.join(", "))
                                      : U(strings::kWizardServersFrom),
                                  this);
    serverNote->setObjectName("lblServers");
    serverNote->setWordWrap(true);
    database_ = new QLineEdit(this);
    database_->setObjectName("edDatabase");
    user_ = new QLineEdit(this);
    user_->setObjectName("edUser");
    password_ = new QLineEdit(this);
    password_->setObjectName("edPassword");
    password_->setEchoMode(QLineEdit::Password);
    preview_ = new QLineEdit(this);
    preview_->setObjectName("edResult");
    preview_->setReadOnly(true);

    // No data sources: the DSN choice is disabled and the driver choice taken. Sources and drivers
    // both present: the driver is preferred. Sources only: the DSN choice is taken and the driver
    // choice is disabled below.
    if (inventory.Sources.empty()) {
        useDsn_->setEnabled(false);
        dsn_->setEnabled(false);
        dsn_->setPlaceholderText(U(strings::kWizardNoSources));
        useDriver_->setChecked(true);
    } else {
        (inventory.Drivers.empty() ? useDsn_ : useDriver_)->setChecked(true);
    }
    if (inventory.Drivers.empty()) useDriver_->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow(useDsn_, dsn_);
    form->addRow(useDriver_, driver_);
    form->addRow(U(strings::kWizardServer), server_);
    form->addRow(QString(), serverNote);
    form->addRow(U(strings::kWizardDatabase), database_);
    form->addRow(U(strings::kWizardUser), user_);
    form->addRow(U(strings::kWizardPassword), password_);
    form->addRow(U(strings::kWizardResult), preview_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(U(strings::kButtonOk), QDialogButtonBox::AcceptRole)->setObjectName("btnOk");
    buttons->addButton(U(strings::kButtonCancel), QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Every input change rebuilds the preview; the call after the wiring fills it for the starting
    // state.
    for (QRadioButton* r : {useDsn_, useDriver_}) connect(r, &QRadioButton::toggled, this, [this] { UpdatePreview(); });
    for (QComboBox* c : {dsn_, driver_}) connect(c, &QComboBox::currentIndexChanged, this, [this] { UpdatePreview(); });
    connect(server_, &QComboBox::currentTextChanged, this, [this] { UpdatePreview(); });
    for (QLineEdit* e : {database_, user_, password_})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
    UpdatePreview();
    resize(460, sizeHint().height());
}

// DSN or DRIVER, when present, is always the first pair, which accept depends on; DSN comes from
// the item data, not the shown text. SERVER and DATABASE are added only when non-blank after
// trimming, e.g. driver FreeTDS, server "db1" and a blank database give [DRIVER=FreeTDS,
// SERVER=db1].
std::vector<std::pair<std::string, std::string>> TOdbcWizard::Keys() const {
    std::vector<std::pair<std::string, std::string>> keys;
    if (useDsn_->isChecked()) {
        if (dsn_->currentIndex() >= 0) keys.emplace_back("DSN", S(dsn_->currentData().toString()));
    } else if (!driver_->currentText().isEmpty()) {
        keys.emplace_back("DRIVER", S(driver_->currentText()));
    }
    if (!S(server_->currentText()).empty()) keys.emplace_back("SERVER", S(server_->currentText()));
    if (!S(database_->text()).empty()) keys.emplace_back("DATABASE", S(database_->text()));
    return keys;
}

// The connection string and the UID part both go through setup_, so they use the same quoting as
// the saved row; the password itself is never passed in, only a fixed mask when one is typed.
void TOdbcWizard::UpdatePreview() {
    std::string text = setup_->ConnectionString(Keys());
    // The password is shown as the grid shows it: masked.
    if (!user_->text().isEmpty()) text += (text.empty() ? "" : ";") + setup_->ConnectionString({{"UID", S(user_->text())}});
    if (!password_->text().isEmpty()) text += std::string(text.empty() ? "" : ";") + "PWD=***";
    preview_->setText(Q(text));
}

void TOdbcWizard::accept() {
    const auto keys = Keys();
    // Keeps the dialog open when neither a DSN nor a driver heads the keys: a typed server alone
    // gives keys [SERVER], which fails this test.
    if (keys.empty() || (keys.front().first != "DSN" && keys.front().first != "DRIVER")) {
        dialogs_.ShowMessageBox(strings::kWizardChooseSomething, strings::kWarning, kMbOk | kMbIconWarning);
        return;
    }
    QDialog::accept();
}

// ODBCAdvanced holds the connection string without any login, and ODBCDriver is empty unless the
// driver choice is active. User_Name and Password are written untrimmed and only when non-empty.
ParamText TOdbcWizard::Rows() const {
    ParamText rows;
    rows.Append("ODBCAdvanced", setup_->ConnectionString(Keys()));
    rows.Append("ODBCDriver", useDriver_->isChecked() ? S(driver_->currentText()) : std::string());
    if (!user_->text().isEmpty()) rows.Append("User_Name", user_->text().toStdString());
    if (!password_->text().isEmpty()) rows.Append("Password", password_->text().toStdString());
    return rows;
}

}  // namespace trovix::app
