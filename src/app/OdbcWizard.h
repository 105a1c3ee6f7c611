#pragma once
// "Помощник ODBC": builds the rows of an ODBC configuration from the
// installed ODBC drivers and data sources. The connection string goes into
// "ODBCAdvanced" (values that ODBC would split are braced); the driver into
// "ODBCDriver"; the login into "User_Name" and "Password", so that the grid
// shows the password masked and no connection string holds it.
//
// MS SQL servers: FreeTDS cannot browse the network, so the server list
// offers the servers of freetds.conf and of the stored configurations and
// says so; a server is typed in otherwise.
//
// Thread rules: a dialog of the UI thread; the installation is read through
// db/OdbcSetup.h when the dialog is made.

#include <QDialog>
#include <QStringList>
#include <memory>

#include "db/OdbcSetup.h"
#include "platform/ParamText.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace trovix::app {

class IDialogs;

class TOdbcWizard : public QDialog {
public:
    // knownServers: servers named by the stored configurations.
    TOdbcWizard(const QStringList& knownServers, IDialogs& dialogs, QWidget* parent = nullptr);
    // False (after telling why) when there is nothing to build from: no
    // ODBC in this build, the driver manager failed, or no driver and no
    // data source is installed.
    bool Available() const { return available_; }
    ParamText Rows() const;

protected:
    void accept() override;

private:
    std::vector<std::pair<std::string, std::string>> Keys() const;
    void UpdatePreview();

    IDialogs& dialogs_;
    std::shared_ptr<const db::IOdbcSetup> setup_;
    bool available_ = false;
    QRadioButton* useDsn_ = nullptr;
    QRadioButton* useDriver_ = nullptr;
    QComboBox* dsn_ = nullptr;
    QComboBox* driver_ = nullptr;
    QComboBox* server_ = nullptr;
    QLineEdit* database_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* preview_ = nullptr;
};

}  // namespace trovix::app
