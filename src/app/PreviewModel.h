#pragma once
// The rows of the preview grid: a copy of what the preview query read (at
// most a thousand rows), so that the grid never touches the source
// connection again after the query was opened. Binary large objects are
// shown as "(BLOB)", short byte strings in hex, long texts by their first
// line, nulls as empty cells.
//
// Thread rules: a model of the UI thread.

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

namespace trovix {
class TUniversalQuery;
}

namespace trovix::app {

class TPreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Replaces the rows with those of the query's current result.
    void Load(const TUniversalQuery& query);
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList headers_;
    QVector<bool> numeric_;
    QVector<QStringList> rows_;
};

}  // namespace trovix::app
