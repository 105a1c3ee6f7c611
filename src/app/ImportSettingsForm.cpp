/*
 * Builds the fixed-size import dialog from a list of aliases read out of a BDE configuration file
 * and turns the marked ones into stored configurations. List rows are added in the order of
 * aliases_, so a row index is also an index into aliases_; ShowParams and MarkedAliases rely on
 * that. ShowImportSettings reads the file, runs the dialog modally and, only on accept, calls
 * ImportMarked, which walks MarkedAliases and converts each alias through store::ConvertAlias with
 * a confirmation callback built on the message boxes.
 */
#include "app/ImportSettingsForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "app/Strings.h"
#include "dbmanager/ImportSettings.h"

namespace trovix::app {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The dialog's fixed size in pixels, and every geometry below is placed from it: Cancel starts at
// x = 181 - 87 = 94 and ends at 173, leaving the same 8-pixel margin on the right as Import leaves
// on the left.
constexpr int kWidth = 181;
constexpr int kHeight = 252;
}  // namespace

TfrmImportSettings::TfrmImportSettings(std::vector<store::BdeAlias> aliases, QWidget* owner)
    : QDialog(owner), aliases_(std::move(aliases)) {
    using namespace strings;
    setObjectName("frmImportSettings");
    setWindowTitle(QString::fromUtf8(kImportCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(kWidth, kHeight);

    auto* label = new QLabel(QString::fromUtf8(kImportAliasesLabel), this);
    label->setObjectName("Label1");
    label->setGeometry(8, 6, kWidth - 16, 16);

    list_ = new QListWidget(this);
    list_->setObjectName("ListBox1");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setGeometry(8, 24, kWidth - 16, kHeight - 66);
    for (const store::BdeAlias& a : aliases_) list_->addItem(Q(a.Name));
    // Only a mouse click on a row refreshes the parameter grid; moving the selection with the
    // keyboard leaves the grid as it was.
    connect(list_, &QListWidget::itemClicked, this, &TfrmImportSettings::ShowParams);

    auto* import = new QPushButton(QString::fromUtf8(kImportButton), this);
    import->setObjectName("btnImport");
    import->setGeometry(8, kHeight - 34, 79, 25);
    import->setDefault(true);
    connect(import, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QString::fromUtf8(kButtonCancel), this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(kWidth - 87, kHeight - 34, 79, 25);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Kept for whoever wants to look at an alias's BDE parameters; the
    // dialog itself holds it at no width.
    params_ = new QTableWidget(0, 2, this);
    params_->setObjectName("ValueListEditor1");
    params_->horizontalHeader()->setStretchLastSection(true);
    params_->verticalHeader()->hide();
    params_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    params_->setGeometry(kWidth, 0, 0, kHeight);
}

void TfrmImportSettings::ShowParams(QListWidgetItem* item) {
    const int row = list_->row(item);
    // Guards against an item not in the list (row -1) or a row beyond aliases_.
    if (row < 0 || static_cast<std::size_t>(row) >= aliases_.size()) return;
    const ParamText& p = aliases_[static_cast<std::size_t>(row)].Params;
    // Setting the row count first drops rows left over from a previously clicked alias with more
    // parameters; each setItem then hands a new item to the table, which owns it.
    params_->setRowCount(static_cast<int>(p.Count()));
    for (std::size_t i = 0; i < p.Count(); ++i) {
        params_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(Q(std::string(p.NameAt(i)))));
        params_->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Q(std::string(p.ValueAt(i)))));
    }
}

std::vector<std::string> TfrmImportSettings::MarkedAliases() const {
    std::vector<std::string> marked;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->isSelected()) marked.push_back(aliases_[static_cast<std::size_t>(i)].Name);
    return marked;
}

std::vector<std::string> TfrmImportSettings::ImportMarked(IMessageBoxes& boxes) const {
    // The callback answers whether an existing configuration may be replaced: true only when the
    // box returns kIdYes.
    const store::ConfirmOverwrite confirm = [&boxes](const std::string& question) {
        // The question's line break as this platform's message boxes show one.
        std::string text = question;
        // Each carriage return becomes a line feed; all other characters pass unchanged.
        for (char& c : text)
            if (c == '\r') c = '\n';
        return boxes.ShowMessageBox(text, store::OverwriteCaption(), kMbYesNo) == kIdYes;
    };
    std::vector<std::string> stored;
    // Any result other than Stored leaves the name out of the returned list.
    for (const std::string& name : MarkedAliases())
        if (store::ConvertAlias(aliases_, name, {}, {}, confirm) == store::ConvertResult::Stored)
            stored.push_back(name);
    return stored;
}

bool ShowImportSettings(QWidget* owner, const std::string& bdeFile, IMessageBoxes& boxes) {
    // The file is read before the dialog exists, so a file that cannot be read ends the call with
    // its exception and no window shows.
    TfrmImportSettings dialog(store::ReadBdeConfigFile(bdeFile), owner);
    if (dialog.exec() != QDialog::Accepted) return false;
    // True follows any accept, even when no alias was stored.
    dialog.ImportMarked(boxes);
    return true;
}

}  // namespace trovix::app
