#pragma once
// Cell painting of the list table (picked rows and rows with colours of their
// own), the cell-editor hook, and the automatic tooltip that shows the full
// text of a cell too narrow for it. GUI thread only.

#include "qtx/xtableitem.h"

#include <QColor>
#include <QFontMetrics>
#include <QObject>
#include <QStyledItemDelegate>

#include <array>
#include <optional>

class XTable;

// How the delegate paints one cell: in the widget's standard way, or filled
// with `bg` (when valid) and its text drawn in `fg` inside the cell moved in
// by `padding` (left, top, right, bottom edge moves).
struct XCellLook
{
    bool standard = true;
    QColor fg;
    QColor bg;
    std::array<int, 4> padding{};
};

class XItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit XItemDelegate(XTable *table);

    XTable *table() const { return m_table; }

    // The table's create_cell_editor, or no editor without it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    XCellLook cell_look(const QModelIndex &index) const;

private:
    XTable *m_table;
};

class XTableAutoTooltip : public QObject
{
    Q_OBJECT

public:
    // Watches the table's viewport; without metrics each item's own font
    // measures its text.
    XTableAutoTooltip(XTable *table, std::optional<QFontMetrics> metrics);

    XTable *table() const { return m_table; }
    // The item whose text the tooltip showed last (0 before the first).
    XItemId last_tip_item() const { return m_last_tip_item; }

    // Pixels a text needs beside its own width.
    int side_width = 0;
    std::optional<QFontMetrics> font_metrics;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    XTable *m_table;
    XItemId m_last_tip_item = 0;
};
