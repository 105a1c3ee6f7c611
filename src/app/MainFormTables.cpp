// The main window: the table list, its comparison with the target, the
// check rules, the preview of the source rows and the target-structure
// report.

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "app/MainForm.h"
#include "app/PreviewModel.h"
#include "schema/DataModule.h"
#include "transfer/Compare.h"
#include "transfer/Report.h"
#include "transfer/dialect/SqlDialect.h"

namespace trovix::app {

namespace {

// Operation name handed to HandleException when loading the preview throws.
constexpr const char* kPreviewOperation = "TBoxChange";
// Upper bound on a preview column's width, in average character widths: with an average width of 7
// pixels, a column is held to 7 * 40 = 280 pixels.
constexpr int kWidestColumnChars = 40;

}  // namespace

// Tests only the widget's own explicit disabled flag, not whether a disabled parent greys it, so a
// widget inside a disabled container still counts as enabled here.
bool TMainForm::OwnEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

// Refills the table list from the source tables, sorted case-insensitively; stable_sort keeps
// names that differ only in case in the order GetNames gave them, and every item starts unchecked.
void TMainForm::FillTBox() {
    std::vector<std::string> names;
    SourceTables().GetNames(names);
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive);
        return c < 0;
    });
    // Raised around the refill so that TBoxChange ignores the current-row changes caused by clear
    // and by the inserts.
    fillingTBox_ = true;
    tBox_->clear();
    for (const std::string& n : names) {
        auto* item = new QListWidgetItem(QString::fromStdString(n), tBox_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    fillingTBox_ = false;
}

// The target list is given up only once the target is open; the source's
// button only once the source is.
bool TMainForm::BothOpen() const { return !OwnEnabled(sOpen_) && !OwnEnabled(boxTarget_); }

// Passes every listed name, checked or not, in list order, to the session's comparison.
void TMainForm::GetEqualFields() {
    std::vector<std::string> entries;
    for (int i = 0; i < tBox_->count(); ++i) entries.push_back(tBox_->item(i)->text().toStdString());
    session_->Compare(entries);
}

bool TMainForm::IsTableCompatible(const QString& name) const {
    return trovix::IsTableCompatible(*targetTables_, name.toStdString());
}

// Unchecks each checked name that TargetTables cannot find, and sets AnyTableChecked only when at
// least one checked name remains; unchecked items are not touched, and fillingTBox_ is held around
// the changes as in FillTBox.
void TMainForm::CorrectChecks() {
    AnyTableChecked = false;
    fillingTBox_ = true;
    for (int i = 0; i < tBox_->count(); ++i) {
        QListWidgetItem* item = tBox_->item(i);
        if (item->checkState() != Qt::Checked) continue;
        if (!TargetTables().Find(item->text().toStdString())) {
            item->setCheckState(Qt::Unchecked);
            continue;
        }
        AnyTableChecked = true;
    }
    fillingTBox_ = false;
}

// With false, clears every check and leaves AnyTableChecked false. With true, it adds checks only
// to names the target knows (IndexOfName >= 0) and keeps checks already set, so a checked name
// missing from the target stays checked and still sets AnyTableChecked.
void TMainForm::CheckAll(bool checked) {
    AnyTableChecked = false;
    fillingTBox_ = true;
    for (int i = 0; i < tBox_->count(); ++i) {
        QListWidgetItem* item = tBox_->item(i);
        if (!checked) {
            item->setCheckState(Qt::Unchecked);
            continue;
        }
        if (item->checkState() != Qt::Checked && TargetTables().IndexOfName(item->text().toStdString()) >= 0)
            item->setCheckState(Qt::Checked);
        if (item->checkState() == Qt::Checked) AnyTableChecked = true;
    }
    fillingTBox_ = false;
}

// Runs after a check-box click: the checks are first cut down to target tables, then the start
// button follows whether any remains.
void TMainForm::TBoxClickCheck() {
    CorrectChecks();
    butStart_->setEnabled(AnyTableChecked);
}

void TMainForm::ButCheckAllClick() {
    CheckAll(true);
    butStart_->setEnabled(AnyTableChecked);
}

void TMainForm::ButUnCheckAllClick() {
    CheckAll(false);
    butStart_->setEnabled(AnyTableChecked);
}

// Every listed name with whether it is checked, in list order.
std::vector<TTableEntry> TMainForm::TableEntries() const {
    std::vector<TTableEntry> entries;
    for (int i = 0; i < tBox_->count(); ++i) {
        const QListWidgetItem* item = tBox_->item(i);
        entries.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
    }
    return entries;
}

// Changes the first item whose text equals name exactly, case included, and returns false when
// none does; fillingTBox_ is not raised and AnyTableChecked is not recomputed here.
bool TMainForm::SetTableChecked(const QString& name, bool checked) {
    for (int i = 0; i < tBox_->count(); ++i) {
        QListWidgetItem* item = tBox_->item(i);
        if (item->text() != name) continue;
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return true;
    }
    return false;
}

// Shows the target-structure report and the source rows of the newly current table. Returns early
// during a refill, with no current row, for the row already previewed, or when the list itself is
// disabled; LastPreviewIndex is set before the query runs, so a failing table is not retried until
// another row is chosen.
void TMainForm::TBoxChange() {
    const int row = tBox_->currentRow();
    if (fillingTBox_ || row < 0 || row == LastPreviewIndex || !OwnEnabled(tBox_)) return;
    const QString name = tBox_->item(row)->text();
    GetTableInfo(name);
    LastPreviewIndex = row;
    try {
        SetPreviewSql(name);
        // Runs the preview SQL set by SetPreviewSql, then fills preview_ from the open query.
        dm_.T->OpenQuery();
        preview_->Load(*dm_.T);
        dbGrid1_->resizeColumnsToContents();
        // A long text must not push every other column out of sight.
        const int widest = dbGrid1_->fontMetrics().averageCharWidth() * kWidestColumnChars;
        for (int c = 0; c < preview_->columnCount(); ++c)
            if (dbGrid1_->columnWidth(c) > widest) dbGrid1_->setColumnWidth(c, widest);
    } catch (const std::exception& e) {
        // The grid is emptied so no rows of the previous table stay on show after the failure.
        preview_->Clear();
        HandleException(kPreviewOperation, &e);
    }
}

// Closes the query and clears its SQL and the grid before setting the new SQL, the preview
// statement for this table in the source's dialect, chosen from SourceDbKind and the source
// connection's SQL dialect.
void TMainForm::SetPreviewSql(const QString& name) {
    TUniversalQuery& t = *dm_.T;
    t.CloseQuery();
    t.SQL().Clear();
    preview_->Clear();
    t.SetSQL(MakeDialect(SourceDbKind, dm_.DBSource.SqlDialect())->PreviewSql(name.toStdString()));
}

// The target's structure lines for this table come first, then the source-versus-target column
// report, whose content depends on whether the session allows rounding.
void TMainForm::GetTableInfo(const QString& name) {
    std::vector<std::string> lines = trovix::GetTableInfo(TargetTables(), TargetDbKind, name.toStdString());
    for (std::string& line : ColumnReportLines(SourceTables(), TargetTables(), SourceDbKind, TargetDbKind,
                                               name.toStdString(), session_->AllowRounding()))
        lines.push_back(std::move(line));
    ShowTableInfo(lines);
}

// Replaces the debug pane's text with the lines joined by newlines, with repaints switched off
// while the text is swapped.
void TMainForm::ShowTableInfo(const std::vector<std::string>& lines) {
    RunOnUiThread([&] {
        sDebug_->setUpdatesEnabled(false);
        sDebug_->clear();
        QStringList text;
        for (const std::string& l : lines) text << QString::fromStdString(l);
        sDebug_->setPlainText(text.join('\n'));
        sDebug_->setUpdatesEnabled(true);
    });
}

}  // namespace trovix::app
