#pragma once
// The list table of every list page: per-column configuration, a stretch
// layout, a none -> ascending -> descending -> none sort cycle per column
// that brings back the rows' base order, natural-order sorting, row picks that
// follow their rows, and a pick button in the header corner. GUI thread only.

#include "core/error.h"
#include "qtx/xdefs.h"
#include "qtx/xtableitem.h"
#include "qtx/xtablesort.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStyle>
#include <QTableWidget>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <variant>

class QLayout;
class XItemDelegate;
class XTable;
class XTableAutoTooltip;

// A programming error in the use of a table, raised before any row changes.
class XTableError : public TavoError
{
public:
    using TavoError::TavoError;
};

// One column: `t` the glossary key of its title (none: no header item), `a`
// the horizontal alignment of title and items, `w` the width (and the weight
// in a stretch layout), `s` the sort kind (none: a header click does not
// sort), `minw`/`maxw` the limits in a stretch layout.
struct XColumn
{
    std::optional<QString> t{};
    Qt::Alignment a = Qt::AlignHCenter;
    int w = 0;
    std::optional<QString> s{};
    std::optional<int> minw{};
    std::optional<int> maxw{};
};

// A column's sort kind and its place in the sort cycle.
struct XSortState
{
    XSortKind kind = XSortKind::None;
    int order = QSORT_NONE;
};

// (value, row) for the sort kind "custom", and (key value, key item) for
// renumbering the base order.
using XSortPair = QPair<QVariant, int>;
using XKeyPair = QPair<QVariant, XTableItem *>;

// A text or a standard icon shown on the pick button.
using XPickMark = std::variant<QString, QStyle::StandardPixmap>;

// The table style: the record `xtable_style` of the toolkit settings, with
// the defaults filled in where the application set nothing.
struct XTableStyle
{
    std::optional<QFont> font;
    std::optional<QFont> hh_font;
    std::optional<QFont> vh_font;
    int row_height = 40;
    int col_min_width = 64;
    int hh_height = 40;
    int vh_width = 52;
    // Edge moves of a cell's text rectangle: left, top, right, bottom.
    std::array<int, 4> cell_padding{11, -2, -8, 0};
    std::array<int, 4> picked_cell_padding{11, 0, -8, 0};
    std::optional<QString> pickbtn_qss;
    QColor picked_fg, picked_bg, sel_picked_fg, sel_picked_bg;
    QColor inact_fg, sel_inact_fg, sel_inact_bg;

    // Read from the toolkit settings; the defaults are back-filled into them
    // on first use, so the application's own entries win.
    static XTableStyle current();
};

struct XTableOptions
{
    QString name = QStringLiteral("XTable");
    // Text lookup for the header titles (identity when not set).
    std::function<QString(const QString &)> fent;
    std::function<qint64()> count_recs;
    // Non-zero enables the pick button; count_recs stands in when not set.
    std::function<qint64()> count_pickable;
    std::optional<QFont> font, hh_font, vh_font;
    std::optional<int> col_min_width;
    bool col_resize = true;
    // Default: on with a stretch column, off otherwise.
    std::optional<bool> col_resize_cascading;
    // A negative index counts from the end.
    std::optional<int> stretch_col;
    bool stripe = false;
    bool no_gesture = false;
    bool no_vhead = false;
    bool auto_tip = false;
    Qt::ScrollBarPolicy hscrl = Qt::ScrollBarAsNeeded;
    Qt::ScrollBarPolicy vscrl = Qt::ScrollBarAsNeeded;
    std::optional<int> row_height, hh_height, vh_width;
    std::function<void(XTable *, int col, XSortState)> hh_clicked;
    std::function<void(int row)> vh_clicked;
    std::function<QList<XSortPair>(const QList<XSortPair> &)> sorting;
    std::function<void(XTable *, int col, int order)> before_sorting;
    std::function<void(XTable *)> after_sorting;
    std::optional<QColor> picked_fg, sel_picked_fg, picked_bg, sel_picked_bg;
    // A pick button in the header corner: a push button, or what pickbtn_make
    // builds.
    bool pickbtn = false;
    std::function<QAbstractButton *(QWidget *parent)> pickbtn_make;
    std::function<void(QAbstractButton *, XTable *)> pickbtn_after_init;
    std::optional<QSize> pickbtn_size;
    std::optional<QFont> pickbtn_font;
    std::optional<QString> pickbtn_qss;
    std::optional<XPickMark> pickbtn_clear_mark;
    std::optional<XPickMark> pickbtn_pickall_mark;
    std::function<void(XTable *)> pickbtn_clear;
    std::function<void(XTable *)> pickbtn_pickall;
};

class XTable : public QTableWidget
{
    Q_OBJECT

public:
    using CellEditorFactory = std::function<QWidget *(
        XItemDelegate *, QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &)>;

    XTable(QWidget *parent, const QList<XColumn> &colcnf, const XTableOptions &opts = {});
    ~XTable() override;

    const QList<XColumn> &colcnf() const { return m_colcnf; }
    int col_cnt() const { return int(m_colcnf.size()); }
    int row_cnt() const { return rowCount(); }
    // -1 until init_sorting.
    int keycol() const { return m_keycol; }
    // -1 until init_sorting or the first click on a sortable header.
    int sortcol() const { return m_sortcol; }
    XSortState sortst(int col) const { return m_sortst.value(col); }
    Qt::Alignment align(int col) const { return m_aligns.value(col); }

    // --- rows; every one keeps row_cnt() equal to the widget's row count ---
    // At `row` (the end when unset); rows inside the table shift those below.
    int insert_row(std::optional<int> row = std::nullopt);
    int append_rows(int rows);
    // The last row when unset.
    int remove_row(std::optional<int> row = std::nullopt);
    int remove_rows(const QList<int> &rows);
    // Empties the row's cells; the row and its cell widgets stay.
    void take_row(int row, bool ignore_picked = false);
    // No rows, picks or base ranks; the key column and sort state stay.
    void remove_all();
    // Exchanges the items of two rows; cell widgets stay, picks follow items.
    void swap_row_items(int r1, int r2);

    // --- items and search; col -1 means the key column ---
    XTableItem *set_item(int row, int col, const QVariant &value);
    XTableItem *get_item(int row, int col = -1) const;
    QVariant get_item_value(int row, int col = -1) const;
    int find_row(const QVariant &value, int col = -1) const;
    int find_attr_row(const QString &attr, const QVariant &value, int col = -1) const;
    // The rows of these values (or named page values), found again after
    // a change that did not hold the table still; values without a row are
    // left out.
    QList<int> find_rows(const QVariantList &values, int col = -1) const;
    QList<int> find_attr_rows(const QString &attr, const QVariantList &values, int col = -1) const;
    void retranslate();

    // --- sorting ---
    void init_sorting(int col = 0, int order = QSORT_NONE);
    // col unset: the current sort column; order unset: the column's own order.
    void sort_rows(std::optional<int> col = std::nullopt, std::optional<int> order = std::nullopt);
    // The common sort step; pages call sort_rows.
    void sortItems(int col, int order);
    // Inserts a row where the current sort puts it, the rows standing in
    // that order as every sort leaves them, and fills it with `values`, one
    // per column from column 0 (the key column's among them). The new row
    // ranks after every row in the base order, or before every one with
    // `base_first` (lists shown newest first). A binary search finds the
    // place; only the page's own ordering ("custom") needs a full sort.
    // Returns the row.
    int insert_sorted_row(const QVariantList &values, bool base_first = false);
    // Ascending by key value unless `sorting` orders the pairs otherwise.
    void
    resort_orig_rowidxs(const std::function<void(QList<XKeyPair> &)> &sorting = ascending_keys);
    static void ascending_keys(QList<XKeyPair> &pairs);
    static void descending_keys(QList<XKeyPair> &pairs);
    const QHash<XItemId, qint64> &orig_rowidxs() const { return m_orig_rowidxs; }
    qint64 orig_rowidxs_cnt() const { return m_orig_rowidxs_cnt; }
    // True while a sort orders the items by the ranks it gave their rows.
    bool sorting_by_rank() const { return m_ranked; }

    // --- current row ---
    int get_currow() const;
    void set_currow(int row);
    bool clear_currow();
    void scroll_to_row(int row, int col = 0,
                       QAbstractItemView::ScrollHint pos = QAbstractItemView::EnsureVisible);

    // --- picking ---
    bool picked(int row) const { return m_picked_rows.contains(row); }
    int picked_cnt() const { return int(m_picked_rows.size()); }
    const QSet<int> &picked_rows() const { return m_picked_rows; }
    QList<int> picked_row_list() const;
    // What a delete or another action on rows takes: the picked rows, or the
    // current row when none is picked; ascending.
    QList<int> picked_or_current_rows() const;
    // Pages may exchange two key items here, then call arrange_picked_rows.
    QSet<XItemId> &picked_items() { return m_picked_items; }
    bool pick_row(int row, bool refresh = true);
    bool unpick_row(int row, bool refresh = true);
    void clear_picked_rows(bool refresh = true);
    void arrange_picked_rows();
    void refresh_rows(const QList<int> &rows);
    void update_pickbtn();
    QAbstractButton *pickbtn() const { return m_pickbtn; }
    bool pickbtn_to_clear() const { return m_pickbtn_to_clear; }

    // --- row colours, cell widgets, editors, tooltip ---
    // An invalid `fg` removes the row's colours.
    void set_row_text_color(int row, const QColor &fg, const QColor &sel_fg = {},
                            const QColor &sel_bg = {}, const QColor &picked_fg = {},
                            const QColor &sel_picked_fg = {});
    // A new widget with a translucent background and a new layout of class L
    // in the cell; the page adds its widgets to the layout.
    template <class L = QHBoxLayout>
    L *set_cell_layout(int row, int col, std::optional<QMargins> margins = std::nullopt)
    {
        auto *layout = new L;
        place_cell_layout(row, col, layout, margins);
        return layout;
    }
    // Shows or hides every widget inside the cell's widget (not the holder).
    void show_cell_layout_wxs(int row, int col, bool show);
    CellEditorFactory create_cell_editor;
    XTableAutoTooltip *tipper() const { return m_tipper; }
    XItemDelegate *delegate() const { return m_delegate; }

    // Colours and text rectangles the delegate paints with.
    QColor picked_fg, sel_picked_fg, picked_bg, sel_picked_bg;
    std::array<int, 4> cell_padding{};
    std::array<int, 4> picked_cell_padding{};

    // The widget's own operations bypass the table's bookkeeping: they warn.
    void setItem(int row, int column, QTableWidgetItem *item);
    void insertRow(int row);
    void removeRow(int row);

protected:
    // A scroll area's resize events are those of its viewport.
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setup_headers(const XTableStyle &style, const XTableOptions &opts);
    void setup_columns();
    void setup_pickbtn(const XTableOptions &opts, const XTableStyle &style);
    void apply_stretch_layout();
    void on_hh_clicked(int col);
    void on_pickbtn_clicked();
    void set_pickbtn_mark(const XPickMark &mark);
    void show_indicator(int col, int order);
    int resolve_col(int col) const;
    qint64 base_rank(int row) const;
    XSortKind ranked_kind(int col) const;
    // Where a row with `value` in the sort column (none: no item there) and
    // base rank `base` goes; -1 when only a full sort can tell.
    int sorted_place(const QVariant *value, qint64 base) const;
    void drop_key_item(int row);
    void place_cell_layout(int row, int col, QLayout *layout, std::optional<QMargins> margins);

    QList<XColumn> m_colcnf;
    QList<Qt::Alignment> m_aligns;
    QList<XColShare> m_widths;
    int m_stretch_col = -1;
    int m_laid_width = -1;
    std::function<QString(const QString &)> m_fent;
    std::function<qint64()> m_count_pickable;
    std::function<void(XTable *, int, XSortState)> m_hh_clicked;
    std::function<void(int)> m_vh_clicked;
    std::function<QList<XSortPair>(const QList<XSortPair> &)> m_sorting;
    std::function<void(XTable *, int, int)> m_before_sorting;
    std::function<void(XTable *)> m_after_sorting;
    bool m_no_gesture = false;

    int m_keycol = -1;
    int m_sortcol = -1;
    QList<XSortState> m_sortst;
    QHash<XItemId, qint64> m_orig_rowidxs;
    qint64 m_orig_rowidxs_cnt = 0;
    // The lowest base rank given; a row ranked first takes one below it.
    qint64 m_orig_rowidxs_first = 0;
    bool m_ranked = false;

    QSet<XItemId> m_picked_items;
    QSet<int> m_picked_rows;

    QPointer<QAbstractButton> m_pickbtn;
    bool m_pickbtn_to_clear = false;
    XPickMark m_clear_mark;
    XPickMark m_pickall_mark;
    std::function<void(XTable *)> m_pickbtn_clear;
    std::function<void(XTable *)> m_pickbtn_pickall;

    XItemDelegate *m_delegate = nullptr;
    XTableAutoTooltip *m_tipper = nullptr;
};
