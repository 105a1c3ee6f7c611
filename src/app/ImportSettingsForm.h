#pragma once
// The import dialog: lists the Firebird/InterBase, MS SQL Server and Oracle
// aliases of the BDE configuration file; the operator marks some and
// presses "Импорт", and each marked alias becomes a configuration (with the
// BDE user name and no password), after a question before an existing
// configuration is replaced. The grid beside the list (kept zero pixels
// wide) holds the BDE parameters of the alias last clicked.
//
// Thread rules: UI thread only.

#include <QDialog>
#include <string>
#include <vector>

#include "dbmanager/BdeConfig.h"
#include "transfer/Messages.h"

class QListWidget;
class QListWidgetItem;
class QTableWidget;

namespace trovix::app {

class TfrmImportSettings : public QDialog {
    Q_OBJECT
public:
    TfrmImportSettings(std::vector<store::BdeAlias> aliases, QWidget* owner = nullptr);

    // The marked aliases in list order.
    std::vector<std::string> MarkedAliases() const;
    // Stores the marked aliases in list order, asking through `boxes`
    // before one replaces an existing configuration; the names stored.
    std::vector<std::string> ImportMarked(IMessageBoxes& boxes) const;

private:
    void ShowParams(QListWidgetItem* item);

    std::vector<store::BdeAlias> aliases_;
    QListWidget* list_;
    QTableWidget* params_;
};

// "Импорт настроек из BDE": reads `bdeFile` (BdeConfigError when it cannot
// be read), shows the dialog over `owner` and imports the marked aliases
// when it closes with "Импорт". True then: the manager fills its tree again.
bool ShowImportSettings(QWidget* owner, const std::string& bdeFile, IMessageBoxes& boxes);

}  // namespace trovix::app
