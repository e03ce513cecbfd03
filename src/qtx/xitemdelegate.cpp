/*
 * Paints table cells from three inputs: whether the row is picked, whether it is the current row,
 * and the colour map that set_row_text_color stores in each item's UserRole data. cell_look turns
 * these into an XCellLook. paint then either hands the cell to the standard painting or draws the
 * fill and text itself. XTableAutoTooltip shows a cell's full text only when the text is wider
 * than the cell.
 */
#include "qtx/xitemdelegate.h"

#include "qtx/wxutils.h"
#include "qtx/xtable.h"

#include <QHelpEvent>
#include <QLayout>
#include <QPainter>

namespace {

// Key of the colour map inside an item's UserRole map; set_row_text_color writes it and cell_look
// reads it.
const QString COLORS = QStringLiteral("colors");

QColor color_entry(const QVariantMap &colors, const char *key, const QColor &def = {})
{
    const QVariant v = colors.value(QLatin1String(key));
    // A missing entry yields def, which is an invalid colour unless given; an invalid fg makes
    // cell_look choose the standard painting.
    return v.isValid() ? v.value<QColor>() : def;
}

QRect padded(const QRect &rect, const std::array<int, 4> &pad)
{
    // Each value moves one edge. The default cell padding {11, -2, -8, 0} on QRect(0, 0, 100, 40)
    // gives left 11, top -2 and right 91, so a text box 81 wide and 42 high.
    return rect.adjusted(pad[0], pad[1], pad[2], pad[3]);
}

// An item known by its identity; a foreign item by its address.
XItemId tip_key(const QTableWidgetItem *item)
{
    if (const XTableItem *x = xitem(item)) return x->uid();
    // Sets the top bit on the address, so a foreign item's key differs from any uid whose top bit
    // is clear.
    return XItemId(reinterpret_cast<quintptr>(item)) | (XItemId(1) << 63);
}

} // namespace

XItemDelegate::XItemDelegate(XTable *table) : QStyledItemDelegate(table), m_table(table) {}

QWidget *XItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (!m_table->create_cell_editor) return nullptr;
    return m_table->create_cell_editor(const_cast<XItemDelegate *>(this), parent, option, index);
}

XCellLook XItemDelegate::cell_look(const QModelIndex &index) const
{
    const int row = index.row();
    const bool current = m_table->currentRow() == row;
    const QVariantMap colors = index.data(Qt::UserRole).toMap().value(COLORS).toMap();
    XCellLook look;
    // Picked rows win over the colour map: their fill always comes from the table's picked
    // colours, and the map supplies only the text colour.
    if (m_table->picked(row)) {
        if (current) {
            look.bg = m_table->sel_picked_bg;
            look.fg = color_entry(colors, "sel_picked_fg", m_table->sel_picked_fg);
        } else {
            look.bg = m_table->picked_bg;
            look.fg = color_entry(colors, "picked_fg", m_table->picked_fg);
        }
        look.padding = m_table->picked_cell_padding;
    } else if (!colors.isEmpty()) {
        if (current) {
            look.fg = color_entry(colors, "sel_fg");
            look.bg = color_entry(colors, "sel_bg");
        } else {
            look.fg = color_entry(colors, "fg");
        }
        look.padding = m_table->cell_padding;
    }
    // A current row coloured without a current-row text colour is painted
    // as any other.
    look.standard = !look.fg.isValid();
    return look;
}

void XItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    const XCellLook look = cell_look(index);
    if (look.standard) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (look.bg.isValid()) painter->fillRect(option.rect, look.bg);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return;
    const QVariant font = index.data(Qt::FontRole);
    const QVariant align = index.data(Qt::TextAlignmentRole);
    painter->save();
    painter->setPen(look.fg);
    painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
    painter->drawText(padded(option.rect, look.padding),
                      align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter),
                      text);
    painter->restore();
}

// side_width is the horizontal padding the delegate takes off a cell: with the default {11, -2,
// -8, 0} it is 11 - (-8) = 19 pixels, read once here.
XTableAutoTooltip::XTableAutoTooltip(XTable *table, std::optional<QFontMetrics> metrics)
    : QObject(table), side_width(table->cell_padding[0] - table->cell_padding[2]),
      font_metrics(std::move(metrics)), m_table(table)
{
    table->viewport()->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
}

bool XTableAutoTooltip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || watched != m_table->viewport()) return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_table->indexAt(help->pos());
    if (!index.isValid()) return false;
    const QTableWidgetItem *item = m_table->item(index.row(), index.column());
    // A cell with no item swallows the tooltip event, so no tooltip appears for it.
    if (!item) return true;
    const QString text = item->text();
    const int width = font_metrics ? font_metrics->horizontalAdvance(text)
                                   : QFontMetrics(item->font()).horizontalAdvance(text);
    // Example: a text 80 pixels wide plus 19 is 99, which is more than a 90-pixel cell, so the
    // full text is shown.
    if (width + side_width > m_table->visualItemRect(item).width()) {
        const XItemId key = tip_key(item);
        if (key != m_last_tip_item) {
            hide_tooltip();
            m_last_tip_item = key;
        }
        show_tooltip(help->globalPos(), text, m_table);
    } else {
        hide_tooltip();
        event->ignore();
    }
    return true;
}

// --- the table's row colours and cell widgets ---

void XTable::set_row_text_color(int row, const QColor &fg, const QColor &sel_fg,
                                const QColor &sel_bg, const QColor &picked_fg,
                                const QColor &sel_picked_fg)
{
    if (row < 0 || row >= rowCount()) return;
    // An invalid fg removes the colour map from every item of the row; an item whose map becomes
    // empty then drops its UserRole data.
    if (!fg.isValid()) {
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem *it = item(row, c);
            if (!it) continue;
            QVariantMap data = it->data(Qt::UserRole).toMap();
            if (!data.remove(COLORS)) continue;
            it->setData(Qt::UserRole, data.isEmpty() ? QVariant() : QVariant(data));
        }
        return;
    }
    // Only when fg is the sole colour is it also set as each item's foreground role, which the
    // standard painting reads.
    const bool fg_only =
        !sel_fg.isValid() && !sel_bg.isValid() && !picked_fg.isValid() && !sel_picked_fg.isValid();
    QVariantMap colors{{QStringLiteral("fg"), fg}};
    if (sel_fg.isValid()) colors.insert(QStringLiteral("sel_fg"), sel_fg);
    if (sel_bg.isValid()) colors.insert(QStringLiteral("sel_bg"), sel_bg);
    if (picked_fg.isValid()) colors.insert(QStringLiteral("picked_fg"), picked_fg);
    if (sel_picked_fg.isValid()) colors.insert(QStringLiteral("sel_picked_fg"), sel_picked_fg);
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem *it = item(row, c);
        if (!it) continue;
        if (fg_only) it->setForeground(fg);
        QVariantMap data = it->data(Qt::UserRole).toMap();
        // The colors entry is replaced whole, so colours left out of this call are dropped, while
        // the other keys of the item's map stay.
        data.insert(COLORS, colors);
        it->setData(Qt::UserRole, data);
    }
}

void XTable::place_cell_layout(int row, int col, QLayout *layout, std::optional<QMargins> margins)
{
    auto *holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    if (margins) layout->setContentsMargins(*margins);
    holder->setLayout(layout);
    setCellWidget(row, col, holder);
}

void XTable::show_cell_layout_wxs(int row, int col, bool show)
{
    QWidget *holder = cellWidget(row, col);
    if (!holder) return;
    // Only the holder's direct child widgets are shown or hidden; widgets below them follow their
    // parent.
    const auto children = holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : children)
        w->setVisible(show);
}
