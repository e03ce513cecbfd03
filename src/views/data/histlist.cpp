/*
 * Runs the history page: it loads the latest stored rows for the chosen status filter into an
 * XTable, keeps them current while shown, and opens a row's curve. Two indexes track the table:
 * m_dsns holds the serials held, newest at its front, and m_crecs holds the rows that have a
 * curve, which decides whether the curve button is enabled. on_fasn_data_stored inserts each new
 * result in its sorted place and evicts the oldest beyond HIST_ROWS. on_hidden empties everything,
 * and update_data reloads on the next show, reselecting the row the curve page hands back.
 */
#include "views/data/histlist.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"
#include "qtx/xitemdelegate.h"
#include "qtx/xtable.h"
#include "store/curvefile.h"
#include "store/fasnrec.h"
#include "store/store.h"
#include "views/data/histcols.h"
#include "views/data/toolfolder.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"

#include <QScrollBar>

namespace {

// Item attribute holding the stored code of a direction, unit or error cell, so retranslate_cells
// can remake its text.
const QString ATTR_ORG = S("org");

QList<XColumn> hist_colcnf()
{
    // One XColumn per HIST_COLS entry, in order, so table column c is HistCol c; a null sort kind
    // leaves the sort field unset.
    QList<XColumn> cols;
    for (const HistColDef &d : HIST_COLS) {
        XColumn c;
        c.t = QString::fromLatin1(d.key);
        c.a = d.align;
        c.w = d.width;
        if (d.sort) c.s = QString::fromLatin1(d.sort);
        cols.append(c);
    }
    return cols;
}

qint64 rec_sn(const QVariantList &rec)
{
    // A row's first value is its system_sn; an empty row gives -1.
    return rec.isEmpty() ? -1 : rec.at(0).toLongLong();
}

qint64 rec_status(const QVariantList &rec)
{
    const int i = hist_row_index(C_ST);
    // -1 when the status column is unknown or past the row's end.
    return i >= 0 && i < rec.size() ? rec.at(i).toLongLong() : -1;
}

} // namespace

HistList::HistList(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent)
{
    setObjectName(S("HistList"));
}

HistList::~HistList() = default;

// ---- Build ----------------------------------------------------------------------------

void HistList::setup_ui()
{
    setupUi(this);
    set_open_icon(btnOpen);
    // Enabled only once a current row has a curve.
    btnCurve->setup_disabled_icon_opacity();
    btnCurve->setEnabled(false);
    // Empty items, one per filter; retranslate_self fills in their texts.
    for (int i = 0; i < int(DATA_SELS.size()); ++i)
        cbxSelSt->addItem(QString());
}

void HistList::retranslate_self()
{
    lbSelSt->setText(fent(S("DATA_ST")));
    fent_wx_items([](const QString &k) { return fent(k); }, cbxSelSt,
                  {S(DATA_SELS[0]), S(DATA_SELS[1]), S(DATA_SELS[2])});
    // The table exists only after init_self, so an earlier language change stops here.
    if (!m_tbRecs) return;
    m_tbRecs->retranslate();
    retranslate_cells();
}

void HistList::init_self()
{
    XTableOptions o;
    o.name = S("tbRecs");
    o.fent = [](const QString &k) { return fent(k); };
    o.auto_tip = true;
    o.after_sorting = [this](XTable *) { after_sorting(); };
    m_tbRecs = new XTable(wxHistList, hist_colcnf(), o);
    m_tbRecs->setObjectName(S("tbRecs"));
    if (XTableAutoTooltip *tip = m_tbRecs->tipper()) {
        tip->side_width = 20;
        tip->font_metrics = QFontMetrics(fontset()[12]);
    }
    // The table starts sorted on the serial column.
    m_tbRecs->init_sorting(C_SN);

    connect(m_tbRecs, &QTableWidget::currentCellChanged, this, &HistList::on_currow_changed);
    connect(m_tbRecs, &QTableWidget::cellDoubleClicked, this, &HistList::on_row_dblclicked);
    // A change of filter by the user empties the table before reloading.
    connect(cbxSelSt, &QComboBox::currentIndexChanged, this,
            [this](int idx) { on_sel_st_changed(idx, true); });
    connect(btnCurve, &QPushButton::clicked, this, &HistList::on_curve_clicked);
    connect(btnOpen, &QPushButton::clicked, this, &HistList::on_open_clicked);
    appwin()->add_debug_vars({{S("histlist"), QVariant::fromValue<QObject *>(this)}});
}

// ---- Show and hide ------------------------------------------------------------------

void HistList::update_data()
{
    // Read at each show, so switches stored while the page was hidden take effect.
    apply_field_switches();
    m_tbRecs->horizontalScrollBar()->setValue(0);
    // on_hidden already emptied the table, so nothing is cleared first; a page argument from the
    // curve page's Close selects its row again.
    on_sel_st_changed(cbxSelSt->currentIndex(), false, appwin()->take_page_args());
    set_data_ready(true);
}

void HistList::connect_signals()
{
    connect_shown(appwin(), &AppWin::signal_fasn_data_stored, this, &HistList::on_fasn_data_stored);
}

void HistList::on_hidden()
{
    if (m_tbRecs) m_tbRecs->remove_all();
    m_dsns.clear();
    m_crecs.clear();
    update_curve_button();
    set_data_ready(false);
}

void HistList::apply_field_switches()
{
    const Record &fields = store().datafield;
    for (int i = 0; i < HIST_FIELD_CNT; ++i) {
        const QVariant sw = fields.value(QString::fromLatin1(HIST_FIELDS[size_t(i)].name));
        // A missing or zero switch hides its column; for example, direction at 0 hides column 8
        // (FIXED_COLS + 5).
        m_tbRecs->setColumnHidden(FIXED_COLS + i, sw.toLongLong() == 0);
    }
    // The first three columns are shown whatever the switches say.
    for (int c = 0; c < FIXED_COLS; ++c)
        m_tbRecs->setColumnHidden(c, false);
}

// ---- Rows ---------------------------------------------------------------------------

void HistList::on_sel_st_changed(int idx, bool clear_first, const QVariant &dat)
{
    if (clear_first) {
        m_tbRecs->remove_all();
        update_curve_button();
    }
    QList<QVariantList> recs;
    try {
        // Loads at most HIST_ROWS (100) rows; the empty status list is the All filter.
        recs = store().load_last_fasn_recs(HIST_ROWS, data_sel_sts(idx));
    } catch (const std::exception &e) {
        // The table stays empty; results stored from now on still appear.
        peekerr("history load failed:", e);
    }
    init_rec_rows(recs);
    m_tbRecs->sort_rows();

    const Record back = dat.value<Record>();
    // Without the curve page's record, the reload ends here.
    if (back.isEmpty()) return;
    // The row is looked up by serial, as sorting may have moved it; if it is no longer loaded,
    // nothing is selected but the scroll position is still restored.
    const int row = m_tbRecs->find_row(back.value(S("system_sn")).toLongLong(), C_SN);
    if (row >= 0) m_tbRecs->set_currow(row);
    // The scroll range follows the rows only at the table's next layout,
    // which would clamp the position to the range of an empty table.
    m_tbRecs->doItemsLayout();
    m_tbRecs->verticalScrollBar()->setValue(back.value(S("_vscrl_pos")).toInt());
}

void HistList::init_rec_rows(const QList<QVariantList> &recs)
{
    m_tbRecs->remove_all();
    m_crecs.clear();
    m_dsns.clear();
    if (recs.isEmpty()) {
        update_curve_button();
        return;
    }
    const int first = m_tbRecs->row_cnt();
    m_tbRecs->append_rows(int(recs.size()));
    for (qsizetype i = 0; i < recs.size(); ++i) {
        const QVariantList &rec = recs.at(i);
        const qint64 sn = rec_sn(rec);
        // m_dsns takes the load order, which on_fasn_data_stored treats as newest first when it
        // evicts from the back.
        m_dsns.push_back(sn);
        fill_row(first + int(i), rec);
        // Only rows with a rate index enter m_crecs, so only they can enable the curve button.
        if (row_has_curve(rec)) m_crecs.insert(sn, rec);
    }
    update_curve_button();
}

QList<HistCell> HistList::row_cells(const QVariantList &rec)
{
    QList<HistCell> cells;
    cells.reserve(COL_CNT);
    // Column C_SN shows the row's first value and does not go through hist_row_index.
    cells.append(HistCell{rec_sn(rec), std::nullopt});
    for (int c = C_SN + 1; c < COL_CNT; ++c) {
        const int i = hist_row_index(c);
        // A column with no stored position, or past the row's end, gets an invalid value, which
        // gives an empty text for code columns and an empty status.
        cells.append(hist_cell(c, i >= 0 && i < rec.size() ? rec.at(i) : QVariant()));
    }
    return cells;
}

void HistList::set_orgs(int row, const QList<HistCell> &cells)
{
    for (int c : {C_DIR, C_UNIT, C_ERR})
        if (cells[c].org) m_tbRecs->get_item(row, c)->set_attr(ATTR_ORG, *cells[c].org);
}

void HistList::fill_row(int row, const QVariantList &rec)
{
    const QList<HistCell> cells = row_cells(rec);
    // The key first: its item takes the row's place in the unsorted order.
    for (int c = C_SN; c < COL_CNT; ++c)
        m_tbRecs->set_item(row, c, cells[c].value);
    set_orgs(row, cells);
}

void HistList::on_fasn_data_stored(const Record &rec)
{
    if (!m_tbRecs) return;
    const QVariantList row = fasn_row_of(rec);
    const QList<qint64> sts = data_sel_sts(cbxSelSt->currentIndex());
    // A result the current filter excludes is dropped; the All filter keeps every one.
    if (!sts.isEmpty() && !sts.contains(rec_status(row))) return;
    const qint64 sn = rec_sn(row);

    // Example: with 100 serials held, the one at the back is dropped with its curve entry and its
    // table row, and the new serial joins at the front, so 100 stay held.
    if (m_dsns.size() >= size_t(HIST_ROWS)) {
        const qint64 old = m_dsns.back();
        m_dsns.pop_back();
        m_crecs.remove(old);
        const int r = m_tbRecs->find_row(old, C_SN);
        if (r >= 0) {
            // If the row being removed is the current one, it is deselected first.
            if (r == m_tbRecs->get_currow()) m_tbRecs->clear_currow();
            m_tbRecs->remove_row(r);
        }
    }
    m_dsns.push_front(sn);
    // Results can come thousands a second: the row goes straight to its
    // place, newest first in the unsorted order and among equal values.
    const QList<HistCell> cells = row_cells(row);
    QVariantList values;
    values.reserve(cells.size());
    for (const HistCell &cell : cells)
        values.append(cell.value);
    // insert_sorted_row answers the new row's index, which the org attributes of the code cells
    // need.
    set_orgs(m_tbRecs->insert_sorted_row(values, true), cells);
    if (row_has_curve(row)) m_crecs.insert(sn, row);
    // Keeps the current row in view after the insertion has shifted rows.
    scroll_to_currow();
    update_curve_button();
}

qint64 HistList::row_sn(int row) const
{
    // A negative row (no current row) gives -1, as does an item without a value.
    if (row < 0) return -1;
    const QVariant v = m_tbRecs->get_item_value(row, C_SN);
    return v.isValid() ? v.toLongLong() : -1;
}

// ---- Current row and sorting ----------------------------------------------------------

void HistList::on_currow_changed(int, int, int, int)
{
    update_curve_button();
}

void HistList::update_curve_button()
{
    // Enabled only when the current row's serial is among the rows with a curve.
    const bool ena = m_tbRecs && m_crecs.contains(row_sn(m_tbRecs->get_currow()));
    btnCurve->setEnabled(ena);
}

void HistList::after_sorting()
{
    // Re-sorting moves rows, so the current one is brought back into view.
    scroll_to_currow();
}

void HistList::scroll_to_currow()
{
    const int r = m_tbRecs->get_currow();
    if (r >= 0) m_tbRecs->scroll_to_row(r);
}

void HistList::retranslate_cells()
{
    // Status cells keep no org and are not remade here.
    for (int r = 0; r < m_tbRecs->row_cnt(); ++r)
        for (int c : {C_DIR, C_UNIT, C_ERR})
            if (XTableItem *it = m_tbRecs->get_item(r, c); it && it->has_attr(ATTR_ORG))
                it->set_value(hist_code_text(c, it->attr(ATTR_ORG)));
}

// ---- Curve and folder -------------------------------------------------------------------

void HistList::on_row_dblclicked(int r, int)
{
    // Only a row with a curve reacts; on_curve_clicked then works on the current row.
    if (m_crecs.contains(row_sn(r))) on_curve_clicked();
}

void HistList::on_curve_clicked()
{
    const qint64 sn = row_sn(m_tbRecs->get_currow());
    const auto it = m_crecs.constFind(sn);
    if (it == m_crecs.cend()) return;
    const QString dev = store().device.value(S("device_name")).toString();
    const HistCurve curve =
        open_hist_curve(*it, store().curve_folder(), dev, m_tbRecs->verticalScrollBar()->value());
    if (!curve.stat) {
        // A row that fails the checks, or whose files cannot be read, shows the error text, and
        // the page stays as it is.
        appwin()->open_errbox(curve.error, {}, 0);
        return;
    }
    appwin()->goto_curve_page(std::make_shared<const FasnStat>(*curve.stat));
}

void HistList::on_open_clicked()
{
    const int r = m_tbRecs->get_currow();
    // With no current row, the empty tool name opens the export folder itself.
    open_tool_folder(store().curve_folder(),
                     r >= 0 ? m_tbRecs->get_item_value(r, C_TN).toString() : QString());
}
