#pragma once
// "Параметры шаблона" (TfrmSQLTemplate): the values of a new template
// database, one row per template value of the kind (TemplateRows); names
// are fixed, rows cannot be added. Firebird offers pick lists for
// "Protocol" and "CharacterSet"; MS SQL Server's "Server" has a button with
// the list of known servers (TfrmSrvList). Passwords are drawn and edited
// masked.
//
// Thread rules: windows of the UI thread.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "common/DbKind.h"
#include "platform/ParamText.h"

class QListWidget;
class QTableWidget;

namespace trovix::app {

class TfrmSQLTemplate : public QDialog {
public:
    using ServerSource = std::function<std::vector<std::string>()>;

    explicit TfrmSQLTemplate(QWidget* parent = nullptr);

    // Clears the grid and adds the kind's rows with empty values.
    void SetKind(DbKind kind);
    DbKind Kind() const noexcept { return kind_; }
    // Values of the rows the grid has; other names are ignored.
    void SetValues(const ParamText& values);
    // Every row as name=value, empty values kept.
    ParamText Values() const;

    // Where the "Server" button takes its list from (by default the servers
    // the MS SQL Server client knows).
    void SetServerSource(ServerSource source) { servers_ = std::move(source); }
    // The "Server" button: the list, and the chosen name into "Server".
    void ChooseServer();

    QTableWidget* Grid() const noexcept { return grid_; }

private:
    int RowOf(const QString& name) const;
    void FitRows();

    QTableWidget* grid_;
    DbKind kind_ = kDbKindUnknown;
    ServerSource servers_;
};

// "Список серверов": picks one name of a list, the first one selected.
class TfrmSrvList : public QDialog {
public:
    explicit TfrmSrvList(const std::vector<std::string>& servers, QWidget* parent = nullptr);
    QString Selected() const;

private:
    QListWidget* list_;
};

}  // namespace trovix::app
