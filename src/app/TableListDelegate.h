#pragma once
// Draws the entries of the table list (TBox) so that the operator sees which
// tables a run can copy: grey names until source and target are both open;
// then the normal text colour and an aqua check box with a black frame for
// the tables the target can take, silver names with the plain check box for
// the others. The aqua box is painted over the style's own check indicator,
// at the same place, so clicks on it toggle the check as usual. A disabled
// list (before the source is open, during a run) is drawn in the style's
// disabled colours: dimmed boxes, no highlight, the list's own background.
//
// Thread rules: used by the UI thread's list only.

#include <QStyledItemDelegate>
#include <functional>

namespace trovix::app {

class TTableListDelegate : public QStyledItemDelegate {
public:
    // bothOpen: source and target are open; compatible: the target can take
    // the table of that name.
    TTableListDelegate(std::function<bool()> bothOpen, std::function<bool(const QString&)> compatible,
                       QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The program's check box: aqua (or `fill`), a frame and, when checked,
    // the three-line tick in black (or `ink`); drawn into `box` (a square).
    static void DrawCheckBox(QPainter* painter, const QRect& box, bool checked, const QColor& fill = QColor(0, 255, 255),
                             const QColor& ink = QColor(0, 0, 0));

private:
    std::function<bool()> bothOpen_;
    std::function<bool(const QString&)> compatible_;
};

}  // namespace trovix::app
