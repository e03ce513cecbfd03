/*
 * Builds a list table on QTableWidget from a column list, options and a style record, with
 * built-in defaults for the record's missing keys. Each row is known by the XTableItem in its key
 * column. That item's uid links the row to m_orig_rowidxs, its place in the unsorted order, and to
 * m_picked_items; arrange_picked_rows rebuilds m_picked_rows from those uids after each call that
 * moves rows. Header clicks cycle a column's sort order, and sortItems gives the items ranks
 * before Qt's sort runs. init_sorting must set the key column before any sort back to the none
 * order.
 */
#include "qtx/xtable.h"

#include "core/debug.h"
#include "core/numfmt.h"
#include "qtx/base/qtx_conf.h"
#include "qtx/xitemdelegate.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScroller>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// The largest qint64, so as a rank it lies beyond any row position; rows without a place get it.
constexpr qint64 NO_RANK = std::numeric_limits<qint64>::max();

const Record &style_defaults()
{
    // Built once. An invalid QVariant for a font or for pickbtn_qss means none is set, and each
    // padding is four edge moves (left, top, right, bottom).
    static const Record defaults{
        {QStringLiteral("font"), QVariant()},
        {QStringLiteral("hh_font"), QVariant()},
        {QStringLiteral("vh_font"), QVariant()},
        {QStringLiteral("row_height"), 40},
        {QStringLiteral("col_min_width"), 64},
        {QStringLiteral("hh_height"), 40},
        {QStringLiteral("vh_width"), 52},
        {QStringLiteral("cell_padding"), QVariantList{11, -2, -8, 0}},
        {QStringLiteral("picked_cell_padding"), QVariantList{11, 0, -8, 0}},
        {QStringLiteral("pickbtn_qss"), QVariant()},
        {QStringLiteral("picked_fg"), QStringLiteral("#fff")},
        {QStringLiteral("picked_bg"), QStringLiteral("#404080")},
        {QStringLiteral("sel_picked_fg"), QStringLiteral("#ff0")},
        {QStringLiteral("sel_picked_bg"), QStringLiteral("#404078")},
        {QStringLiteral("inact_fg"), QStringLiteral("#808080")},
        {QStringLiteral("sel_inact_fg"), QStringLiteral("#a0a0a0")},
        {QStringLiteral("sel_inact_bg"), QStringLiteral("#f0e0c0")},
    };
    return defaults;
}

std::optional<QFont> font_of(const QVariant &v)
{
    if (v.typeId() == QMetaType::QFont) return v.value<QFont>();
    return std::nullopt;
}

QColor color_of(const QVariant &v)
{
    if (v.typeId() == QMetaType::QColor) return v.value<QColor>();
    return QColor(v.toString());
}

std::array<int, 4> padding_of(const QVariant &v, std::array<int, 4> def)
{
    const QVariantList l = v.toList();
    // A list of any other length keeps the default: {11, 0, -8} returns def unchanged.
    if (l.size() != 4) return def;
    return {l[0].toInt(), l[1].toInt(), l[2].toInt(), l[3].toInt()};
}

// Page callbacks run from Qt slots, which no exception may leave.
template <typename F> void guarded(const char *what, F &&fn)
{
    // Logs a std::exception under the given label through peekerr and returns normally.
    try {
        fn();
    } catch (const std::exception &e) {
        peekerr("XTable", what, e);
    }
}

} // namespace

XTableStyle XTableStyle::current()
{
    Record &conf = qtx_conf().xtable_style;
    // The shared record is read on every call, so a table built after the config changes gets the
    // new style.
    backfill_config(conf, style_defaults());
    XTableStyle st;
    st.font = font_of(conf.value(QStringLiteral("font")));
    st.hh_font = font_of(conf.value(QStringLiteral("hh_font")));
    st.vh_font = font_of(conf.value(QStringLiteral("vh_font")));
    st.row_height = conf.value(QStringLiteral("row_height")).toInt();
    st.col_min_width = conf.value(QStringLiteral("col_min_width")).toInt();
    st.hh_height = conf.value(QStringLiteral("hh_height")).toInt();
    st.vh_width = conf.value(QStringLiteral("vh_width")).toInt();
    // A malformed padding falls back to the value XTableStyle already holds.
    st.cell_padding = padding_of(conf.value(QStringLiteral("cell_padding")), st.cell_padding);
    st.picked_cell_padding =
        padding_of(conf.value(QStringLiteral("picked_cell_padding")), st.picked_cell_padding);
    const QVariant qss = conf.value(QStringLiteral("pickbtn_qss"));
    if (qss.isValid()) st.pickbtn_qss = qss.toString();
    st.picked_fg = color_of(conf.value(QStringLiteral("picked_fg")));
    st.picked_bg = color_of(conf.value(QStringLiteral("picked_bg")));
    st.sel_picked_fg = color_of(conf.value(QStringLiteral("sel_picked_fg")));
    st.sel_picked_bg = color_of(conf.value(QStringLiteral("sel_picked_bg")));
    st.inact_fg = color_of(conf.value(QStringLiteral("inact_fg")));
    st.sel_inact_fg = color_of(conf.value(QStringLiteral("sel_inact_fg")));
    st.sel_inact_bg = color_of(conf.value(QStringLiteral("sel_inact_bg")));
    return st;
}

XTable::XTable(QWidget *parent, const QList<XColumn> &colcnf, const XTableOptions &opts)
    : QTableWidget(parent), m_colcnf(colcnf)
{
    const XTableStyle style = XTableStyle::current();
    setObjectName(opts.name);
    // A parent with a layout gets the table added to that layout at once.
    if (parent && parent->layout()) parent->layout()->addWidget(this);

    m_fent = opts.fent ? opts.fent : [](const QString &key) { return key; };
    // Without count_pickable, count_recs decides whether the pick button is enabled.
    m_count_pickable = opts.count_pickable ? opts.count_pickable : opts.count_recs;
    m_hh_clicked = opts.hh_clicked;
    m_vh_clicked = opts.vh_clicked;
    m_sorting = opts.sorting;
    m_before_sorting = opts.before_sorting;
    m_after_sorting = opts.after_sorting;
    m_no_gesture = opts.no_gesture;

    // The column count is set before the headers and column widths are indexed by column.
    QTableWidget::setColumnCount(col_cnt());
    if (const auto font = opts.font ? opts.font : style.font) setFont(*font);
    setHorizontalScrollBarPolicy(opts.hscrl);
    setVerticalScrollBarPolicy(opts.vscrl);
    const int row_height = opts.row_height.value_or(style.row_height);
    // With gestures the auto-scroll margin is one row height (40 by default); without them it is
    // 0.
    setAutoScrollMargin(opts.no_gesture ? 0 : row_height);
    if (!opts.no_gesture) QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    setDragDropOverwriteMode(false);
    setAlternatingRowColors(opts.stripe);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setSortingEnabled(false);

    if (opts.stretch_col) {
        // A negative stretch column counts from the end: -1 with 5 columns gives 4. Anything out
        // of range leaves -1, which turns the stretch layout off.
        m_stretch_col = *opts.stretch_col < 0 ? col_cnt() + *opts.stretch_col : *opts.stretch_col;
        if (m_stretch_col < 0 || m_stretch_col >= col_cnt()) m_stretch_col = -1;
    }
    // setup_headers reads m_stretch_col for the cascading default and the column shares, so the
    // stretch column is resolved first.
    setup_headers(style, opts);
    setup_columns();

    picked_fg = opts.picked_fg.value_or(style.picked_fg);
    sel_picked_fg = opts.sel_picked_fg.value_or(style.sel_picked_fg);
    picked_bg = opts.picked_bg.value_or(style.picked_bg);
    sel_picked_bg = opts.sel_picked_bg.value_or(style.sel_picked_bg);
    cell_padding = style.cell_padding;
    picked_cell_padding = style.picked_cell_padding;
    m_delegate = new XItemDelegate(this);
    setItemDelegate(m_delegate);
    if (opts.auto_tip) {
        // The tooltip measures text in the table's font when one is set; otherwise it gets no
        // metrics and uses each item's own font.
        const auto font = opts.font ? opts.font : style.font;
        m_tipper = new XTableAutoTooltip(
            this, font ? std::optional<QFontMetrics>(QFontMetrics(*font)) : std::nullopt);
    }

    if (opts.pickbtn) setup_pickbtn(opts, style);
}

XTable::~XTable() = default;

void XTable::setup_headers(const XTableStyle &style, const XTableOptions &opts)
{
    const int row_height = opts.row_height.value_or(style.row_height);
    const int col_min_width = opts.col_min_width.value_or(style.col_min_width);

    QHeaderView *vh = verticalHeader();
    if (const auto font = opts.vh_font ? opts.vh_font : style.vh_font) vh->setFont(*font);
    vh->setFixedWidth(opts.vh_width.value_or(style.vh_width));
    // Rows have a fixed height: the default section size and the minimum both equal row_height.
    vh->setMinimumSectionSize(row_height);
    vh->setDefaultSectionSize(row_height);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setDefaultAlignment(Qt::AlignCenter);
    vh->setVisible(!opts.no_vhead);
    connect(vh, &QHeaderView::sectionClicked, this, [this](int row) {
        if (m_vh_clicked) guarded("vh_clicked", [&] { m_vh_clicked(row); });
    });

    QHeaderView *hh = horizontalHeader();
    if (const auto font = opts.hh_font ? opts.hh_font : style.hh_font) hh->setFont(*font);
    hh->setFixedHeight(opts.hh_height.value_or(style.hh_height));
    if (!opts.col_resize) hh->setSectionResizeMode(QHeaderView::Fixed);
    // Cascading resizes default to on only when a stretch column exists.
    hh->setCascadingSectionResizes(opts.col_resize_cascading.value_or(m_stretch_col >= 0));
    hh->setHighlightSections(false);
    hh->setMinimumSectionSize(col_min_width);
    hh->setDefaultSectionSize(col_min_width);
    hh->setStretchLastSection(true);
    connect(hh, &QHeaderView::sectionClicked, this, &XTable::on_hh_clicked);

    // m_aligns and m_sortst get one entry per configured column, in order, and every column starts
    // unsorted.
    for (const XColumn &col : std::as_const(m_colcnf)) {
        m_aligns << col.a;
        m_sortst << XSortState{xsort_kind_of(col.s), QSORT_NONE};
    }
    // A column's share is its width over the total: widths 100 and 300 give 0.25 and 0.75. maxw
    // defaults to the column's own width and minw to col_min_width.
    if (m_stretch_col >= 0) {
        qint64 total = 0;
        for (const XColumn &col : std::as_const(m_colcnf))
            total += col.w;
        for (const XColumn &col : std::as_const(m_colcnf))
            m_widths << XColShare{total > 0 ? double(col.w) / double(total) : 0.0,
                                  col.minw.value_or(col_min_width), col.maxw.value_or(col.w)};
    }
}

void XTable::setup_columns()
{
    for (int c = 0; c < col_cnt(); ++c) {
        const XColumn &col = m_colcnf[c];
        // A column without a title gets no header item.
        if (col.t) {
            auto *head = new QTableWidgetItem(m_fent(*col.t));
            head->setTextAlignment(col.a | Qt::AlignVCenter);
            setHorizontalHeaderItem(c, head);
        }
        setColumnWidth(c, col.w);
    }
}

void XTable::setup_pickbtn(const XTableOptions &opts, const XTableStyle &style)
{
    // A maker that returns null leaves the table without a pick button, and update_pickbtn then
    // does nothing.
    QAbstractButton *btn = opts.pickbtn_make ? opts.pickbtn_make(this) : new QPushButton(this);
    if (!btn) return;
    btn->setParent(this);
    const int hh_height = opts.hh_height.value_or(style.hh_height);
    const int vh_width = opts.vh_width.value_or(style.vh_width);
    // The side is three quarters of the smaller header size, and at least 24: with the defaults 40
    // and 52, 40 * 0.75 = 30.
    int side = std::max(int(std::min(hh_height, vh_width) * 0.75), 24);
    const QSize size = opts.pickbtn_size.value_or(QSize(side, side));
    btn->setFixedSize(size);
    // Centres the button in the corner: (52 - 30) / 2 = 11 across and (40 - 30) / 2 = 5 down.
    // floordiv rounds down when the button is larger than the corner.
    btn->move(int(floordiv(vh_width - size.width(), 2)),
              int(floordiv(hh_height - size.height(), 2)));
    // A page's button rules (a minimum width, a fixed height) would stretch
    // the corner button over the first column's header: its own sheet frees
    // the size it was given above. Its bounds are far below Qt's largest
    // widget size: a style adds its border and padding to them, and a sum
    // past that size is refused with a warning in the log.
    QString own_qss = QStringLiteral("QAbstractButton{min-width:0px;min-height:0px;"
                                     "max-width:65535px;max-height:65535px;}");
    // The page's sheet is appended after the rules that free the size.
    if (const auto qss = opts.pickbtn_qss ? opts.pickbtn_qss : style.pickbtn_qss) own_qss += *qss;
    btn->setStyleSheet(own_qss);
    std::optional<QFont> font = opts.pickbtn_font;
    if (!font) font = opts.hh_font ? opts.hh_font : style.hh_font;
    if (font) {
        btn->setFont(*font);
        // A font given in points has no pixel size of its own: take the one it
        // resolves to.
        const int px = QFontInfo(*font).pixelSize();
        btn->setIconSize(QSize(px, px));
    } else {
        // Without a font the icon is three quarters of the button: a 30 by 30 button gives a 22 by
        // 22 icon.
        btn->setIconSize(QSize(int(size.width() * 0.75), int(size.height() * 0.75)));
    }
    // By default the clear mark is the style's apply icon and the pick-all mark is a text of one
    // space.
    m_clear_mark = opts.pickbtn_clear_mark.value_or(XPickMark(QStyle::SP_DialogApplyButton));
    m_pickall_mark = opts.pickbtn_pickall_mark.value_or(XPickMark(QStringLiteral(" ")));
    m_pickbtn_clear = opts.pickbtn_clear;
    m_pickbtn_pickall = opts.pickbtn_pickall;
    m_pickbtn = btn;
    // The button starts in its pick-all state; update_pickbtn switches it from there.
    set_pickbtn_mark(m_pickall_mark);
    m_pickbtn_to_clear = false;
    // Enabled when there is no count callback, or when the count is not zero.
    btn->setEnabled(!m_count_pickable || m_count_pickable() != 0);
    connect(btn, &QAbstractButton::clicked, this, &XTable::on_pickbtn_clicked);
    btn->raise();
    if (opts.pickbtn_after_init) opts.pickbtn_after_init(btn, this);
}

void XTable::set_pickbtn_mark(const XPickMark &mark)
{
    // Showing a text clears the icon and showing an icon clears the text, so the two marks never
    // mix.
    if (const auto *text = std::get_if<QString>(&mark)) {
        m_pickbtn->setText(*text);
        m_pickbtn->setIcon(QIcon());
    } else {
        m_pickbtn->setIcon(style()->standardIcon(std::get<QStyle::StandardPixmap>(mark)));
        m_pickbtn->setText(QString());
    }
}

void XTable::on_pickbtn_clicked()
{
    guarded("pickbtn", [this] {
        // The callbacks do the picking. Clear runs only with rows picked and pick-all only with
        // none picked; the mark changes later through update_pickbtn.
        if (m_pickbtn_to_clear) {
            if (m_pickbtn_clear && picked_cnt() > 0) m_pickbtn_clear(this);
        } else if (m_pickbtn_pickall && picked_cnt() == 0) {
            m_pickbtn_pickall(this);
        }
    });
}

void XTable::update_pickbtn()
{
    if (!m_pickbtn) return;
    // Switches only when the mark and the picked count disagree: picking the first row shows the
    // clear mark, and unpicking the last shows the pick-all mark.
    if (m_pickbtn_to_clear && picked_cnt() == 0) {
        set_pickbtn_mark(m_pickall_mark);
        m_pickbtn_to_clear = false;
    } else if (!m_pickbtn_to_clear && picked_cnt() > 0) {
        set_pickbtn_mark(m_clear_mark);
        m_pickbtn_to_clear = true;
    }
    if (m_count_pickable) m_pickbtn->setEnabled(m_count_pickable() != 0);
}

void XTable::resizeEvent(QResizeEvent *event)
{
    if (m_stretch_col >= 0) apply_stretch_layout();
    QTableWidget::resizeEvent(event);
}

// Headers and scroll bars can change the viewport's width without a resize
// event reaching the table (the first show, a scroll bar coming or going):
// the columns follow the width wherever it changes.
void XTable::updateGeometries()
{
    QTableWidget::updateGeometries();
    // m_laid_width holds the width last laid out, so an unchanged width is not laid out again.
    if (m_stretch_col >= 0 && viewport()->width() != m_laid_width) apply_stretch_layout();
}

void XTable::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent widget, so the table itself never scrolls by
    // wheel.
    if (m_no_gesture) {
        event->ignore();
        return;
    }
    QTableWidget::wheelEvent(event);
}

void XTable::apply_stretch_layout()
{
    m_laid_width = viewport()->width();
    const QList<int> widths = stretch_widths(m_laid_width, m_widths, m_stretch_col);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
}

// --- header clicks and sorting ---

void XTable::show_indicator(int col, int order)
{
    QHeaderView *hh = horizontalHeader();
    // QSORT_NONE hides the indicator, so only 0 and 1 reach the cast to Qt::SortOrder.
    if (order == QSORT_NONE) {
        hh->setSortIndicatorShown(false);
        return;
    }
    hh->setSortIndicator(col, Qt::SortOrder(order));
    hh->setSortIndicatorShown(true);
}

void XTable::on_hh_clicked(int col)
{
    if (col < 0 || col >= col_cnt()) return;
    guarded("header click", [this, col] {
        XSortState &st = m_sortst[col];
        if (st.kind != XSortKind::None) {
            // The order cycles none, ascending, descending, none: a column at QSORT_ASC moves to
            // QSORT_DES.
            st.order = st.order == QSORT_DES   ? QSORT_NONE
                       : st.order == QSORT_ASC ? QSORT_DES
                                               : QSORT_ASC;
            m_sortcol = col;
            show_indicator(col, st.order);
            sortItems(col, st.order);
        } else if (m_sortcol < 0) {
            show_indicator(col, QSORT_NONE);
        } else {
            // The header flips its indicator on any click: put it back.
            show_indicator(m_sortcol, m_sortst[m_sortcol].order);
        }
    });
    // The page callback runs after the sort, under its own guard, with the column's state as it
    // now stands.
    if (m_hh_clicked) guarded("hh_clicked", [&] { m_hh_clicked(this, col, m_sortst[col]); });
}

int XTable::resolve_col(int col) const
{
    // Negative columns count from the end (-1 is the last); no range check is made here.
    return col < 0 ? col_cnt() + col : col;
}

void XTable::init_sorting(int col, int order)
{
    col = resolve_col(col);
    m_keycol = col;
    // Each key item's present row becomes its original position: the item in row 3 gets 3.
    m_orig_rowidxs.clear();
    for (int r = 0; r < rowCount(); ++r) {
        // Rows without a key item are logged and left out of the map, so they later get NO_RANK.
        if (const XTableItem *it = xitem(item(r, col)))
            m_orig_rowidxs.insert(it->uid(), r);
        else
            peekerr("init_sorting: row", r, "column", col, "has no key item");
    }
    // set_item gives the next new key item this number as its position.
    m_orig_rowidxs_cnt = rowCount();
    if (order == QSORT_NONE) {
        m_sortcol = col;
        m_sortst[col].order = QSORT_NONE;
        return;
    }
    sort_rows(col, order);
}

void XTable::sort_rows(std::optional<int> col, std::optional<int> order)
{
    // Without col the last sorted column is used, and without order that column's recorded order.
    int c = m_sortcol;
    if (col) {
        c = resolve_col(*col);
        m_sortcol = c;
    }
    if (c < 0 || c >= col_cnt()) return;
    int o = m_sortst[c].order;
    if (order) {
        o = *order;
        m_sortst[c].order = o;
    }
    show_indicator(c, o);
    sortItems(c, o);
}

void XTable::sortItems(int col, int order)
{
    // Going back to the original order needs the key column that init_sorting sets.
    if (order == QSORT_NONE && m_keycol < 0)
        throw XTableError(QStringLiteral("sortItems(col, QSORT_NONE) 之前要先做 init_sorting()"));
    if (m_before_sorting) m_before_sorting(this, col, order);

    const int rows = rowCount();
    int sort_col = col;
    Qt::SortOrder qorder = Qt::AscendingOrder;
    bool ranked = false;
    // The none order sorts the key column ascending by original position; a key item that
    // init_sorting never saw gets NO_RANK, beyond every position.
    if (order == QSORT_NONE) {
        sort_col = m_keycol;
        for (int r = 0; r < rows; ++r)
            if (XTableItem *it = xitem(item(r, sort_col)))
                it->m_sort_rank = m_orig_rowidxs.value(it->uid(), NO_RANK);
        ranked = true;
    } else {
        qorder = Qt::SortOrder(order);
        const XSortKind kind = m_sortst.value(col).kind;
        // Value columns get no ranks and are left to Qt's sort on the column.
        if (kind != XSortKind::Value) {
            QList<qint64> ranks;
            QList<XSortPair> pairs;
            pairs.reserve(rows);
            for (int r = 0; r < rows; ++r) {
                const XTableItem *it = xitem(item(r, col));
                pairs << XSortPair(it ? it->value() : QVariant(), r);
            }
            // A page ordering ranks its rows; rows it leaves out come last.
            // Without one, a custom column sorts naturally.
            if (kind == XSortKind::Custom && m_sorting) {
                ranks.fill(NO_RANK, rows);
                const QList<XSortPair> sorted = m_sorting(pairs);
                for (qsizetype pos = 0; pos < sorted.size(); ++pos) {
                    const int r = sorted[pos].second;
                    // The first place a row appears counts, and rows left out or out of range keep
                    // NO_RANK. With 3 rows, pairs returned for rows 2, 0, 2 give ranks [1,
                    // NO_RANK, 0].
                    if (r >= 0 && r < rows && ranks[r] == NO_RANK) ranks[r] = pos;
                }
            } else {
                QList<QVariant> values;
                values.reserve(rows);
                for (const XSortPair &p : std::as_const(pairs))
                    values << p.first;
                // Every kind other than Sort is ranked as Natural here.
                ranks = rank_rows(kind == XSortKind::Sort ? XSortKind::Sort : XSortKind::Natural,
                                  values);
            }
            for (int r = 0; r < rows; ++r)
                if (XTableItem *it = xitem(item(r, col))) it->m_sort_rank = ranks[r];
            ranked = true;
        }
    }
    // m_ranked is true only while Qt's sort runs, then it is cleared.
    m_ranked = ranked;
    QTableWidget::sortItems(sort_col, qorder);
    m_ranked = false;
    // Rows have moved, so the picked row numbers are rebuilt from the picked uids before the page
    // callback sees them.
    arrange_picked_rows();
    if (m_after_sorting) m_after_sorting(this);
}

// Lets a page set the original order. The page sorts key values, each paired with its item, in
// place, and each item's new index in the list becomes its original position.
void XTable::resort_orig_rowidxs(const std::function<void(QList<XKeyPair> &)> &sorting)
{
    QList<XKeyPair> pairs;
    for (int r = 0; r < rowCount(); ++r)
        if (XTableItem *it = get_item(r)) pairs << XKeyPair(it->value(), it);
    sorting(pairs);
    m_orig_rowidxs.clear();
    for (qsizetype i = 0; i < pairs.size(); ++i)
        m_orig_rowidxs.insert(pairs[i].second->uid(), i);
}

void XTable::ascending_keys(QList<XKeyPair> &pairs)
{
    // stable_sort keeps items with equal keys in their row order; compare_values gives a three-way
    // result.
    std::stable_sort(pairs.begin(), pairs.end(), [](const XKeyPair &a, const XKeyPair &b) {
        return compare_values(a.first, b.first) < 0;
    });
}

void XTable::descending_keys(QList<XKeyPair> &pairs)
{
    std::stable_sort(pairs.begin(), pairs.end(), [](const XKeyPair &a, const XKeyPair &b) {
        return compare_values(a.first, b.first) > 0;
    });
}

// --- rows ---

void XTable::drop_key_item(int row)
{
    // Runs before the row goes, while its key item can still be read.
    if (const XTableItem *it = get_item(row)) {
        m_picked_items.remove(it->uid());
        m_orig_rowidxs.remove(it->uid());
    }
}

int XTable::insert_row(std::optional<int> row)
{
    const int rows = rowCount();
    const int r = row.value_or(rows);
    // r may equal the row count, which appends; anything else outside 0 to rows throws
    // XTableError.
    if (r < 0 || r > rows)
        throw XTableError(QStringLiteral("指定的 insert row 值 %1 超過範圍 %2").arg(r).arg(rows));
    QTableWidget::insertRow(r);
    // Only an insert above existing rows shifts them, so only then are the picked rows rebuilt.
    if (r < rows) arrange_picked_rows();
    return rowCount();
}

int XTable::append_rows(int rows)
{
    if (rows <= 0) throw XTableError(QStringLiteral("rows must > 0"));
    setRowCount(rowCount() + rows);
    return rowCount();
}

int XTable::remove_row(std::optional<int> row)
{
    const int rows = rowCount();
    const int r = row.value_or(rows - 1);
    if (r < 0 || r >= rows)
        throw XTableError(
            QStringLiteral("指定的 remove row 值 %1 超過範圍 %2").arg(r).arg(rows - 1));
    drop_key_item(r);
    QTableWidget::removeRow(r);
    arrange_picked_rows();
    return rowCount();
}

int XTable::remove_rows(const QList<int> &rows)
{
    if (rows.isEmpty()) return rowCount();
    // Highest first, each row once: a repeated number would remove the row
    // that moved up into its place.
    QList<int> order = rows;
    std::sort(order.begin(), order.end(), std::greater<int>());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    // Example: [2, 5, 2] becomes [5, 2]. The first entry is the highest and the last the lowest,
    // so these two checks cover every entry.
    if (order.first() >= rowCount() || order.last() < 0) {
        QStringList texts;
        for (int r : std::as_const(order))
            texts << QString::number(r);
        throw XTableError(QStringLiteral("指定的 remove rows [%1] 超過範圍 %2")
                              .arg(texts.join(QStringLiteral(", ")))
                              .arg(rowCount() - 1));
    }
    for (int r : std::as_const(order)) {
        drop_key_item(r);
        QTableWidget::removeRow(r);
    }
    arrange_picked_rows();
    return rowCount();
}

// Empties every cell of the row but keeps the row. With ignore_picked, the key item's uid stays in
// the picked and original-order maps, and the picked rows are not rebuilt.
void XTable::take_row(int row, bool ignore_picked)
{
    const int rows = rowCount();
    if (row < 0 || row >= rows)
        throw XTableError(
            QStringLiteral("指定的 take row 值 %1 超過範圍 %2").arg(row).arg(rows - 1));
    if (!ignore_picked) drop_key_item(row);
    for (int c = 0; c < columnCount(); ++c)
        delete takeItem(row, c);
    if (!ignore_picked) arrange_picked_rows();
}

void XTable::remove_all()
{
    // setRowCount(0) deletes every item, and the maps keyed by their uids are emptied along with
    // them; the key column stays set.
    setRowCount(0);
    m_picked_items.clear();
    m_picked_rows.clear();
    m_orig_rowidxs.clear();
    m_orig_rowidxs_cnt = 0;
}

void XTable::swap_row_items(int r1, int r2)
{
    if (r1 == r2) return;
    for (int c = 0; c < columnCount(); ++c) {
        // Both items are taken before either is placed, so placing one never deletes the other; an
        // empty cell gives null and stays empty.
        QTableWidgetItem *a = takeItem(r1, c);
        QTableWidgetItem *b = takeItem(r2, c);
        if (b) QTableWidget::setItem(r1, c, b);
        if (a) QTableWidget::setItem(r2, c, a);
    }
    // Picked state follows the items, so after the swap the rows are rebuilt from the uids.
    arrange_picked_rows();
}

void XTable::setItem(int row, int column, QTableWidgetItem *item)
{
    // The base setItem, insertRow and removeRow are not virtual, so only calls made through an
    // XTable reach these. Each logs a warning and then does the base work, without the key
    // bookkeeping.
    peekwarn("不要直接使用此 method, 用 set_item 替代");
    QTableWidget::setItem(row, column, item);
}

void XTable::insertRow(int row)
{
    peekwarn("不要直接使用此 method, 用 insert_row 替代");
    QTableWidget::insertRow(row);
}

void XTable::removeRow(int row)
{
    peekwarn("不要直接使用此 method, 用 remove_row 替代");
    QTableWidget::removeRow(row);
}

// --- items and search ---

XTableItem *XTable::set_item(int row, int col, const QVariant &value)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        throw XTableError(QStringLiteral("指定的 set_item 位置 (%1, %2) 超過範圍 (%3, %4)")
                              .arg(row)
                              .arg(col)
                              .arg(rowCount() - 1)
                              .arg(columnCount() - 1));
    // An existing XTableItem keeps its uid and original position and only takes the new value.
    if (XTableItem *it = xitem(item(row, col))) {
        it->set_value(value);
        return it;
    }
    auto *it = new XTableItem(value, this);
    // Alignment comes from the column config, horizontally centred for a column beyond it, and
    // always vertically centred.
    it->setTextAlignment(m_aligns.value(col, Qt::AlignHCenter) | Qt::AlignVCenter);
    QTableWidget::setItem(row, col, it);
    // A new key item made after init_sorting gets the next number in the original order.
    if (m_keycol >= 0 && col == m_keycol) m_orig_rowidxs.insert(it->uid(), m_orig_rowidxs_cnt++);
    return it;
}

XTableItem *XTable::get_item(int row, int col) const
{
    // A negative col means the key column; without a key column the result is null.
    if (col < 0) col = m_keycol;
    if (col < 0) return nullptr;
    return xitem(item(row, col));
}

QVariant XTable::get_item_value(int row, int col) const
{
    const XTableItem *it = get_item(row, col);
    return it ? it->value() : QVariant();
}

int XTable::find_row(const QVariant &value, int col) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (const XTableItem *it = get_item(r, col); it && it->value() == value) return r;
    return -1;
}

int XTable::find_attr_row(const QString &attr, const QVariant &value, int col) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (const XTableItem *it = get_item(r, col); it && it->attr(attr) == value) return r;
    return -1;
}

void XTable::retranslate()
{
    for (int c = 0; c < col_cnt(); ++c)
        if (m_colcnf[c].t)
            if (QTableWidgetItem *head = horizontalHeaderItem(c))
                head->setText(m_fent(*m_colcnf[c].t));
}

// --- current row ---

int XTable::get_currow() const
{
    return currentRow();
}

void XTable::set_currow(int row)
{
    if (row < 0) {
        clear_currow();
        return;
    }
    // The current cell is placed on the key column, or on column 0 when there is none.
    setCurrentCell(row, m_keycol >= 0 ? m_keycol : 0);
}

bool XTable::clear_currow()
{
    // Reports whether there was a current index; clearing the selection model clears the current
    // index too.
    const bool had = currentIndex().isValid();
    selectionModel()->clear();
    return had;
}

void XTable::scroll_to_row(int row, int col, QAbstractItemView::ScrollHint pos)
{
    scrollTo(model()->index(row, col), pos);
}

// --- picking ---

QList<int> XTable::picked_row_list() const
{
    QList<int> rows(m_picked_rows.cbegin(), m_picked_rows.cend());
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool XTable::pick_row(int row, bool refresh)
{
    if (picked(row)) return false;
    const XTableItem *it = get_item(row);
    // A row without a key item cannot be picked.
    if (!it) return false;
    m_picked_rows.insert(row);
    m_picked_items.insert(it->uid());
    // With refresh off, a caller can pick many rows and then repaint and update the button once.
    if (refresh) {
        refresh_rows({row});
        update_pickbtn();
    }
    return true;
}

bool XTable::unpick_row(int row, bool refresh)
{
    if (!picked(row)) return false;
    m_picked_rows.remove(row);
    // The row number is dropped even when its key item is gone.
    if (const XTableItem *it = get_item(row)) m_picked_items.remove(it->uid());
    if (refresh) {
        refresh_rows({row});
        update_pickbtn();
    }
    return true;
}

void XTable::clear_picked_rows(bool refresh)
{
    // The picked rows are listed before clearing, so those rows can still be repainted.
    const QList<int> rows = picked_row_list();
    m_picked_rows.clear();
    m_picked_items.clear();
    if (refresh && !rows.isEmpty()) {
        refresh_rows(rows);
        update_pickbtn();
    }
}

void XTable::arrange_picked_rows()
{
    // m_picked_rows is derived: it is rebuilt by scanning every row for a picked uid.
    m_picked_rows.clear();
    if (m_picked_items.isEmpty()) return;
    for (int r = 0; r < rowCount(); ++r)
        if (const XTableItem *it = get_item(r); it && m_picked_items.contains(it->uid()))
            m_picked_rows.insert(r);
}

void XTable::refresh_rows(const QList<int> &rows)
{
    for (int r : rows)
        if (r >= 0 && r < rowCount())
            viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
}
