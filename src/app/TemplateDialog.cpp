/*
 * Builds the template-parameter dialog: a two-column grid with fixed parameter names on the left
 * and editable values on the right, plus a small server picker. SetKind fills the grid with the
 * kind's rows, seeds Firebird's character set and grows the dialog to fit; SetValues and Values
 * move data between a ParamText and the grid by case-insensitive name lookup. The value column's
 * delegate reads the dialog's kind each time an editor opens, so it can pick a combo box, a
 * password field or the server field. The server field's button calls ChooseServer, which writes
 * its pick straight into the grid cell; the button handler then copies that cell back into the
 * open editor. Rows whose names are secret show their text as stars.
 */
#include "app/TemplateDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Strings.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/DbCreators.h"
#include "dbmanager/Strings.h"

namespace trovix::app {

namespace {

// Decodes the program's UTF-8 string constants into QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Reads the parameter name from column 0 of the index's row; every editor and masking choice of
// the delegate is keyed on it.
QString RowName(const QModelIndex& index) {
    return index.sibling(index.row(), 0).data(Qt::DisplayRole).toString();
}

// The value column: pick lists, masked passwords and the server button.
class TemplateValueDelegate : public QStyledItemDelegate {
public:
    // The dialog is both the Qt parent, so the delegate is deleted with it, and the source of the
    // current kind and of the server list.
    TemplateValueDelegate(TfrmSQLTemplate* dialog) : QStyledItemDelegate(dialog), dialog_(dialog) {}

    // The tests run in order and the first match wins: Firebird pick lists, then any secret row of
    // any kind, then MS SQL Server's Server; every other row gets the default editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QString name = RowName(index);
        const DbKind kind = dialog_->Kind();
        // The kind is read at each edit, so editors follow a later SetKind without a new delegate.
        if (kind == kDbKindFirebird && (name == "Protocol" || name == "CharacterSet")) {
            auto* combo = new QComboBox(parent);
            combo->setObjectName(name == "Protocol" ? "cbProtocol" : "cbCharacterSet");
            if (name == "Protocol") {
                for (const char* p : strings::kTemplateProtocols) combo->addItem(U(p));
                // Protocol is editable so that a value missing from the list can still be typed;
                // CharacterSet is not, so only the listed sets can be chosen.
                combo->setEditable(true);
            } else {
                for (std::string_view cs : store::kFirebirdCharacterSets)
                    combo->addItem(QString::fromUtf8(cs.data(), static_cast<int>(cs.size())));
            }
            return combo;
        }
        // A password-mode line edit hides what is typed while the row is being edited.
        if (creators::IsTemplateSecret(name.toStdString())) {
            auto* edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        if (kind == kDbKindMsSql && name == "Server") {
            // The line edit and the button share one box with no margins or spacing, so together
            // they fill the cell.
            auto* box = new QWidget(parent);
            auto* edit = new QLineEdit(box);
            edit->setObjectName("edServer");
            auto* button = new QToolButton(box);
            button->setObjectName("btnServerList");
            button->setText(QStringLiteral("…"));
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            h->addWidget(edit);
            h->addWidget(button);
            // Focus that the view gives to the editor goes on to the line edit, so typing reaches
            // it at once.
            box->setFocusProxy(edit);
            // ChooseServer writes its pick into the grid cell, not into this editor. Copying the
            // cell back here matters because otherwise setModelData, run when the editor closes,
            // would store the old typed text over the pick. With dialog_ as the context, the
            // connection ends when the dialog or the button is destroyed.
            connect(button, &QToolButton::clicked, dialog_, [this, edit] {
                dialog_->ChooseServer();
                // The list's choice replaces what is being typed.
                edit->setText(dialog_->Values().Value("Server").c_str());
            });
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // A combo selects the item with exactly the stored text. An editable combo shows text it does
    // not list as typed text. A non-editable combo keeps its current item, which is the first
    // character set.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString value = index.data(Qt::EditRole).toString();
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const int i = combo->findText(value);
            if (i >= 0) combo->setCurrentIndex(i);
            else if (combo->isEditable()) combo->setEditText(value);
            return;
        }
        // The server box is a plain QWidget, so it is recognised by its child named edServer.
        if (auto* edit = editor->findChild<QLineEdit*>("edServer")) {
            edit->setText(value);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // The combo's current text is stored, so text typed into the editable Protocol combo is kept
    // as it is.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        if (auto* edit = editor->findChild<QLineEdit*>("edServer")) {
            model->setData(index, edit->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    // Masking changes only the drawn text; the model keeps the clear value, and Values returns it.
    // Example: "secret" is drawn as "******", one star per character.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (creators::IsTemplateSecret(RowName(index).toStdString()))
            option->text = QString(option->text.size(), QLatin1Char('*'));
    }

private:
    // The dialog owns the delegate.
    TfrmSQLTemplate* dialog_;
};

}  // namespace

TfrmSQLTemplate::TfrmSQLTemplate(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSQLTemplate");
    setWindowTitle(U(strings::kTemplateTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(416, 200);

    // Starts with no rows; SetKind adds them.
    grid_ = new QTableWidget(0, 2, this);
    grid_->setObjectName("vleTemplateSettings");
    grid_->setHorizontalHeaderLabels({U(strings::kTemplateParam), U(strings::kTemplateValue)});
    grid_->verticalHeader()->setVisible(false);
    grid_->setColumnWidth(0, 150);
    grid_->horizontalHeader()->setStretchLastSection(true);
    // The value column takes the rest of the width: nothing to scroll to
    // sideways. Rows are as high as the editors they open (a line edit, a
    // pick list), not the style's taller header sections.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows use the taller of the two editors' hints; for example, a line edit of 22 px and a combo
    // of 24 px give 24 px rows.
    grid_->verticalHeader()->setDefaultSectionSize(
        std::max(QLineEdit().sizeHint().height(), QComboBox().sizeHint().height()));
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A single click or a key press on a value cell opens its editor.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The delegate is set only on the value column; the name cells cannot be edited because
    // SetKind leaves ItemIsEditable out of their flags.
    grid_->setItemDelegateForColumn(1, new TemplateValueDelegate(this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(U(strings::kButtonOk));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
    buttons->button(QDialogButtonBox::Cancel)->setText(U(strings::kButtonCancel));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* v = new QVBoxLayout(this);
    v->addWidget(grid_);
    v->addWidget(buttons);
}

// setRowCount(0) deletes the old items, so values entered earlier are lost; SetValues must come
// after SetKind.
void TfrmSQLTemplate::SetKind(DbKind kind) {
    kind_ = kind;
    grid_->setRowCount(0);
    for (std::string_view name : creators::TemplateRows(kind)) {
        const int row = grid_->rowCount();
        grid_->insertRow(row);
        auto* nameItem = new QTableWidgetItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(row, 0, nameItem);
        // Every value cell gets an item, even an empty one, so item(row, 1) is never null for
        // RowOf's callers, Values or ChooseServer.
        grid_->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    if (kind == kDbKindFirebird) {
        // WIN1251 is chosen from the start; it is one of the list.
        if (const int row = RowOf("CharacterSet"); row >= 0)
            grid_->item(row, 1)->setText(U(store::strings::kFirebirdCharacterSet));
    }
    // Runs after the rows exist, because it measures their total height.
    FitRows();
}

void TfrmSQLTemplate::FitRows() {
    // Every row of the kind in view at once: the grid asks for the height of
    // its header and rows, and the dialog grows to it.
    const int rows = grid_->verticalHeader()->length();
    const int frame = 2 * grid_->frameWidth();
    grid_->setMinimumHeight(grid_->horizontalHeader()->sizeHint().height() + rows + frame);
    // The dialog only grows; a height the user made larger is kept.
    resize(width(), std::max(height(), sizeHint().height()));
}

// Names are compared case-insensitively and the first matching row wins; the result is -1 when no
// row matches.
int TfrmSQLTemplate::RowOf(const QString& name) const {
    for (int r = 0; r < grid_->rowCount(); ++r)
        if (grid_->item(r, 0)->text().compare(name, Qt::CaseInsensitive) == 0) return r;
    return -1;
}

// A name given twice ends with its last value; names with no row change nothing.
void TfrmSQLTemplate::SetValues(const ParamText& values) {
    for (std::size_t i = 0; i < values.Count(); ++i) {
        const std::string_view n = values.NameAt(i), v = values.ValueAt(i);
        const int row = RowOf(QString::fromUtf8(n.data(), static_cast<int>(n.size())));
        if (row >= 0) grid_->item(row, 1)->setText(QString::fromUtf8(v.data(), static_cast<int>(v.size())));
    }
}

// Rows come out in grid order, converted to UTF-8.
ParamText TfrmSQLTemplate::Values() const {
    ParamText p;
    for (int r = 0; r < grid_->rowCount(); ++r)
        p.Append(grid_->item(r, 0)->text().toStdString(), grid_->item(r, 1)->text().toStdString());
    return p;
}

// Kinds without a Server row, or an empty server list, return with no change; Cancel or an empty
// selection also leaves the cell as it was.
void TfrmSQLTemplate::ChooseServer() {
    const int row = RowOf("Server");
    if (row < 0) return;
    // A source set with SetServerSource is used instead of KnownMsSqlServers.
    const std::vector<std::string> servers = servers_ ? servers_() : creators::KnownMsSqlServers();
    if (servers.empty()) return;
    TfrmSrvList list(servers, this);
    if (list.exec() == QDialog::Accepted && !list.Selected().isEmpty()) grid_->item(row, 1)->setText(list.Selected());
}

// A double click on a name accepts, the same as OK.
TfrmSrvList::TfrmSrvList(const std::vector<std::string>& servers, QWidget* parent) : QDialog(parent) {
    setObjectName("frmSrvList");
    setWindowTitle(U(strings::kServerListTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    list_ = new QListWidget(this);
    list_->setObjectName("lbServList");
    for (const std::string& s : servers) list_->addItem(QString::fromStdString(s));
    // The first row is current, so OK pressed without a click picks the first name.
    list_->setCurrentRow(0);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(U(strings::kServerListOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(U(strings::kButtonCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_);
    v->addWidget(buttons);
}

// Returns an empty string when there is no current item, as with an empty list; ChooseServer
// treats that as no choice.
QString TfrmSrvList::Selected() const { return list_->currentItem() ? list_->currentItem()->text() : QString(); }

}  // namespace trovix::app
