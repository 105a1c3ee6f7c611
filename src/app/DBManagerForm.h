#pragma once
// TfrmDBManager, "Настройка подключений к базам данных": the stored
// configurations grouped under the kind roots "Firebird", "MS SQL" and
// "Oracle", the parameter grid of the selected one, and the commands to
// add, rename, delete, save, cancel, test, add extra parameters, switch an
// MS SQL Server configuration between its native driver and ODBC, run the
// ODBC helper, import older settings and create databases (the last two
// through ManagerHooks.h).
//
// The rules that need no display (names of new configurations, rows shown,
// the saved text) are in dbmanager/ManagerRules.h; the store is
// dbmanager/ConfigStore.h.
//
// Thread rules: a window of the UI thread; the connection check runs in
// TfrmWait. Passwords are drawn masked and never logged.

#include <QDialog>
#include <string>
#include <vector>

#include "common/DbKind.h"
#include "platform/ParamText.h"

class QAction;
class QCheckBox;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovix::app {

class IDialogs;

class TfrmDBManager : public QDialog {
public:
    TfrmDBManager(IDialogs& dialogs, QWidget* owner = nullptr);

    // Fills the tree from the store (also after an import).
    void FillForm();

    // The commands, as the actions run them.
    void actAddExecute();
    void actDeleteExecute();
    void actRenameExecute();
    void actSaveExecute();
    void actCancelExecute();
    void actCheckDBExecute();
    void actAddSettingsExecute();
    void actWizardExecute();
    void actImportExecute();
    void CreateDatabase(bool filled);

    // Renames a configuration node; false when refused.
    bool RenameNode(QTreeWidgetItem* node, const QString& newName);

    // The grid's rows as a parameter text.
    ParamText GridRows() const;
    QTreeWidgetItem* Root(DbKind kind) const;
    QTreeWidgetItem* FindNode(const QString& name) const;

protected:
    void done(int result) override;

private:
    struct TCacheEntry {
        std::string Rows;
        bool Odbc = false;
    };

    void BuildActions();
    void BuildLayout();
    void UpdateActions();

    static bool IsRoot(const QTreeWidgetItem* node);
    static bool IsConfig(const QTreeWidgetItem* node);
    static DbKind KindOf(const QTreeWidgetItem* node);
    int CacheIndex(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* Selected() const;

    std::string GridText() const { return GridRows().Text(); }
    void SetGrid(const ParamText& rows);
    const std::string& Snapshot() const;
    void ShowRows(QTreeWidgetItem* node, bool odbc, bool brandNew);
    void ApplyGridRules(QTreeWidgetItem* node);
    void SetOdbcBox(bool checked);

    // The question asked when the selection leaves a configuration node:
    // false when the answer was Cancel (or saving failed).
    bool LeaveNode(QTreeWidgetItem* node);
    void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void SelectWithoutAsking(QTreeWidgetItem* node);
    bool SaveNode(QTreeWidgetItem* node);
    void RemoveNewNode(QTreeWidgetItem* node);
    void OnOdbcToggled(bool checked);
    void OnItemRenamed(QTreeWidgetItem* item);
    void ChooseDatabaseFile(int row);

    IDialogs& dialogs_;

    QTreeWidget* tvALiasList_;
    QTableWidget* vleSettings_;
    QCheckBox* cbODBC_;
    QToolButton* speedButton1_;
    QPushButton* button1_;
    QPushButton* bitBtn1_;
    QToolBar* toolBar1_;
    QMenuBar* mainMenu1_;
    QMenu* popupMenu1_;

    QAction* actAdd_;
    QAction* actDelete_;
    QAction* actRename_;
    QAction* actSave_;
    QAction* actCancel_;
    QAction* actCheckDB_;
    QAction* actAddSettings_;
    QAction* actODBCCheck_;
    QAction* actWizard_;
    QAction* actImport_;
    QAction* actEmptyDBTemplateCreate_;
    QAction* actFilledDBTemplateCreate_;

    std::vector<TCacheEntry> cache_;
    QTreeWidgetItem* newNode_ = nullptr;  // the new configuration pending, if any
    std::string nativeSnapshot_, odbcSnapshot_;
    bool toggleSuppressed_ = false;
    bool selectionGuard_ = false;  // selection changes made by the window itself
    bool renameGuard_ = false;
    bool fillingGrid_ = false;
};

// Opens the window modally over `owner` and returns 0 when it has closed.
int ShowDBManagerWindow(QWidget* owner, IDialogs& dialogs);

}  // namespace trovix::app
