/*
 * Paints each row of the table list by hand: the style's check indicator, an aqua box with a bold
 * tick drawn over it for compatible names, and the elided table name. Two callbacks choose the
 * look. bothOpen_ gates every colour but the disabled one, and compatible_ decides per name. Rows
 * stay grey until bothOpen_ is true, then show normal text for compatible names and silver for the
 * others.
 */
#include "app/TableListDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace trovix::app {

namespace {

// The classic colours of the list: grey and silver names, the aqua box.
const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kAqua(0x00, 0xFF, 0xFF);

// The box is designed on an 11 x 11 grid and scaled to the indicator.
constexpr qreal kBoxUnits = 11.0;

}  // namespace

// Either callback may be empty; paint then treats it as false.
TTableListDelegate::TTableListDelegate(std::function<bool()> bothOpen,
                                       std::function<bool(const QString&)> compatible, QObject* parent)
    : QStyledItemDelegate(parent), bothOpen_(std::move(bothOpen)), compatible_(std::move(compatible)) {}

void TTableListDelegate::DrawCheckBox(QPainter* painter, const QRect& box, bool checked, const QColor& fill,
                                      const QColor& ink) {
    painter->save();
    // A 22-pixel indicator gives a scale of 2, so each grid unit covers 2 pixels. Antialiasing is
    // on only above about 1:1, so an 11-pixel box stays sharp.
    const qreal scale = box.width() / kBoxUnits;
    painter->setRenderHint(QPainter::Antialiasing, scale > 1.01);
    // Translating first and then scaling lets the drawing below use grid units counted from the
    // box's top-left corner.
    painter->translate(box.topLeft());
    painter->scale(scale, scale);
    painter->setPen(QPen(ink, 1.0));
    painter->setBrush(fill);
    // The 0.5 offsets put the 1-unit pen on unit centres, so the outline fills units 0 to 10.
    painter->drawRect(QRectF(0.5, 0.5, kBoxUnits - 1, kBoxUnits - 1));
    if (checked) {
        // Three polylines, one unit apart, make a bold tick; the top one
        // would leave the box by a unit at its right end.
        painter->setClipRect(QRectF(0, 0, kBoxUnits, kBoxUnits));
        const qreal l = 0, t = 0, r = kBoxUnits, b = kBoxUnits;
        for (int i = 1; i <= 3; ++i) {
            // For i = 1 the tick runs through (2.5, 5.5), (4.5, 8.5), (9.5, 1.5). Each further i
            // lifts it by a unit, so at i = 3 the right end reaches y = -0.5, which the clip cuts
            // off.
            const QPointF points[] = {{l + 2 + 0.5, t + 6 - i + 0.5}, {l + 4 + 0.5, b - 2 - i + 0.5}, {r - 2 + 0.5, t + 2 - i + 0.5}};
            painter->drawPolyline(points, 3);
        }
    }
    // Restoring undoes the clip, the transform, the pen and the brush for the caller's painter.
    painter->restore();
}

void TTableListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // A copy is filled from the model by initStyleOption (text, check state, font), leaving the
    // caller's option unchanged.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Both rectangles come from the current style, so the indicator and the text sit where a
    // standard item view would put them.
    const QRect checkRect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const QString name = opt.text;
    const bool open = bothOpen_ && bothOpen_();
    // The target's verdict is shown only while it is open: after "Рестарт"
    // the lists still hold the old target's tables until the next opening.
    const bool compatible = open && compatible_ && compatible_(name);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const bool enabled = (opt.state & QStyle::State_Enabled) != 0;
    // The Disabled group for a disabled row, otherwise Active or Inactive as the window's focus
    // decides.
    const QPalette::ColorGroup group =
        !enabled ? QPalette::Disabled : ((opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive);
    const QColor base = opt.palette.color(group, QPalette::Base);

    // Disabled rows take the disabled text colour. Enabled rows stay grey on the base colour until
    // open is true, so the selection highlight shows only then.
    QColor background = base;
    QColor text = kGray;
    if (!enabled) {
        text = opt.palette.color(QPalette::Disabled, QPalette::Text);
    } else if (open) {
        if (selected) {
            background = opt.palette.color(group, QPalette::Highlight);
            text = opt.palette.color(group, QPalette::HighlightedText);
        } else {
            text = compatible ? opt.palette.color(group, QPalette::Text) : kSilver;
        }
    }

    painter->save();
    painter->fillRect(opt.rect, base);
    // The highlight strip starts at the text's left edge, so the check box area keeps the plain
    // base colour.
    painter->fillRect(QRect(textRect.left(), opt.rect.top(), opt.rect.right() - textRect.left() + 1, opt.rect.height()),
                      background);

    const bool checked = opt.checkState == Qt::Checked;
    QStyleOptionViewItem check(opt);
    check.rect = checkRect;
    // The focus bit is removed so the indicator draws no focus frame of its own; the focus frame
    // is drawn last, around the text.
    check.state = check.state & ~QStyle::State_HasFocus;
    check.state |= checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    if (compatible) {
        // The largest square centred in checkRect: a 16 x 13 rectangle gives side 13, placed 1
        // pixel in from the left.
        const int side = std::min(checkRect.width(), checkRect.height());
        const QRect box(checkRect.left() + (checkRect.width() - side) / 2,
                        checkRect.top() + (checkRect.height() - side) / 2, side, side);
        if (enabled) {
            DrawCheckBox(painter, box, checked);
        } else {
            // Half way between aqua and the disabled list's background.
            const QColor dimmed((kAqua.red() + base.red()) / 2, (kAqua.green() + base.green()) / 2,
                                (kAqua.blue() + base.blue()) / 2);
            DrawCheckBox(painter, box, checked, dimmed, opt.palette.color(QPalette::Disabled, QPalette::Text));
        }
    }

    painter->setPen(text);
    painter->setFont(opt.font);
    // The text starts 2 pixels inside the style's text rectangle and is elided to the narrowed
    // width.
    textRect.adjust(2, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(name, Qt::ElideRight, textRect.width()));
    if ((opt.state & QStyle::State_HasFocus) && open && enabled) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        // The frame covers the highlight strip: it starts back at the style's text edge and runs
        // to the row's right end.
        focus.rect = QRect(textRect.left() - 2, opt.rect.top(), opt.rect.right() - textRect.left() + 3, opt.rect.height());
        focus.backgroundColor = background;
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

}  // namespace trovix::app
