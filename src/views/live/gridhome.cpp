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
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char *const GRID_QSS = R"(
QWidget{font-family:'Microsoft JhengHei';font-size:14pt;color:#fff;background:#222;}
QPushButton{font-size:12pt;font-weight:bold;color:#000;background:#fff;border:2px solid #000;
 border-radius:18px;padding:0px;min-width:32px;min-height:32px;}
QPushButton:pressed{border:4px solid #f4cc46;}
QPushButton:disabled{color:#aaa;background:#ddd;border:2px solid #888;}
QComboBox{color:#000;background:#fff;border:1px solid #888;border-radius:5px;padding:3px 7px;}
QComboBox:disabled{color:#666;background:#aaa;}
QComboBox QAbstractItemView{color:#000;background:#fff;selection-color:#fff;selection-background-color:#044f67;}
QComboBox::drop-down{width:24px;height:35px;}
QComboBox QScrollBar:vertical{width:24px;background:#ddd;}
#wxNavbar{border-bottom:1px solid #888;}
)";

DimIconBtn *icon_button(QWidget *parent, const char *name, const char *icon, int iconsz)
{
    auto *b = new DimIconBtn(parent);
    b->setObjectName(S(name));
    b->setFixedSize(36, 36);
    b->setIcon(QIcon(S(icon)));
    b->setIconSize(QSize(iconsz, iconsz));
    return b;
}

} // namespace

void Ui_GridHome::setupUi(QWidget *page)
{
    page->setObjectName(S("GridHome"));
    page->resize(1218, 726);
    auto *layPage = new QVBoxLayout(page);
    layPage->setContentsMargins(0, 0, 0, 0);
    layPage->setSpacing(0);

    wxNavbar = new QWidget(page);
    wxNavbar->setObjectName(S("wxNavbar"));
    wxNavbar->setAttribute(Qt::WA_StyledBackground);
    wxNavbar->setMaximumHeight(54);
    auto *layNav = new QHBoxLayout(wxNavbar);
    layNav->setContentsMargins(9, 5, 9, 5);

    wxPageCtrl = new QWidget(wxNavbar);
    wxPageCtrl->setObjectName(S("wxPageCtrl"));
    auto *layPageCtrl = new QHBoxLayout(wxPageCtrl);
    layPageCtrl->setContentsMargins(0, 0, 0, 0);
    layPageCtrl->setSpacing(9);
    btnBack = icon_button(wxPageCtrl, "btnBack", ":/icons/back", 18);
    btnNext = icon_button(wxPageCtrl, "btnNext", ":/icons/next", 18);
    lbPageCnt = new QLabel(wxPageCtrl);
    lbPageCnt->setObjectName(S("lbPageCnt"));
    layPageCtrl->addWidget(btnBack);
    layPageCtrl->addWidget(btnNext);
    layPageCtrl->addWidget(lbPageCnt);
    layNav->addWidget(wxPageCtrl);

    wxGridCtrl = new QWidget(wxNavbar);
    wxGridCtrl->setObjectName(S("wxGridCtrl"));
    auto *layGridCtrl = new QHBoxLayout(wxGridCtrl);
    layGridCtrl->setContentsMargins(0, 0, 5, 0);
    layGridCtrl->setSpacing(9);
    btnClear = icon_button(wxGridCtrl, "btnClear", ":/icons/close", 14);
    lbGrid = new QLabel(wxGridCtrl);
    lbGrid->setObjectName(S("lbGrid"));
    lbGrid->setAlignment(Qt::AlignCenter);
    cbxGrid = new XComboBox(wxGridCtrl);
    cbxGrid->setObjectName(S("cbxGrid"));
    cbxGrid->setMinimumWidth(100);
    cbxGrid->setMaximumHeight(36);
    layGridCtrl->addWidget(btnClear);
    layGridCtrl->addStretch(1);
    layGridCtrl->addWidget(lbGrid);
    layGridCtrl->addWidget(cbxGrid);
    layNav->addWidget(wxGridCtrl, 1);

    btnReturn = icon_button(wxNavbar, "btnReturn", ":/icons/return", 28);
    layNav->addWidget(btnReturn);
    layPage->addWidget(wxNavbar);

    wxGrid = new QWidget(page);
    wxGrid->setObjectName(S("wxGrid"));
    layGrid = new QGridLayout(wxGrid);
    layGrid->setObjectName(S("layGrid"));
    layGrid->setSpacing(9);
    layGrid->setContentsMargins(9, 9, 9, 9);
    layPage->addWidget(wxGrid, 1);
}

GridHome::GridHome(AppWin *appwin, HomeSwitch *home, QWidget *parent)
    : BasePage(appwin, parent), m_home(home)
{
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
    setStyleSheet(QString::fromLatin1(GRID_QSS));
    for (FasnInfo *wx : std::as_const(m_infowxs)) {
        wx->setParent(m_ui.wxGrid);
        wx->hide();
    }
}

void GridHome::retranslate_self()
{
    m_ui.lbGrid->setText(fent(S("ROW_X_COL")));
    if (m_total_pages > 0) update_page_info();
}

void GridHome::init_self()
{
    Ui_GridHome &u = m_ui;
    u.btnBack->setup_disabled_icon_opacity();
    u.btnNext->setup_disabled_icon_opacity();
    for (const GridDim &d : grid_size_choices())
        u.cbxGrid->addItem(grid_size_text(d));
    int idx = grid_size_index(home_sess_get(S(SESS_GRID_DIM)));
    if (idx < 0) idx = default_grid_size_index();
    // The size is laid out once, here; the selector's signal is connected
    // only after it shows that size.
    on_grid_changed(idx);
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
    if (m_curr_page >= m_total_pages) m_curr_page = m_total_pages - 1;
}

void GridHome::arrange_grid()
{
    QGridLayout *lay = m_ui.layGrid;
    while (QLayoutItem *item = lay->takeAt(0)) {
        if (QWidget *wx = item->widget()) wx->hide();
        delete item;
    }
    const int n = m_dim.tiles();
    for (int i = 0; i < n; ++i) {
        const int wid = m_curr_page * n + i;
        if (wid >= m_infowxs.size()) break;
        FasnInfo *wx = m_infowxs.at(wid);
        lay->addWidget(wx, i / m_dim.cols, i % m_dim.cols);
        wx->show();
    }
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
    if (!m_ui.layGrid) return l;
    for (int i = 0; i < m_ui.layGrid->count(); ++i)
        if (auto *wx = qobject_cast<FasnInfo *>(m_ui.layGrid->itemAt(i)->widget())) l.append(wx);
    return l;
}
