/*
 * Turns a query's current result block into strings once, on Load, and serves them to a table view
 * from three parallel lists: headers, a numeric flag per column and rows of cell texts. CellText
 * picks each cell's text from the column's field type and storage kind. data and headerData only
 * index the cached lists, so they never reach the query.
 */
#include "app/PreviewModel.h"

#include <QFont>
#include <algorithm>

#include "common/UniversalQuery.h"
#include "db/ValueConvert.h"

namespace trovix::app {

namespace {

// Bytes shown in hex before the rest is cut to " …".
constexpr int kBytesShown = 16;
constexpr int kTextShown = 200;

// Columns of these types are right-aligned by data.
bool IsNumeric(TFieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
        case ftFMTBcd: return true;
        default: return false;
    }
}

// The text a cell shows for a column of this type.
QString CellText(const db::ColumnBuffer& values, std::size_t row, TFieldType type) {
    if (values.IsNull(row)) return {};
    switch (type) {
        case ftBlob:
        case ftGraphic:
        case ftOraBlob:
        case ftTypedBinary: return QStringLiteral("(BLOB)");
        case ftBytes:
        case ftVarBytes: {
            // Byte columns stored in any other kind fall through to the general text conversion
            // below.
            if (values.Kind() != Storage::Bytes && values.Kind() != Storage::Text) break;
            const QByteArray bytes = QByteArray::fromStdString(std::string(values.Bytes(row)));
            // E.g. 20 bytes show their first 16 as upper-case hex pairs separated by spaces, then
            // " …"; 16 or fewer show all of them.
            QString hex = QString::fromLatin1(bytes.left(kBytesShown).toHex(' ')).toUpper();
            if (bytes.size() > kBytesShown) hex += QStringLiteral(" …");
            return hex;
        }
        default: break;
    }
    try {
        QString text = QString::fromStdString(db::ValueAsText(values, row, type));
        // A long text (a memo) shows its first line only.
        int end = text.size();
        // end becomes the index of the first CR or LF, and the loop stops there.
        for (int i = 0; i < text.size() && i < end; ++i)
            if (text[i] == u'\r' || text[i] == u'\n') end = i;
        // Examples: "abc\ndef" gives "abc …", a 250-character line gives its first 200 characters
        // and " …", and a line of exactly 200 stays whole.
        if (end < text.size() || end > kTextShown) text = text.left(std::min(end, kTextShown)) + QStringLiteral(" …");
        return text;
    } catch (const std::exception&) {
        // A value whose conversion throws shows "?" instead of stopping the load.
        return QStringLiteral("?");
    }
}

}  // namespace

void TPreviewModel::Load(const TUniversalQuery& query) {
    // The reset bracket makes attached views drop their indexes and read everything again.
    beginResetModel();
    headers_.clear();
    numeric_.clear();
    rows_.clear();
    const db::Block& block = query.CurrentBlock();
    for (const db::ColumnDesc& c : block.Columns) {
        headers_ << QString::fromStdString(c.Name);
        numeric_ << IsNumeric(c.Type);
    }
    // An inactive query still gives its columns' headers, but no rows.
    const std::size_t rows = query.Active() ? block.Rows() : 0;
    rows_.reserve(static_cast<int>(rows));
    for (std::size_t r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(headers_.size());
        for (std::size_t c = 0; c < block.Columns.size(); ++c)
            cells << CellText(block.Data[c], r, block.Columns[c].Type);
        rows_ << cells;
    }
    endResetModel();
}

void TPreviewModel::Clear() {
    beginResetModel();
    headers_.clear();
    numeric_.clear();
    rows_.clear();
    endResetModel();
}

int TPreviewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int TPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : headers_.size(); }

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes that fall outside the cached lists.
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= headers_.size()) return {};
    if (role == Qt::DisplayRole) return rows_[index.row()][index.column()];
    if (role == Qt::TextAlignmentRole && numeric_[index.column()])
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::FontRole) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

}  // namespace trovix::app
