// The configuration manager window: building, filling, selection and the
// commands.

#include "app/DBManagerForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/DatabaseCreator.h"
#include "app/Dialogs.h"
#include "app/ManagerDialogs.h"
#include "app/ManagerHooks.h"
#include "app/OdbcWizard.h"
#include "app/Strings.h"
#include "dbmanager/AliasParams.h"
#include "dbmanager/ConfigStore.h"
#include "dbmanager/ManagerRules.h"
#include "platform/Text.h"

namespace trovix::app {

namespace {

// U reads a UTF-8 C string. Q reads a UTF-8 string_view by its size, so the view needs no
// terminating zero. S turns a QString back into a std::string for the store and the dialogs.
QString U(const char* text) { return QString::fromUtf8(text); }
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// Tree item data: the kind, and the cache index of a configuration node (-1
// for a kind root, -2 for a configuration not bound to the cache yet).
constexpr int kKindRole = Qt::UserRole;
constexpr int kCacheRole = Qt::UserRole + 1;
constexpr int kRootMark = -1;
constexpr int kUnbound = -2;
// The name a configuration node bears, kept beside its text so that an edit
// in place can be judged (and undone) against it.
constexpr int kNameRole = Qt::UserRole + 2;

// Compares the parameter name in column 0 of the value's row, ignoring case, so "password" and
// "PASSWORD" both match "Password".
bool IsName(const QModelIndex& valueIndex, const char* name) {
    return valueIndex.siblingAtColumn(0).data().toString().compare(U(name), Qt::CaseInsensitive) == 0;
}

// The value column: the password drawn as one "*" per character and edited
// masked; for Firebird the "Database" row edits with a file button and
// "CharacterSet" is picked from the server's character sets.
class TSettingsDelegate : public QStyledItemDelegate {
public:
    // kind_ is asked at each edit, so the editor follows whichever configuration is selected at
    // that moment. chooseFile_ receives the current text and returns the chosen file, or an empty
    // string.
    TSettingsDelegate(std::function<DbKind()> kind, std::function<QString(const QString&)> chooseFile,
                      QObject* parent)
        : QStyledItemDelegate(parent), kind_(std::move(kind)), chooseFile_(std::move(chooseFile)) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the displayed text changes: a value "abc" is drawn as "***", while the model keeps
        // the real text for saving and for the editor.
        if (index.column() == 1 && IsName(index, "Password"))
            option->text = QString(index.data().toString().size(), QLatin1Char('*'));
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Column 0 holds the parameter names, which get no editor; SetGrid also makes those items
        // non-editable.
        if (index.column() != 1) return nullptr;
        const bool firebird = kind_() == kDbKindFirebird;
        if (IsName(index, "Password")) {
            auto* edit = new QLineEdit(parent);
            edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        // The combo box offers only the store's Firebird character sets; a stored value outside
        // that list leaves the box with no current item.
        if (firebird && IsName(index, "CharacterSet")) {
            auto* box = new QComboBox(parent);
            for (std::string_view name : store::kFirebirdCharsets) box->addItem(Q(name));
            return box;
        }
        if (firebird && IsName(index, "Database")) {
            // The view holds the frame, not the line edit, as the editor. Auto fill keeps the
            // cell's own text from showing through behind the edit and the button.
            auto* frame = new QWidget(parent);
            frame->setAutoFillBackground(true);
            auto* layout = new QHBoxLayout(frame);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto* edit = new QLineEdit(frame);
            auto* button = new QToolButton(frame);
            button->setObjectName("DatabaseButton");
            button->setText(QStringLiteral("…"));
            layout->addWidget(edit, 1);
            layout->addWidget(button);
            // When the view gives focus to the editor, the line edit receives it.
            frame->setFocusProxy(edit);
            // An empty result from the chooser keeps the text typed so far.
            QObject::connect(button, &QToolButton::clicked, frame, [this, edit] {
                const QString file = chooseFile_(edit->text());
                if (!file.isEmpty()) edit->setText(file);
            });
            return frame;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString value = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // MatchFixedString compares without case. When nothing matches, findText gives -1 and
            // the box has no current item.
            box->setCurrentIndex(box->findText(value, Qt::MatchFixedString));
        } else if (auto* edit = editor->findChild<QLineEdit*>(); edit && !qobject_cast<QLineEdit*>(editor)) {
            edit->setText(value);
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // With no current item the model keeps its old value, so a character set outside the
            // list survives an edit that picks nothing.
            if (box->currentIndex() >= 0) model->setData(index, box->currentText());
        } else if (auto* edit = editor->findChild<QLineEdit*>(); edit && !qobject_cast<QLineEdit*>(editor)) {
            model->setData(index, edit->text());
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

private:
    std::function<DbKind()> kind_;
    std::function<QString(const QString&)> chooseFile_;
};

// hint may be null for actions that have no tooltip. SP_CustomBase serves as the mark for "no
// icon".
QAction* MakeAction(QObject* parent, const char* name, const char* caption, const char* hint,
                    QStyle::StandardPixmap icon) {
    auto* a = new QAction(U(caption), parent);
    a->setObjectName(name);
    if (hint) {
        a->setToolTip(U(hint));
        a->setStatusTip(U(hint));
    }
    if (icon != QStyle::SP_CustomBase) a->setIcon(QApplication::style()->standardIcon(icon));
    return a;
}

}  // namespace

// The actions are built before the layout, because the menus, tool bar and buttons attach to them.
// FillForm comes last, since it ends in UpdateActions, which reads the widgets built by the
// layout.
TfrmDBManager::TfrmDBManager(IDialogs& dialogs, QWidget* owner) : QDialog(owner), dialogs_(dialogs) {
    setObjectName("frmDBManager");
    setWindowTitle(U(strings::kManagerCaption));
    BuildActions();
    BuildLayout();
    resize(527, 511);
    FillForm();
}

void TfrmDBManager::BuildActions() {
    actAdd_ = MakeAction(this, "actAdd", strings::kActAdd, strings::kActAddHint, QStyle::SP_FileDialogNewFolder);
    actDelete_ = MakeAction(this, "actDelete", strings::kActDelete, strings::kActDeleteHint, QStyle::SP_TrashIcon);
    actRename_ = MakeAction(this, "actRename", strings::kActRename, strings::kActRenameHint,
                            QStyle::SP_FileDialogDetailedView);
    actSave_ = MakeAction(this, "actSave", strings::kActSave, strings::kActSaveHint, QStyle::SP_DialogSaveButton);
    actCancel_ = MakeAction(this, "actCancel", strings::kActCancel, strings::kActCancelHint,
                            QStyle::SP_DialogCancelButton);
    actCheckDB_ = MakeAction(this, "actCheckDB", strings::kActCheckDB, strings::kActCheckDBHint,
                             QStyle::SP_DriveNetIcon);
    actAddSettings_ = MakeAction(this, "actAddSettings", strings::kActAddSettings, strings::kActAddSettingsHint,
                                 QStyle::SP_FileDialogContentsView);
    // These actions have no tooltip or icon: a check box, a tool button and popup items present
    // them.
    actODBCCheck_ = MakeAction(this, "actODBCCheck", strings::kActODBCCheck, nullptr, QStyle::SP_CustomBase);
    actWizard_ = MakeAction(this, "actWizard", strings::kActWizard, nullptr, QStyle::SP_CustomBase);
    actImport_ = MakeAction(this, "actImport", strings::kActImport, nullptr, QStyle::SP_CustomBase);
    // Both template actions have the same caption. They are told apart by the popup items that
    // trigger them and by the visibility UpdateActions gives them: the empty one on a kind root,
    // the filled one on a configuration.
    actEmptyDBTemplateCreate_ =
        MakeAction(this, "actEmptyDBTemplateCreate", strings::kActTemplateCreate, nullptr, QStyle::SP_CustomBase);
    actFilledDBTemplateCreate_ =
        MakeAction(this, "actFilledDBTemplateCreate", strings::kActTemplateCreate, nullptr, QStyle::SP_CustomBase);

    connect(actAdd_, &QAction::triggered, this, [this] { actAddExecute(); });
    connect(actDelete_, &QAction::triggered, this, [this] { actDeleteExecute(); });
    connect(actRename_, &QAction::triggered, this, [this] { actRenameExecute(); });
    connect(actSave_, &QAction::triggered, this, [this] { actSaveExecute(); });
    connect(actCancel_, &QAction::triggered, this, [this] { actCancelExecute(); });
    connect(actCheckDB_, &QAction::triggered, this, [this] { actCheckDBExecute(); });
    connect(actAddSettings_, &QAction::triggered, this, [this] { actAddSettingsExecute(); });
    connect(actWizard_, &QAction::triggered, this, [this] { actWizardExecute(); });
    connect(actImport_, &QAction::triggered, this, [this] { actImportExecute(); });
    // false starts the creation with no starting values; true lets CreateDatabase take them from a
    // configuration's grid.
    connect(actEmptyDBTemplateCreate_, &QAction::triggered, this, [this] { CreateDatabase(false); });
    connect(actFilledDBTemplateCreate_, &QAction::triggered, this, [this] { CreateDatabase(true); });
}

void TfrmDBManager::BuildLayout() {
    mainMenu1_ = new QMenuBar(this);
    mainMenu1_->setObjectName("MainMenu1");
    QMenu* configs = mainMenu1_->addMenu(U(strings::kMenuConfigurations));
    configs->addActions({actAdd_, actDelete_, actRename_});
    configs->addSeparator();
    configs->addAction(actImport_);
    mainMenu1_->addMenu(U(strings::kMenuParams))->addAction(actAddSettings_);
    mainMenu1_->addMenu(U(strings::kMenuDatabase))->addAction(actCheckDB_);

    toolBar1_ = new QToolBar(this);
    toolBar1_->setObjectName("ToolBar1");
    toolBar1_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar1_->addActions({actAdd_, actDelete_, actRename_});
    toolBar1_->addSeparator();
    toolBar1_->addActions({actAddSettings_, actCheckDB_});
    toolBar1_->addSeparator();
    toolBar1_->addActions({actCancel_, actSave_});

    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName("PopupMenu1");
    popupMenu1_->addActions({actAdd_, actDelete_, actRename_});
    popupMenu1_->addSeparator();
    popupMenu1_->addAction(actCheckDB_);
    // The two popup items only forward to the template actions. They follow those actions'
    // visibility through the changed signal, so hiding an action in UpdateActions also hides its
    // item.
    QAction* mniCreateMSDB = popupMenu1_->addAction(U(strings::kMniCreateMSDB));
    mniCreateMSDB->setObjectName("mniCreateMSDB");
    QAction* mniCreateNewMSDB = popupMenu1_->addAction(U(strings::kMniCreateNewMSDB));
    mniCreateNewMSDB->setObjectName("mniCreateNewMSDB");
    connect(mniCreateMSDB, &QAction::triggered, actFilledDBTemplateCreate_, &QAction::trigger);
    connect(mniCreateNewMSDB, &QAction::triggered, actEmptyDBTemplateCreate_, &QAction::trigger);
    connect(actFilledDBTemplateCreate_, &QAction::changed, mniCreateMSDB, [this, mniCreateMSDB] {
        mniCreateMSDB->setVisible(actFilledDBTemplateCreate_->isVisible());
    });
    connect(actEmptyDBTemplateCreate_, &QAction::changed, mniCreateNewMSDB, [this, mniCreateNewMSDB] {
        mniCreateNewMSDB->setVisible(actEmptyDBTemplateCreate_->isVisible());
    });

    tvALiasList_ = new QTreeWidget(this);
    tvALiasList_->setObjectName("tvALiasList");
    tvALiasList_->setHeaderHidden(true);
    tvALiasList_->setFixedWidth(177);
    tvALiasList_->setContextMenuPolicy(Qt::CustomContextMenu);
    // An edit in place starts with the edit key or with a click on the node that is already
    // selected, and ends in itemChanged, which OnItemRenamed handles.
    tvALiasList_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(tvALiasList_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { OnCurrentChanged(current, previous); });
    // itemChanged also fires for the program's own setText and setData calls; that is why those
    // calls raise renameGuard_.
    connect(tvALiasList_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnItemRenamed(item); });
    connect(tvALiasList_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Only on the node that is selected already.
        QTreeWidgetItem* item = tvALiasList_->itemAt(pos);
        if (item && item == tvALiasList_->currentItem())
            popupMenu1_->popup(tvALiasList_->viewport()->mapToGlobal(pos));
    });

    vleSettings_ = new QTableWidget(0, 2, this);
    vleSettings_->setObjectName("vleSettings");
    vleSettings_->setHorizontalHeaderLabels({U(strings::kGridParam), U(strings::kGridValue)});
    vleSettings_->verticalHeader()->hide();
    // One line a row: a long file name is shortened in the middle (the
    // editor shows it whole).
    vleSettings_->setWordWrap(false);
    vleSettings_->setTextElideMode(Qt::ElideMiddle);
    // Every row has the fixed height of the font plus 8 pixels, and the operator cannot resize it.
    vleSettings_->verticalHeader()->setDefaultSectionSize(vleSettings_->fontMetrics().height() + 8);
    vleSettings_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    vleSettings_->setColumnWidth(0, 113);
    vleSettings_->horizontalHeader()->setStretchLastSection(true);
    vleSettings_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any trigger starts an edit. Column 0 still cannot be edited, because its items lack the
    // editable flag and the delegate gives it no editor.
    vleSettings_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The kind is read from the selected node at each edit, so the Firebird editors appear only
    // while a Firebird configuration is current.
    vleSettings_->setItemDelegate(new TSettingsDelegate(
        [this] { return KindOf(Selected()); }, [this](const QString& current) {
            const QString file = QFileDialog::getOpenFileName(this, U(strings::kDatabaseFileTitle), current,
                                                              U(strings::kDatabaseFileFilter));
            return file;
        },
        vleSettings_));
    // Edits in the grid re-judge Save, Cancel and Add. While SetGrid fills the grid, fillingGrid_
    // holds this off, and SetGrid calls UpdateActions once at its end.
    connect(vleSettings_, &QTableWidget::itemChanged, this, [this] {
        if (!fillingGrid_) UpdateActions();
    });

    cbODBC_ = new QCheckBox(U(strings::kActODBCCheck), this);
    cbODBC_->setObjectName("cbODBC");
    // toggleSuppressed_ keeps the setChecked call in SetOdbcBox from swapping the grid; only the
    // operator's click reaches OnOdbcToggled.
    connect(cbODBC_, &QCheckBox::toggled, this, [this](bool checked) {
        if (!toggleSuppressed_) OnOdbcToggled(checked);
    });
    // The check box follows the enabled state of actODBCCheck_; UpdateActions also sets its state
    // directly.
    connect(actODBCCheck_, &QAction::changed, cbODBC_, [this] { cbODBC_->setEnabled(actODBCCheck_->isEnabled()); });
    speedButton1_ = new QToolButton(this);
    speedButton1_->setObjectName("SpeedButton1");
    speedButton1_->setDefaultAction(actWizard_);
    speedButton1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button1_ = new QPushButton(U(strings::kAddParamsButton), this);
    button1_->setObjectName("Button1");
    // With autoDefault off, this button does not become the dialog's default button, which Enter
    // would press.
    button1_->setAutoDefault(false);
    connect(button1_, &QPushButton::clicked, actAddSettings_, &QAction::trigger);
    connect(actAddSettings_, &QAction::changed, button1_, [this] { button1_->setEnabled(actAddSettings_->isEnabled()); });
    bitBtn1_ = new QPushButton(U(strings::kExit), this);
    bitBtn1_->setObjectName("BitBtn1");
    bitBtn1_->setAutoDefault(false);
    connect(bitBtn1_, &QPushButton::clicked, this, &QDialog::close);

    auto* odbcRow = new QHBoxLayout;
    odbcRow->addWidget(cbODBC_);
    odbcRow->addStretch(1);
    odbcRow->addWidget(speedButton1_);
    auto* right = new QVBoxLayout;
    right->addWidget(vleSettings_, 1);
    right->addLayout(odbcRow);
    right->addWidget(button1_);
    auto* body = new QHBoxLayout;
    body->addWidget(tvALiasList_);
    body->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bitBtn1_);
    auto* layout = new QVBoxLayout(this);
    // setMenuBar places the menu bar above all the layout's items.
    layout->setMenuBar(mainMenu1_);
    layout->addWidget(toolBar1_);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
}

// ------------------------------------------------------------------ tree

bool TfrmDBManager::IsRoot(const QTreeWidgetItem* node) { return node && node->data(0, kCacheRole).toInt() == kRootMark; }
// Any node that is not a kind root counts as a configuration, including a new node still marked
// kUnbound.
bool TfrmDBManager::IsConfig(const QTreeWidgetItem* node) { return node && !IsRoot(node); }
DbKind TfrmDBManager::KindOf(const QTreeWidgetItem* node) {
    // DbKindOfNumber turns the number stored under kKindRole back into a kind; a null node has the
    // unknown kind.
    return node ? DbKindOfNumber(node->data(0, kKindRole).toInt()) : kDbKindUnknown;
}
int TfrmDBManager::CacheIndex(const QTreeWidgetItem* node) const {
    const int at = node ? node->data(0, kCacheRole).toInt() : kUnbound;
    // Gives -1 for null, for kind roots, for unbound nodes and for any index past the end of
    // cache_. For example, with 3 entries in cache_, 2 gives 2, while 3 and kRootMark give -1.
    return at >= 0 && at < static_cast<int>(cache_.size()) ? at : -1;
}
QTreeWidgetItem* TfrmDBManager::Selected() const { return tvALiasList_->currentItem(); }

QTreeWidgetItem* TfrmDBManager::Root(DbKind kind) const {
    // Returns the first top-level node of that kind, or null when no root has it.
    for (int i = 0; i < tvALiasList_->topLevelItemCount(); ++i)
        if (KindOf(tvALiasList_->topLevelItem(i)) == kind) return tvALiasList_->topLevelItem(i);
    return nullptr;
}

// Compares the names exactly, with case, and looks only at the configuration nodes, never at the
// roots.
QTreeWidgetItem* TfrmDBManager::FindNode(const QString& name) const {
    for (int i = 0; i < tvALiasList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tvALiasList_->topLevelItem(i);
        for (int j = 0; j < root->childCount(); ++j)
            if (root->child(j)->text(0) == name) return root->child(j);
    }
    return nullptr;
}

void TfrmDBManager::FillForm() {
    const TManagerHooks& hooks = ManagerHooks();
    // A missing SettingsFileFound hook counts as "not found". In that case the automatic import
    // does not run and the import action stays disabled.
    const bool settingsFound = hooks.SettingsFileFound && hooks.SettingsFileFound();
    // The import runs before the store is read below, so the configurations it brings in are
    // listed.
    if (settingsFound && hooks.AutoImport) hooks.AutoImport(this);

    // Both guards stay up while the tree is rebuilt, so clearing and adding nodes neither asks
    // about saving nor is taken as a rename.
    selectionGuard_ = renameGuard_ = true;
    tvALiasList_->clear();
    cache_.clear();
    newNode_ = nullptr;
    // The three roots are created in this fixed order, each marked with kRootMark; Root finds them
    // by their kind.
    for (const auto& [kind, text] : {std::pair{kDbKindFirebird, strings::kRootFirebird},
                                     std::pair{kDbKindMsSql, strings::kRootMsSql},
                                     std::pair{kDbKindOracle, strings::kRootOracle}}) {
        auto* root = new QTreeWidgetItem(QStringList{U(text)});
        root->setData(0, kKindRole, static_cast<int>(kind));
        root->setData(0, kCacheRole, kRootMark);
        tvALiasList_->addTopLevelItem(root);
    }
    nativeSnapshot_.clear();
    odbcSnapshot_.clear();
    SetGrid({});
    try {
        // Each name from the store becomes a node under the root of its kind. Its cache_ entry is
        // pushed first, so the node's kCacheRole is the index of its own entry.
        for (const std::string& name : SplitLines(store::GetAliasList())) {
            if (name.empty()) continue;
            // An alias that ManagedAliasOf does not recognise gets no node and no cache entry.
            const std::optional<store::ManagedAlias> alias = store::ManagedAliasOf(store::GetAliasParams(name));
            if (!alias) continue;
            cache_.push_back({alias->Rows.Text(), alias->Odbc});
            auto* node = new QTreeWidgetItem(QStringList{Q(name)});
            node->setData(0, kKindRole, static_cast<int>(alias->Kind));
            node->setData(0, kCacheRole, static_cast<int>(cache_.size() - 1));
            node->setData(0, kNameRole, Q(name));
            node->setFlags(node->flags() | Qt::ItemIsEditable);
            Root(alias->Kind)->addChild(node);
        }
    } catch (const std::exception& e) {
        dialogs_.ShowMessageBox(S(U(strings::kFillFailed).arg(Q(e.what()))), strings::kError, kMbOk | kMbIconError);
    }
    tvALiasList_->expandAll();
    selectionGuard_ = renameGuard_ = false;
    // Import needs both the settings file and a RunImport hook.
    actImport_->setEnabled(settingsFound && hooks.RunImport);
    UpdateActions();
}

// ------------------------------------------------------------------ grid

ParamText TfrmDBManager::GridRows() const {
    // Reads the grid back row by row in the order shown. A missing cell gives an empty name or
    // value instead of dropping the row.
    ParamText rows;
    for (int r = 0; r < vleSettings_->rowCount(); ++r) {
        const QTableWidgetItem* name = vleSettings_->item(r, 0);
        const QTableWidgetItem* value = vleSettings_->item(r, 1);
        rows.Append(name ? S(name->text()) : std::string(), value ? S(value->text()) : std::string());
    }
    return rows;
}

void TfrmDBManager::SetGrid(const ParamText& rows) {
    // Setting the row count to 0 first drops every item of the previous configuration before the
    // new rows are created.
    fillingGrid_ = true;
    vleSettings_->setRowCount(0);
    vleSettings_->setRowCount(static_cast<int>(rows.Count()));
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        auto* name = new QTableWidgetItem(Q(rows.NameAt(i)));
        // Names are enabled and selectable but not editable; only the values can change.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        vleSettings_->setItem(static_cast<int>(i), 0, name);
        vleSettings_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(rows.ValueAt(i))));
    }
    fillingGrid_ = false;
    UpdateActions();
}

// Each mode, native and ODBC, keeps its own snapshot of the grid as last loaded or saved; the
// check box chooses which one counts.
const std::string& TfrmDBManager::Snapshot() const { return cbODBC_->isChecked() ? odbcSnapshot_ : nativeSnapshot_; }

void TfrmDBManager::SetOdbcBox(bool checked) {
    // The guard stops the toggled handler from swapping grids when the program itself changes the
    // box.
    toggleSuppressed_ = true;
    cbODBC_->setChecked(checked);
    toggleSuppressed_ = false;
}

void TfrmDBManager::ApplyGridRules(QTreeWidgetItem* node) {
    // Only MS SQL Server grids have a rule. The grid is refilled only when ApplyMarsRule changed
    // the text, so an unchanged grid keeps its items.
    if (KindOf(node) != kDbKindMsSql) return;
    ParamText rows = GridRows();
    const std::string before = rows.Text();
    store::ApplyMarsRule(rows, kDbKindMsSql, cbODBC_->isChecked());
    if (rows.Text() != before) SetGrid(rows);
}

// A pending new node shows the default rows from NewRowsToShow and clears the snapshot of the
// current mode. A stored node shows its cached rows through RowsToShow for its kind and mode.
void TfrmDBManager::ShowRows(QTreeWidgetItem* node, bool odbc, bool brandNew) {
    SetGrid({});
    if (!node) return;
    const DbKind kind = KindOf(node);
    ParamText rows;
    if (newNode_) {
        rows = store::NewRowsToShow(kind, odbc);
        if (cbODBC_->isChecked()) {
            odbcSnapshot_.clear();
        } else {
            nativeSnapshot_.clear();
            // brandNew binds the new node to a fresh, empty cache entry, in native mode only.
            // renameGuard_ keeps that setData from being taken as a rename.
            if (brandNew) {
                cache_.push_back({});
                renameGuard_ = true;
                node->setData(0, kCacheRole, static_cast<int>(cache_.size() - 1));
                renameGuard_ = false;
            }
        }
    } else {
        const int at = CacheIndex(node);
        rows = store::RowsToShow(ParamText(at >= 0 ? cache_[static_cast<std::size_t>(at)].Rows : std::string()),
                                 kind, odbc);
    }
    SetGrid(rows);
    // The MARS row (or item) belongs to every MS SQL Server configuration;
    // added before the snapshot so that it does not count as an edit.
    ApplyGridRules(node);
    // The snapshot is taken for a stored node only. A new node keeps an empty snapshot, so its
    // rows count as unsaved.
    if (!newNode_) (cbODBC_->isChecked() ? odbcSnapshot_ : nativeSnapshot_) = GridText();
    UpdateActions();
}

// --------------------------------------------------------------- enabling

void TfrmDBManager::UpdateActions() {
    // Any selected configuration counts as changed while a new node is pending. Otherwise a stored
    // configuration counts as changed when its grid text differs from the mode's snapshot, or when
    // the check box differs from the cached ODBC flag.
    QTreeWidgetItem* node = Selected();
    const bool config = IsConfig(node);
    const bool pending = newNode_ != nullptr;
    bool changed = false;
    if (pending) {
        changed = config;
    } else if (config) {
        const int at = CacheIndex(node);
        changed = GridText() != Snapshot() ||
                  (at >= 0 && cbODBC_->isChecked() != cache_[static_cast<std::size_t>(at)].Odbc);
    }
    actSave_->setEnabled(changed);
    actCancel_->setEnabled(changed);
    // Delete, the connection check, adding parameters and the ODBC switch need a stored
    // configuration with no new node pending.
    const bool settled = config && !pending;
    for (QAction* a : {actDelete_, actCheckDB_, actAddSettings_, actODBCCheck_}) a->setEnabled(settled);
    cbODBC_->setEnabled(settled);
    actRename_->setEnabled(config);
    actWizard_->setEnabled(config && cbODBC_->isChecked());
    // Add needs a selected node, no pending new node and no unsaved edits in the grid.
    actAdd_->setEnabled(node && !pending && GridText() == Snapshot());
    // The empty-template item shows on a kind root and the filled one on a configuration, neither
    // of them while a new node is pending.
    actEmptyDBTemplateCreate_->setVisible(IsRoot(node) && !pending);
    actFilledDBTemplateCreate_->setVisible(config && !pending);
}

// -------------------------------------------------------------- selection

bool TfrmDBManager::LeaveNode(QTreeWidgetItem* node) {
    // Nothing is asked for a root, for null, or for a grid that matches the snapshot.
    if (!IsConfig(node) || GridText() == Snapshot()) return true;
    const bool isNew = node == newNode_;
    // A new node gets only Yes and No, so it can be saved or dropped but not left unsaved. Yes
    // returns the result of SaveNode, so a failed save keeps the selection; No removes a new node;
    // Cancel keeps the selection.
    const int answer = dialogs_.ShowMessageBox(isNew ? strings::kAskSaveNew : strings::kAskSaveChanged,
                                               strings::kConfirmation,
                                               (isNew ? kMbYesNo : kMbYesNoCancel) | kMbIconQuestion);
    if (answer == kIdCancel) return false;
    if (answer == kIdYes) return SaveNode(node);
    if (isNew) RemoveNewNode(node);
    return true;
}

// When leaving is refused, the selection goes back to previous under selectionGuard_, so this
// handler does not run again for that change.
void TfrmDBManager::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (selectionGuard_) return;
    if (previous && previous != current && !LeaveNode(previous)) {
        selectionGuard_ = true;
        tvALiasList_->setCurrentItem(previous);
        selectionGuard_ = false;
        UpdateActions();
        return;
    }
    // Leaving a new configuration with No removed it; the selection has
    // moved on all the same.
    SelectWithoutAsking(current);
}

void TfrmDBManager::SelectWithoutAsking(QTreeWidgetItem* node) {
    // The current item is set only if it differs, and the guard keeps OnCurrentChanged from asking
    // again.
    if (tvALiasList_->currentItem() != node) {
        selectionGuard_ = true;
        tvALiasList_->setCurrentItem(node);
        selectionGuard_ = false;
    }
    // Both snapshots and the grid are cleared first, so a root, or any node while a new one is
    // pending, ends with an empty grid.
    nativeSnapshot_.clear();
    odbcSnapshot_.clear();
    SetGrid({});
    // A stored configuration reloads from its cache entry in the mode it was saved in; a node
    // without a cache entry shows as native.
    if (IsConfig(node) && !newNode_) {
        const int at = CacheIndex(node);
        const bool odbc = at >= 0 && cache_[static_cast<std::size_t>(at)].Odbc;
        SetOdbcBox(odbc);
        ShowRows(node, odbc, false);
    }
    UpdateActions();
}

void TfrmDBManager::RemoveNewNode(QTreeWidgetItem* node) {
    if (node == newNode_) newNode_ = nullptr;
    // Deleting an item can change the tree's current item; the guard keeps that change from
    // running the leave question.
    selectionGuard_ = true;
    delete node;
    selectionGuard_ = false;
}

// --------------------------------------------------------------- commands

void TfrmDBManager::actAddExecute() {
    QTreeWidgetItem* node = Selected();
    if (!node || newNode_) return;
    // The new configuration goes under the selected root, or under the root of the selected
    // configuration.
    QTreeWidgetItem* root = IsRoot(node) ? node : node->parent();
    const DbKind kind = KindOf(root);
    // siblings holds the names under the chosen root, and all holds the name of every node, roots
    // included; both lists go to NextAliasName.
    std::vector<std::string> siblings, all;
    for (int i = 0; i < tvALiasList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = tvALiasList_->topLevelItem(i);
        all.push_back(S(r->text(0)));
        for (int j = 0; j < r->childCount(); ++j) {
            all.push_back(S(r->child(j)->text(0)));
            if (r == root) siblings.push_back(all.back());
        }
    }
    auto* added = new QTreeWidgetItem(QStringList{Q(store::NextAliasName(kind, siblings, all))});
    added->setData(0, kKindRole, static_cast<int>(kind));
    // The node starts unbound. ShowRows binds it to a cache entry, and SaveNode binds it if it is
    // still unbound.
    added->setData(0, kCacheRole, kUnbound);
    added->setData(0, kNameRole, added->text(0));
    added->setFlags(added->flags() | Qt::ItemIsEditable);
    renameGuard_ = true;
    root->addChild(added);
    root->setExpanded(true);
    renameGuard_ = false;
    // newNode_ is set before setCurrentItem, so the selection handler sees a pending node and does
    // not load rows for it.
    newNode_ = added;
    tvALiasList_->setCurrentItem(added);
    if (tvALiasList_->currentItem() != added) return;  // the question on leaving kept the old node
    // The new node starts in native mode with brandNew set, so ShowRows gives it the default rows
    // and a cache entry.
    SetOdbcBox(false);
    ShowRows(added, false, true);
}

// Writes the grid and the ODBC mode to the store under the node's current text, then updates or
// creates its cache entry. On a store error it shows the message and returns false, leaving cache_
// and newNode_ unchanged.
bool TfrmDBManager::SaveNode(QTreeWidgetItem* node) {
    if (!IsConfig(node)) return false;
    const ParamText rows = GridRows();
    const bool odbc = cbODBC_->isChecked();
    const std::string name = S(node->text(0));
    try {
        store::SetAliasParams(name, store::FullAliasText(KindOf(node), odbc, rows));
    } catch (const std::exception& e) {
        dialogs_.ShowMessageBox(S(U(strings::kSaveAliasFailed).arg(Q(name), Q(e.what()))), strings::kError,
                                kMbOk | kMbIconError);
        return false;
    }
    int at = CacheIndex(node);
    if (at < 0) {
        cache_.push_back({});
        at = static_cast<int>(cache_.size() - 1);
        renameGuard_ = true;
        node->setData(0, kCacheRole, at);
        renameGuard_ = false;
    }
    // The cache now matches what was written, and a saved new node is no longer pending.
    cache_[static_cast<std::size_t>(at)] = {rows.Text(), odbc};
    if (node == newNode_) newNode_ = nullptr;
    return true;
}

void TfrmDBManager::actSaveExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node)) return;
    // After a save the grid is reloaded from the cache, which retakes the snapshot and so turns
    // Save and Cancel off.
    if (SaveNode(node)) ShowRows(node, cbODBC_->isChecked(), false);
}

void TfrmDBManager::actCancelExecute() {
    QTreeWidgetItem* node = Selected();
    // While a new node is pending, Cancel drops it and selects its root without asking, whichever
    // node is current.
    if (newNode_) {
        QTreeWidgetItem* root = newNode_->parent();
        RemoveNewNode(newNode_);
        SelectWithoutAsking(root);
        return;
    }
    if (!IsConfig(node)) return;
    const int at = CacheIndex(node);
    // A stored configuration goes back to its cached rows and mode, which also retakes the
    // snapshot.
    const bool odbc = at >= 0 && cache_[static_cast<std::size_t>(at)].Odbc;
    SetOdbcBox(odbc);
    ShowRows(node, odbc, false);
}

void TfrmDBManager::actDeleteExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node) || newNode_) return;
    const QString name = node->text(0);
    // The question ends with the name in double quotes; the name Base1, for example, is appended
    // as "Base1".
    const std::string question = std::string(strings::kAskDelete) + "\"" + S(name) + "\"";
    if (dialogs_.ShowMessageBox(question, strings::kConfirmation, kMbYesNo | kMbIconQuestion) != kIdYes) return;
    nativeSnapshot_.clear();
    QTreeWidgetItem* root = node->parent();
    const int index = root->indexOfChild(node);
    // The next selection is the node above, else the node below, else the root. Deleting the first
    // of three selects the second; deleting the only one selects the root.
    QTreeWidgetItem* next = index > 0 ? root->child(index - 1)
                                      : (index + 1 < root->childCount() ? root->child(index + 1) : root);
    try {
        // A configuration the store no longer holds (-1) loses its node all
        // the same.
        store::DeleteAlias(S(name));
    } catch (const std::exception& e) {
        dialogs_.ShowMessageBox(S(U(strings::kDeleteAliasFailed).arg(name, Q(e.what()))), strings::kError,
                                kMbOk | kMbIconError);
        return;
    }
    // The node is deleted under the guard, and the next node is selected without the leave
    // question.
    selectionGuard_ = true;
    delete node;
    selectionGuard_ = false;
    SelectWithoutAsking(next);
}

void TfrmDBManager::actRenameExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node)) return;
    // TfrmInputPass with masking off serves as a plain one-line input; a rejected dialog renames
    // nothing.
    TfrmInputPass input(this);
    input.setWindowTitle(U(strings::kRenameCaption));
    input.SetLabel(U(strings::kRenameLabel));
    input.SetMasked(false);
    input.SetText(node->text(0));
    if (input.exec() == QDialog::Accepted) RenameNode(node, input.Text());
}

bool TfrmDBManager::RenameNode(QTreeWidgetItem* node, const QString& newName) {
    if (!IsConfig(node)) return false;
    // The new name is judged against kNameRole, the name last accepted, not against the item text,
    // which an edit in place may already have changed.
    const QString oldName = node->data(0, kNameRole).toString();
    if (newName == oldName) return true;
    // A name made only of blanks is refused; any other name is kept as typed, spaces included.
    if (newName.trimmed().isEmpty()) {
        dialogs_.ShowMessageBox(strings::kNameEmpty, strings::kWarning, kMbOk | kMbIconWarning);
        return false;
    }
    // Clashes are found without case, against the root captions and every configuration under any
    // kind. The node itself is skipped, so a change of letter case alone passes.
    for (int i = 0; i < tvALiasList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tvALiasList_->topLevelItem(i);
        bool taken = root->text(0).compare(newName, Qt::CaseInsensitive) == 0;
        for (int j = 0; j < root->childCount() && !taken; ++j)
            taken = root->child(j) != node && root->child(j)->text(0).compare(newName, Qt::CaseInsensitive) == 0;
        if (taken) {
            dialogs_.ShowMessageBox(strings::kNameTaken, strings::kWarning, kMbOk | kMbIconWarning);
            return false;
        }
    }
    // A pending new node is not in the store yet, so only its text changes; SaveNode writes it
    // under its text later.
    if (node != newNode_) {
        // Stored under the new name (with the grid's unsaved edits) before
        // the old value goes, so that a failed write loses nothing. A change
        // of letter case only is the same value of the store.
        const bool caseOnly = oldName.compare(newName, Qt::CaseInsensitive) == 0;
        // For a change of case only, the old value is read before it is deleted, so it can be
        // restored if the write fails. For any other rename, the old entry is deleted only after
        // the new one is written.
        const std::string oldText = caseOnly ? store::GetAliasParams(S(oldName)) : std::string();
        try {
            if (caseOnly) store::DeleteAlias(S(oldName));
            store::SetAliasParams(S(newName), store::FullAliasText(KindOf(node), cbODBC_->isChecked(), GridRows()));
            if (!caseOnly) store::DeleteAlias(S(oldName));
        } catch (const std::exception& e) {
            // The restore is tried once and its own failure is ignored; an empty old text is not
            // written back.
            if (caseOnly && !oldText.empty()) {
                try {
                    store::SetAliasParams(S(oldName), oldText);
                } catch (const std::exception&) {
                }
            }
            dialogs_.ShowMessageBox(S(U(strings::kSaveAliasFailed).arg(newName, Q(e.what()))), strings::kError,
                                    kMbOk | kMbIconError);
            return false;
        }
        const int at = CacheIndex(node);
        // The written grid also becomes the cache entry and, for the selected node, the snapshot,
        // so after the rename nothing is marked as changed.
        if (at >= 0) cache_[static_cast<std::size_t>(at)] = {GridText(), cbODBC_->isChecked()};
        if (node == Selected()) (cbODBC_->isChecked() ? odbcSnapshot_ : nativeSnapshot_) = GridText();
    }
    // The guard keeps these item changes from coming back through OnItemRenamed.
    renameGuard_ = true;
    node->setText(0, newName);
    node->setData(0, kNameRole, newName);
    renameGuard_ = false;
    UpdateActions();
    return true;
}

void TfrmDBManager::OnItemRenamed(QTreeWidgetItem* item) {
    // Runs for every itemChanged of the tree; the guard drops the changes the program makes
    // itself.
    if (renameGuard_ || !IsConfig(item)) return;
    const QString oldName = item->data(0, kNameRole).toString();
    const QString wanted = item->text(0);
    if (wanted == oldName) return;
    // The node bears its old name while the rename is judged; a refusal
    // leaves it so.
    renameGuard_ = true;
    item->setText(0, oldName);
    renameGuard_ = false;
    RenameNode(item, wanted);
}

// Switching mode stores the outgoing grid as that mode's snapshot and shows the incoming mode's
// snapshot, or that mode's default rows when it is empty. For example, edit the native rows, tick
// ODBC, then untick it: the edited native rows come back.
void TfrmDBManager::OnOdbcToggled(bool checked) {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node) || newNode_) return;
    const DbKind kind = KindOf(node);
    if (checked) {
        nativeSnapshot_ = GridText();
        SetGrid(odbcSnapshot_.empty() ? store::NewRowsToShow(kind, true) : ParamText(odbcSnapshot_));
    } else {
        odbcSnapshot_ = GridText();
        SetGrid(nativeSnapshot_.empty() ? store::NewRowsToShow(kind, false) : ParamText(nativeSnapshot_));
    }
    UpdateActions();
}

void TfrmDBManager::actCheckDBExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node) || newNode_) return;
    const int at = CacheIndex(node);
    // With unsaved edits in the grid or the mode, the full alias text built from the grid is
    // checked; otherwise only the stored name is sent, and changed tells RunConnectionCheck which
    // of the two it received.
    const bool changed = GridText() != Snapshot() ||
                         (at >= 0 && cbODBC_->isChecked() != cache_[static_cast<std::size_t>(at)].Odbc);
    const std::string name = S(node->text(0));
    const std::string subject =
        changed ? store::FullAliasText(KindOf(node), cbODBC_->isChecked(), GridRows()) : name;
    // Busy gets a warning, and Abandoned gets no message at all.
    switch (RunConnectionCheck(this, subject, changed)) {
        case CheckOutcome::Opened:
            dialogs_.ShowMessageBox(std::string(strings::kConnectionOk) + "\"" + name + "\"" +
                                        strings::kConnectionOkTail,
                                    strings::kMessage, kMbOk | kMbIconInformation);
            break;
        case CheckOutcome::Failed:
            dialogs_.ShowMessageBox(std::string(strings::kConnectionFailed) + "\"" + name + "\"" +
                                        strings::kConnectionFailedTail,
                                    strings::kError, kMbOk | kMbIconError);
            break;
        case CheckOutcome::Busy:
            dialogs_.ShowMessageBox(strings::kCheckStillRunning, strings::kWarning, kMbOk | kMbIconWarning);
            break;
        case CheckOutcome::Abandoned: break;
    }
}

void TfrmDBManager::actAddSettingsExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node) || newNode_) return;
    ParamText rows = GridRows();
    QStringList offered;
    // Offers only those parameters allowed for the kind and mode that the grid does not have yet;
    // the chosen ones are appended with empty values.
    for (std::string_view name : store::OfferedParams(KindOf(node), cbODBC_->isChecked()))
        if (!rows.Has(name)) offered << Q(name);
    TfrmAddParams choose(offered, this);
    if (choose.exec() != QDialog::Accepted) return;
    for (const QString& name : choose.Chosen()) rows.Append(S(name), "");
    SetGrid(rows);
    // The rules run again on the refilled grid, as after every fill that does not come from the
    // cache.
    ApplyGridRules(node);
    UpdateActions();
}

void TfrmDBManager::actWizardExecute() {
    QTreeWidgetItem* node = Selected();
    if (!IsConfig(node) || !cbODBC_->isChecked()) return;
    // Servers the operator has named before: those of the MS SQL Server
    // configurations.
    QStringList servers;
    // Each distinct Server value among the cached configurations is offered once, compared without
    // case, in cache order.
    for (const TCacheEntry& entry : cache_) {
        const std::string server = ParamText(entry.Rows).Value("Server");
        if (!server.empty() && !servers.contains(Q(server), Qt::CaseInsensitive)) servers << Q(server);
    }
    TOdbcWizard wizard(servers, dialogs_, this);
    // When the wizard is not available nothing opens, and a cancelled wizard changes nothing.
    if (!wizard.Available()) return;
    if (wizard.exec() != QDialog::Accepted) return;
    ParamText rows = wizard.Rows();
    // DriverID and DB_TYPE from the wizard's rows are dropped before the rows fill the grid.
    rows.Remove("DriverID");
    rows.Remove("DB_TYPE");
    SetGrid(rows);
    ApplyGridRules(node);
}

void TfrmDBManager::actImportExecute() {
    const TManagerHooks& hooks = ManagerHooks();
    if (!hooks.RunImport) return;
    if (hooks.RunImport(this)) FillForm();
}

void TfrmDBManager::CreateDatabase(bool filled) {
    QTreeWidgetItem* node = Selected();
    if (!node || newNode_) return;
    // From a configuration its grid gives the starting values and receives
    // the values used; from a kind root they become a new, unsaved
    // configuration named as "Добавить" names one.
    const bool fromConfig = filled && IsConfig(node);
    // current is read before the creator runs, and it is passed only when starting from a
    // configuration; the ODBC flag counts only in that case too.
    const ParamText current = GridRows();
    const std::optional<ParamText> rows = RunDatabaseCreator(
        this, KindOf(node), fromConfig ? &current : nullptr, fromConfig && cbODBC_->isChecked(), dialogs_);
    if (!rows) return;
    // From a kind root, Add creates the new node first. If Add leaves no pending node, the
    // creator's rows are not shown.
    if (!fromConfig) {
        actAddExecute();
        if (!newNode_) return;
        node = newNode_;
    }
    // The rows fill the grid without being saved, so Save or Cancel decides what happens to them.
    SetGrid(*rows);
    ApplyGridRules(node);
}

void TfrmDBManager::done(int result) {
    // Closing asks about unsaved work only while Cancel is enabled; a refusal keeps the window
    // open.
    if (actCancel_->isEnabled() && !LeaveNode(Selected())) return;
    QDialog::done(result);
}

// Runs the manager modally and returns 0 however the window was closed.
int ShowDBManagerWindow(QWidget* owner, IDialogs& dialogs) {
    TfrmDBManager form(dialogs, owner);
    form.exec();
    return 0;
}

}  // namespace trovix::app
