/*
 * The tool grid page. The constructor makes every tile once, hidden, and setup_ui moves them under
 * the grid widget. A change on the size selector goes through on_grid_changed: it stores the size
 * in the session, calc_page_cnt derives m_dim and the page count, and arrange_grid empties the
 * layout and places the current page's tiles. The page buttons move m_curr_page and arrange again.
 * Clear acts only on the tiles the layout holds, found through shown_tiles.
 */
#include "views/live/gridhome.h"

#include "core/textlit.h"

#include "core/appdefs.h"
#include "core/lang.h"
#include "qtx/dimiconbtn.h"
#include "qtx/xcombobox.h"
#include "views/frame/appwin.h"
#include "views/live/fasninfo.h"
#include "views/live/homeswitch.h"
#include "views/live/livesess.h"

#include <QGridLayout>

GridHome::GridHome(AppWin *appwin, HomeSwitch *home, QWidget *parent)
    : BasePage(appwin, parent), m_home(home)
{
    // A tile's wid equals its index in m_infowxs, which arrange_grid relies on when it maps a page
    // slot to a tile.
    for (int wid = 0; wid < MAX_GRID_INFOWXS; ++wid) {
        auto *wx = new FasnInfo(appwin, wid, home, this);
        wx->hide();
        m_infowxs.append(wx);
    }
}

GridHome::~GridHome() = default;

void GridHome::setup_ui()
{
    m_curr_page = 0;
    m_ui.setupUi(this);
    // The tiles exist before the form does, so they are moved here under the grid's widget;
    // arrange_grid places them in the layout.
    for (FasnInfo *wx : std::as_const(m_infowxs)) {
        wx->setParent(m_ui.wxGrid);
        wx->hide();
    }
}

void GridHome::retranslate_self()
{
    m_ui.lbGrid->setText(fent(S("ROW_X_COL")));
    // Before a size has been laid out there are no pages, so no page line is built yet.
    if (m_total_pages > 0) update_page_info();
}

void GridHome::init_self()
{
    Ui_GridHome &u = m_ui;
    for (DimIconBtn *b : {u.btnBack, u.btnNext, u.btnClear, u.btnReturn})
        b->setup_disabled_icon_opacity();
    for (const GridDim &d : grid_size_choices())
        u.cbxGrid->addItem(grid_size_text(d));
    int idx = grid_size_index(home_sess_get(S(SESS_GRID_DIM)));
    // A missing, malformed or unknown stored size falls back to the default.
    if (idx < 0) idx = default_grid_size_index();
    // The size is laid out once, here; the selector's signal is connected
    // only after it shows that size.
    on_grid_changed(idx);
    // Setting the index before the connect keeps on_grid_changed from running a second time for
    // the same size.
    u.cbxGrid->setCurrentIndex(idx);
    connect(u.cbxGrid, &QComboBox::currentIndexChanged, this, &GridHome::on_grid_changed);
    connect(u.btnBack, &QPushButton::clicked, this, [this] { goto_next_page(-1); });
    connect(u.btnNext, &QPushButton::clicked, this, [this] { goto_next_page(1); });
    connect(u.btnClear, &QPushButton::clicked, this, &GridHome::clear_all_selected);
    connect(u.btnReturn, &QPushButton::clicked, this, [this] {
        if (m_home) m_home->set_grid_style(false);
    });
    appwin()->add_debug_vars({{S("gridhome"), QVariant::fromValue<QObject *>(this)}});
}

void GridHome::on_grid_changed(int idx)
{
    if (idx < 0 || idx >= grid_size_choices().size()) return;
    const GridDim d = grid_size_choices().at(idx);
    home_sess_set(S(SESS_GRID_DIM), grid_size_value(d));
    calc_page_cnt(d.rows, d.cols);
    arrange_grid();
}

void GridHome::calc_page_cnt(int rows, int cols)
{
    m_dim = {rows, cols};
    m_total_pages = grid_page_count(m_dim);
    // A smaller page count pulls the current page back to the last one: page index 3 with 2 pages
    // left becomes 1.
    if (m_curr_page >= m_total_pages) m_curr_page = m_total_pages - 1;
}

void GridHome::arrange_grid()
{
    QGridLayout *lay = m_ui.layGrid;
    // Only the layout items are deleted; the tiles are hidden and kept for reuse.
    while (QLayoutItem *item = lay->takeAt(0)) {
        if (QWidget *wx = item->widget()) wx->hide();
        delete item;
    }
    const int n = m_dim.tiles();
    const bool compact = grid_compact_tiles(m_dim);
    for (int i = 0; i < n; ++i) {
        // For 3 x 2 on page index 1, n is 6 and the slots take tiles 6 to 11, filled row by row
        // through i / cols and i % cols.
        const int wid = m_curr_page * n + i;
        if (wid >= m_infowxs.size()) break;
        FasnInfo *wx = m_infowxs.at(wid);
        wx->set_compact(compact);
        lay->addWidget(wx, i / m_dim.cols, i % m_dim.cols);
        wx->show();
    }
    // Columns and rows beyond the current size get no stretch, so a larger earlier size leaves no
    // empty room.
    for (int c = 0; c < MAX_GRID_INFO_COLS; ++c)
        lay->setColumnStretch(c, c < m_dim.cols ? 1 : 0);
    for (int r = 0; r < MAX_GRID_INFO_ROWS; ++r)
        lay->setRowStretch(r, r < m_dim.rows ? 1 : 0);
    update_page_info();
}

void GridHome::goto_next_page(int next)
{
    const int page = m_curr_page + next;
    if (page < 0 || page >= m_total_pages) return;
    m_curr_page = page;
    arrange_grid();
}

void GridHome::update_page_info()
{
    m_ui.lbPageCnt->setText(
        fent(S("PAGE_INFO"), {{S("cur"), m_curr_page + 1}, {S("tot"), m_total_pages}}));
    // The bar keeps room for the whole line in every language.
    m_ui.lbPageCnt->setMinimumWidth(m_ui.lbPageCnt->sizeHint().width());
    m_ui.btnBack->setEnabled(m_curr_page > 0);
    // On the last page Next is disabled; with a single page both buttons are.
    m_ui.btnNext->setEnabled(m_curr_page < m_total_pages - 1);
}

void GridHome::clear_all_selected()
{
    for (FasnInfo *wx : shown_tiles())
        wx->clear_tool();
}

QList<FasnInfo *> GridHome::shown_tiles() const
{
    QList<FasnInfo *> l;
    // Before setup_ui the form's layout pointer is still null, so the list is empty.
    if (!m_ui.layGrid) return l;
    for (int i = 0; i < m_ui.layGrid->count(); ++i)
        if (auto *wx = qobject_cast<FasnInfo *>(m_ui.layGrid->itemAt(i)->widget())) l.append(wx);
    return l;
}
