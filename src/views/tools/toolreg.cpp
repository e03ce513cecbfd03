/*
 * Builds the tool register tab's two lists and keeps them in step with the store's connected and
 * registered tools. init_self creates the image dialog, disables the bar buttons, hides the
 * registry section in the standalone layout, builds both tables through make_list, connects the
 * buttons and the AppWin signals, and then fills everything once with reset_data. Shared state is
 * m_conns (serial to connection record), m_regs (serial to registered tool) and two counters,
 * which this code changes only when a connected row is first added or removed. Later connection
 * news arrives through on_tool_conn_changed, which adds, refreshes or removes a row; a removal
 * also ends any name input, rename or backup/restore under way for that serial.
 */
#include "views/tools/toolreg.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/lang.h"
#include "qtx/base/baseloading.h"
#include "qtx/dimiconbtn.h"
#include "qtx/filepick.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"
#include "qtx/xdefs.h"
#include "qtx/xitemdelegate.h"
#include "qtx/xtable.h"
#include "store/dbrec.h"
#include "store/fwcheck.h"
#include "views/frame/appwin.h"
#include "views/frame/lineinput.h"
#include "views/tools/toolimginfo.h"
#include "views/tools/toolreg_p.h"

#include <QVBoxLayout>

using namespace toolreg_p;

namespace {

// Column keys of the connected list in its two layouts.
QList<XColumn> conn_cols(bool sa)
{
    // The last value is 2048 for both name columns; the `sa` layout below reuses this same name,
    // serial and model set.
    const XColumn name{S("TOOL_NAME_DCE"), Qt::AlignLeft, 320, S("natsort"), std::nullopt, 2048};
    const XColumn sn{S("TOOL_SN"), Qt::AlignLeft, 240, S("natsort")};
    const XColumn model{S("TOOL_MODEL"), Qt::AlignLeft, 240, S("natsort")};
    const XColumn ip{S("TOOL_IP"), Qt::AlignLeft, 240, S("value")};
    const XColumn paging{S("TOOL_CALLUP"), Qt::AlignHCenter, 160};
    // Hidden, and taking no share of the width either.
    const XColumn no_cmode{std::nullopt, Qt::AlignLeft, 0, std::nullopt, 0, 0};
    // Standalone order: name 0, serial 1, model 2, paging 3, ip 4, hidden cmode 5. The constructor
    // sets m_col_reg=3, m_col_ip=4, m_col_cmode=5 to match, so the paging button that add_conn_row
    // places in m_col_reg lands under TOOL_CALLUP.
    if (sa) return {name, sn, model, paging, ip, no_cmode};
    // Controlled order: cmode 3, registered 4, ip 5, the member defaults; here column 4 holds both
    // the registered label and the paging button.
    return {name,
            sn,
            model,
            {S("TOOL_CMODE"), Qt::AlignLeft, 160, S("value")},
            {S("TOOL_REG"), Qt::AlignLeft, 160, S("value")},
            ip};
}

// The column order must follow RegCol, REG_NAME through REG_IP, since rows are addressed by those
// enum values.
const QList<XColumn> &reg_cols()
{
    // Built once, on the first call, and shared by every caller.
    static const QList<XColumn> cols = {
        {S("TOOL_NAME_DCE"), Qt::AlignLeft, 320, std::nullopt, std::nullopt, 2048},
        {S("TOOL_SN"), Qt::AlignLeft, 240},
        {S("TOOL_MODEL"), Qt::AlignLeft, 240},
        {S("TOOL_CONN"), Qt::AlignLeft, 160},
        {S("MOVE"), Qt::AlignHCenter, 160, std::nullopt, 72, 160},
        {S("TOOL_IP"), Qt::AlignLeft, 240},
    };
    return cols;
}

} // namespace

// Expanding fills the cell layout's space; NoFocus keeps a click from taking keyboard focus away
// from the table.
DimIconBtn *toolreg_p::cell_icon_button(const QString &icon, int side)
{
    auto *b = new DimIconBtn;
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(side, side));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setFocusPolicy(Qt::NoFocus);
    b->setup_disabled_icon_opacity(0.5);
    return b;
}

// Without an environment the struct defaults stand: standalone layout, no firmware comparison and
// an empty image folder. The file dialog is set in both cases.
ToolRegHost ToolRegHost::platform()
{
    ToolRegHost h;
    if (has_env()) {
        h.sa = env().ENVS.SA;
        h.comp_fwdat = env().ENV_IN_CODING;
        h.toolimg_dir = env().DPO_TOOLIMG;
    }
    h.open_file = pick_open_file;
    return h;
}

ToolReg::ToolReg(AppWin *appwin, ToolRegHost host, QWidget *parent)
    : BasePage(appwin, parent), m_host(std::move(host))
{
    // Swaps the column indices to the standalone order built by conn_cols(true).
    if (m_host.sa) {
        m_col_reg = 3;
        m_col_ip = 4;
        m_col_cmode = 5;
    }
}

ToolReg::~ToolReg() = default;

// The seq and step record makers plus the firmware check, all taken from the station's
// definitions.
TimgRecordRules ToolReg::timg_rules()
{
    return {make_seq_chk_rec, make_step_chk_rec, check_tool_fwdat};
}

void ToolReg::setup_ui()
{
    setupUi(this);
}

void ToolReg::retranslate_self()
{
    lbConnCntLabel->setText(fent(S("TOOL_CONN_CNT")));
    lbRegCntLabel->setText(fent(S("TOOL_REG_CNT")));
    if (!m_tbConn) return; // the first translation, while the form is built
    m_tbConn->retranslate();
    m_tbReg->retranslate();
    // Refreshes the glossary texts held in each row. The cmode text is rewritten only outside the
    // standalone layout, where its column is visible. The registered label is rewritten only for
    // rows whose tool is both registered and in controlled mode.
    for (int r = 0; r < m_tbConn->row_cnt(); ++r) {
        const QString sn = conn_sn(r);
        const Record auth = m_conns.value(sn);
        if (!m_host.sa) m_tbConn->set_item(r, m_col_cmode, cmode_text(auth));
        if (m_regs.contains(sn) && ctrl_of(auth))
            m_tbConn->set_item(r, m_col_reg, fent(S("TOOL_REGISTERED")));
    }
    // The registered list always has MAX_REG_TOOLS rows; free positions have an empty serial and
    // are skipped.
    for (int r = 0; r < m_tbReg->row_cnt(); ++r) {
        const QString sn = reg_sn(r);
        if (!sn.isEmpty()) m_tbReg->set_item(r, REG_CONN, reg_state_text(sn));
    }
}

void ToolReg::init_self()
{
    // Made once with the tab as parent, so a single dialog is reused for every image.
    m_timginfo = new ToolImgInfo(appwin(), this);
    // All four start disabled; the update_* functions enable them once there is a selection or a
    // pick.
    for (DimIconBtn *b : {btnConnReg, btnToolDataBackup, btnToolDataRestore, btnToolUnreg}) {
        b->setup_disabled_icon_opacity(0.5);
        b->setEnabled(false);
    }
    if (m_host.sa) {
        for (QWidget *w : {static_cast<QWidget *>(btnConnReg), static_cast<QWidget *>(btnToolUnreg),
                           wxRegBar, wxRegList, wxRegSect})
            w->hide();
        layConnSect->setContentsMargins(12, 12, 12, 0);
        layConnSect->setSpacing(10);
    }
    // reset_data comes last because it fills both tables and updates the buttons and labels that
    // these calls create.
    init_reg_table();
    init_conn_table();
    init_lineinput();
    init_backup_bar();
    connect(btnConnReg, &QPushButton::clicked, this, &ToolReg::on_conn_reg_clicked);
    connect(btnToolUnreg, &QPushButton::clicked, this, &ToolReg::on_tool_unreg_clicked);
    // For good: the lists follow the tools, and a backup or restore ends,
    // while the tab is hidden too.
    AppWin *aw = appwin();
    connect(aw, &AppWin::signal_tool_conn_changed, this, &ToolReg::on_tool_conn_changed);
    connect(aw, &AppWin::signal_tool_name_written, this, &ToolReg::on_tool_name_written);
    connect(aw, &AppWin::signal_procctrl_set_done, this, &ToolReg::on_procctrl_set_done);
    connect(aw, &AppWin::signal_sa_jobs_reading, this, &ToolReg::on_sa_jobs_reading);
    connect(aw, &AppWin::signal_sa_all_writing, this, &ToolReg::on_sa_all_writing);
    aw->add_debug_vars({{S("toolreg"), QVariant::fromValue<QObject *>(this)}});
    reset_data();
}

// `o` is taken by value, so the caller's options only gain the shared settings added here.
XTable *ToolReg::make_list(QWidget *holder, const QList<XColumn> &cols, XTableOptions o,
                           int tip_side, int keycol)
{
    o.fent = [](const QString &key) { return fent(key); };
    o.stretch_col = 0; // the name
    o.auto_tip = true;
    auto *tb = new XTable(holder, cols, o);
    holder->layout()->addWidget(tb);
    // The tooltip measures text with the 12 pt font metrics and reserves `tip_side` for its side.
    if (XTableAutoTooltip *tip = tb->tipper()) {
        tip->side_width = tip_side;
        tip->font_metrics = fontset().metrics(12);
    }
    // A double click on a name edits it; elsewhere it opens the tool's settings.
    tb->setEditTriggers(QAbstractItemView::DoubleClicked);
    // Any double click on an editable cell reaches this; only the name cell is made editable
    // (add_conn_row sets the flag), and the cellDoubleClicked handlers skip the name column.
    tb->create_cell_editor = [this, tb](XItemDelegate *, QWidget *parent,
                                        const QStyleOptionViewItem &, const QModelIndex &index) {
        return create_toolname_editor(tb, parent, index);
    };
    // Rows are located by `keycol`, the serial, through find_row.
    tb->init_sorting(keycol);
    return tb;
}

void ToolReg::init_reg_table()
{
    XTableOptions o;
    o.name = S("tbReg");
    o.vh_clicked = [this](int r) { on_reg_pick_row(r); };
    o.pickbtn = true;
    o.pickbtn_pickall = [this](XTable *) { on_reg_pick_rows(); };
    o.pickbtn_clear = [this](XTable *) { on_reg_unpick_rows(); };
    o.count_pickable = [this] { return on_reg_count_pickable(); };
    // The pick button counts the fixed positions, not the registered tools.
    o.count_recs = [] { return qint64(MAX_REG_TOOLS); };
    m_tbReg = make_list(wxRegList, reg_cols(), o, 20, REG_SN);
    // All positions exist from the start; registering fills a row rather than inserting one.
    m_tbReg->append_rows(MAX_REG_TOOLS);
    init_reg_row_move_btns();
    connect(m_tbReg, &QTableWidget::currentCellChanged, this, &ToolReg::on_reg_currow_update);
    connect(m_tbReg, &QTableWidget::cellDoubleClicked, this, &ToolReg::on_reg_row_dblclicked);
}

void ToolReg::init_conn_table()
{
    XTableOptions o;
    o.name = S("tbConn");
    o.count_recs = [this] { return qint64(m_conns.size()); };
    // Picking several connected tools serves registration, which the standalone layout hides.
    if (!m_host.sa) {
        o.vh_clicked = [this](int r) { on_conn_pick_row(r); };
        o.pickbtn = true;
        o.pickbtn_pickall = [this](XTable *) { on_conn_pick_rows(); };
        o.pickbtn_clear = [this](XTable *) { on_conn_unpick_rows(); };
        o.count_pickable = [this] { return on_conn_count_pickable(); };
    }
    m_tbConn = make_list(wxConnList, conn_cols(m_host.sa), o, 16, CONN_SN);
    if (m_host.sa) m_tbConn->setColumnHidden(m_col_cmode, true);
    connect(m_tbConn, &QTableWidget::currentCellChanged, this, &ToolReg::on_conn_currow_update);
    connect(m_tbConn, &QTableWidget::cellDoubleClicked, this, &ToolReg::on_conn_row_dblclicked);
}

void ToolReg::init_reg_row_move_btns()
{
    // Icons are 14 px shorter than a row, e.g. a 40 px row gives 26 px buttons.
    const int side = m_tbReg->verticalHeader()->defaultSectionSize() - 14;
    for (int r = 0; r < MAX_REG_TOOLS; ++r) {
        auto *lay = m_tbReg->set_cell_layout(r, REG_MOVE, QMargins(0, 4, 0, 4));
        DimIconBtn *down = cell_icon_button(S(":/icons/arrow_down"), side);
        DimIconBtn *up = cell_icon_button(S(":/icons/arrow_up"), side);
        lay->addWidget(down);
        lay->addWidget(up);
        // The last row can never move down and the first never up; update_reg_row_btns then sets
        // the remaining buttons.
        if (r == MAX_REG_TOOLS - 1) down->setEnabled(false);
        if (r == 0) up->setEnabled(false);
        // `r` is captured by value, so each button always moves its own position.
        connect(down, &QPushButton::clicked, this, [this, r] { on_reg_row_move(r, S("down")); });
        connect(up, &QPushButton::clicked, this, [this, r] { on_reg_row_move(r, S("up")); });
        m_move_btns[size_t(r)] = {down, up};
    }
    update_reg_row_btns();
}

void ToolReg::on_hidden()
{
    // The tab keeps receiving read chunks while hidden, so a buffer still being filled by a backup
    // must survive.
    if (!backup_under_way()) m_reading_buf.clear();
}

// ---- Data -----------------------------------------------------------------------------

Record ToolReg::reg_rec(const RegToolPtr &reg) const
{
    // The registered record is shared with the store, so it is read under its mutex; a null
    // pointer gives an empty Record.
    const auto lock = store().mutex.scope();
    return reg ? reg->rec : Record();
}

void ToolReg::reset_data()
{
    // Connections and registered tools are copied into locals under the lock, and rows are built
    // after it is released; reg_rec takes the same lock for each tool.
    QList<Record> auths;
    QList<RegToolPtr> regs;
    {
        Store &s = store();
        const auto lock = s.mutex.scope();
        for (const ToolConnPtr &c : std::as_const(s.tool_conns))
            auths.append(c->auth());
        for (const RegToolPtr &r : std::as_const(s.reg_tool_pos))
            if (r) regs.append(r);
    }
    for (const Record &a : std::as_const(auths))
        m_conns.insert(sn_of(a), a);
    // m_regs is complete before any connected row is added, so add_conn_row sees each tool's
    // registration and counts joined tools right.
    for (const RegToolPtr &r : std::as_const(regs)) {
        m_regs.insert(reg_rec(r).value(S("tool_sn")).toString(), r);
        add_reg_row(r, true);
    }
    update_reg_row_btns();
    m_tbReg->update_pickbtn();
    for (const Record &a : std::as_const(auths))
        add_conn_row(a);
    // One sort after all the inserts instead of one per row.
    m_tbConn->sort_rows();
    m_tbConn->update_pickbtn();
    update_conn_selected_btns();
    update_conn_and_reg_cnt();
}

int ToolReg::conn_row(const QString &sn) const
{
    return m_tbConn->find_row(sn, CONN_SN);
}

int ToolReg::reg_row(const QString &sn) const
{
    // An empty serial would match every free position, so it is answered with -1 up front.
    return sn.isEmpty() ? -1 : m_tbReg->find_row(sn, REG_SN);
}

QString ToolReg::conn_sn(int row) const
{
    // A negative row, such as "no current row", gives an empty serial.
    return row < 0 ? QString() : m_tbConn->get_item_value(row, CONN_SN).toString();
}

QString ToolReg::reg_sn(int row) const
{
    return row < 0 ? QString() : m_tbReg->get_item_value(row, REG_SN).toString();
}

bool ToolReg::ctrl_mode(const QString &sn) const
{
    // A tool that is not connected counts as not controlled.
    return m_conns.contains(sn) && ctrl_of(m_conns.value(sn));
}

QString ToolReg::cmode_text(const Record &auth) const
{
    return fent(ctrl_of(auth) ? S("TOOL_CMODE_CTRL") : S("TOOL_CMODE_SA"));
}

// Three states: not connected, connected in controlled mode, and connected but not controllable.
QString ToolReg::reg_state_text(const QString &sn) const
{
    if (!m_conns.contains(sn)) return fent(S("TOOL_DISCONNECTED"));
    return fent(ctrl_mode(sn) ? S("TOOL_CONNECTED") : S("TOOL_UNCONTROLLABLE"));
}

void ToolReg::set_row_inactive(XTable *table, int row, bool inactive)
{
    // An invalid QColor puts the row back on the table's normal colours.
    if (!inactive) {
        table->set_row_text_color(row, QColor());
        return;
    }
    const XTableStyle st = XTableStyle::current();
    table->set_row_text_color(row, st.inact_fg, st.sel_inact_fg, st.sel_inact_bg);
}

QAbstractButton *ToolReg::paging_button(const QString &sn) const
{
    return m_paging_btns.value(sn);
}

std::pair<QAbstractButton *, QAbstractButton *> ToolReg::move_buttons(int row) const
{
    // Out of range gives a pair of null pointers.
    if (row < 0 || row >= MAX_REG_TOOLS) return {};
    return m_move_btns[size_t(row)];
}

// ---- Connected rows -------------------------------------------------------------------

void ToolReg::add_conn_row(const Record &auth)
{
    // Serves both a new connection and a refresh of a listed one; `fresh` separates the two.
    const QString sn = sn_of(auth);
    const bool registered = m_regs.contains(sn);
    int row = conn_row(sn);
    const bool fresh = row < 0;
    // insert_row returns the new row count, so the new index is one less, e.g. 5 rows → index 4.
    if (fresh) row = m_tbConn->insert_row() - 1;
    // A registered tool shows its stored name, otherwise the name the tool reports.
    const QString name = registered ? reg_rec(m_regs.value(sn)).value(S("tool_name")).toString()
                                    : auth.value(S("repr_name")).toString();
    XTableItem *it = m_tbConn->set_item(row, CONN_NAME, name);
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    m_tbConn->set_item(row, CONN_SN, sn);
    m_tbConn->set_item(row, CONN_MODEL, auth.value(S("model")).toString());
    m_tbConn->set_item(row, m_col_cmode, m_host.sa ? QString() : cmode_text(auth));
    m_tbConn->set_item(row, m_col_ip, auth.value(S("ip")).toString());
    m_tbConn->set_item(row, m_col_reg, registered ? fent(S("TOOL_REGISTERED")) : QString());
    // Only a new row gets a paging button, kept per serial so later refreshes find it.
    if (fresh) {
        auto *lay = m_tbConn->set_cell_layout(row, m_col_reg, QMargins(0, 4, 0, 4));
        const int side = m_tbConn->verticalHeader()->defaultSectionSize() - 12;
        DimIconBtn *btn = cell_icon_button(S(":/icons/callup"), side);
        btn->setCursor(Qt::PointingHandCursor);
        lay->addWidget(btn);
        connect(btn, &QPushButton::clicked, this, [this, btn, sn] { on_paging_clicked(btn, sn); });
        m_paging_btns.insert(sn, btn);
    }
    // A registered tool in controlled mode is greyed out and cannot be paged.
    const bool joined = registered && ctrl_of(auth);
    if (QAbstractButton *b = paging_button(sn)) b->setVisible(!joined);
    set_row_inactive(m_tbConn, row, joined);
    // The counters change only for a new row; refreshing a joined tool leaves m_reg_joined_cnt as
    // it is.
    if (!fresh) return;
    if (joined) ++m_reg_joined_cnt;
    if (registered) update_reg_row_state(sn);
    if (!registered && ctrl_of(auth)) ++m_unreg_ctrlmode_cnt;
}

void ToolReg::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (connected) {
        const QString sn = sn_of(auth);
        // A connection already listed (its news queued before the lists were
        // copied) is refreshed in place.
        const bool listed = m_conns.contains(sn);
        m_conns.insert(sn, auth);
        // A refresh keeps the row where it is; only a new row triggers a resort.
        if (listed && conn_row(sn) >= 0) {
            add_conn_row(auth);
        } else {
            add_conn_row(auth);
            m_tbConn->sort_rows();
        }
        m_tbConn->update_pickbtn();
        update_conn_selected_btns();
        update_conn_and_reg_cnt();
        return;
    }
    remove_conn_row(auth);
}

void ToolReg::remove_conn_row(const Record &auth)
{
    const QString sn = sn_of(auth);
    if (m_lineinput && m_lineinput->isVisible()) {
        if (m_lineinput_sn == sn) m_lineinput->close();
    } else if (m_changing_tool_name) {
        if (m_changing_tool_name->first == sn) {
            m_changing_tool_name.reset();
            handle_update_toolname_result(false);
        }
    } else if ((m_rw_mode != RwMode::None || m_finishing) && m_rw_mode_sn == sn) {
        // Anything other than Write, including the finishing stage of a backup, is ended as a
        // failed read.
        const RwMode mode = m_rw_mode == RwMode::Write ? RwMode::Write : RwMode::Read;
        m_rw_mode = RwMode::None;
        show_rw_done(mode, false);
    }

    const Record known = m_conns.take(sn);
    const int row = conn_row(sn);
    if (row < 0) {
        peekerr("toolreg: no row of the tool that left:", sn);
        return;
    }
    {
        // Blocks currentCellChanged while the row goes, so update_conn_selected_btns never runs on
        // a row half removed; the buttons are updated explicitly below.
        const QSignalBlocker block(m_tbConn->selectionModel());
        if (m_tbConn->get_currow() == row) m_tbConn->clear_currow();
        m_tbConn->remove_row(row);
    }
    m_paging_btns.remove(sn);
    update_conn_selected_btns();
    const bool registered = m_regs.contains(sn);
    // Uses the record held before removal and falls back on the leaving record when the serial was
    // not held.
    const bool was_ctrl = ctrl_of(known.isEmpty() ? auth : known);
    // These decrements mirror the increments add_conn_row makes for a fresh row.
    if (registered && was_ctrl) --m_reg_joined_cnt;
    if (registered) update_reg_row_state(sn);
    if (!registered && was_ctrl) --m_unreg_ctrlmode_cnt;
    m_tbConn->update_pickbtn();
    update_conn_selected_btns();
    update_restore_btn();
    update_conn_and_reg_cnt();
}

void ToolReg::set_conn_row_registered(int row, bool registered)
{
    const QString sn = conn_sn(row);
    // Same look as a joined row in add_conn_row: label, hidden paging button and greyed text.
    m_tbConn->set_item(row, m_col_reg, registered ? fent(S("TOOL_REGISTERED")) : QString());
    if (QAbstractButton *b = paging_button(sn)) b->setVisible(!registered);
    set_row_inactive(m_tbConn, row, registered);
}

void ToolReg::update_conn_and_reg_cnt()
{
    lbConnCntValue->setText(QString::number(m_conns.size()));
    // Shown as joined over registered, e.g. "3 / 5".
    lbRegCntValue->setText(S("%1 / %2").arg(m_reg_joined_cnt).arg(m_regs.size()));
}

void ToolReg::update_conn_selected_btns()
{
    const int row = m_tbConn->get_currow();
    const QString sn = conn_sn(row);
    // Picks enable registration; otherwise the current tool must be unregistered, controlled, and
    // a position must still be free.
    bool reg_ok = m_tbConn->picked_cnt() > 0;
    if (!reg_ok && row >= 0)
        reg_ok = !m_regs.contains(sn) && ctrl_mode(sn) && m_regs.size() < MAX_REG_TOOLS;
    btnConnReg->setEnabled(reg_ok);
    // A backup needs a current row and no backup or restore running.
    btnToolDataBackup->setEnabled(row >= 0 && m_rw_mode == RwMode::None);
    update_restore_btn();
}

void ToolReg::update_tool_unreg_btn()
{
    // Enabled by picks or by a current row that holds a registered tool.
    btnToolUnreg->setEnabled(m_tbReg->picked_cnt() > 0 || !reg_sn(m_tbReg->get_currow()).isEmpty());
}

void ToolReg::on_conn_currow_update(int, int, int, int)
{
    update_conn_selected_btns();
}

void ToolReg::on_reg_currow_update(int, int, int, int)
{
    update_tool_unreg_btn();
}

void ToolReg::on_conn_row_dblclicked(int r, int c)
{
    // The name column is left to the cell editor.
    if (c == CONN_NAME || r < 0) return;
    appwin()->goto_tool_conf_page(conn_sn(r));
}

void ToolReg::on_reg_row_dblclicked(int r, int c)
{
    const QString sn = reg_sn(r);
    // Settings open only for a registered tool that is connected now.
    if (c == REG_NAME || sn.isEmpty() || !m_conns.contains(sn)) return;
    appwin()->goto_tool_conf_page(sn);
}
