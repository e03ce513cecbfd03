/*
 * Lets the user map configuration ids 1 to MAX_MBUS_TOOLS to tools and change or delete those
 * mappings. update_data rebuilds the table from the store's mappings and restores the last chosen
 * id. on_curr_cid_changed then rebuilds the tool choices, and on_curr_tool_changed and
 * update_edit_mode redraw the details and the Save button. Saving and deleting go through AppWin;
 * the tools they displace are released into m_dereg_tools, so they can be chosen again until the
 * page hides. Tool connection changes recolour, add or drop choices and refresh the tool's table
 * row, while m_disable_row_change_acts keeps table rebuilds from moving the id combo.
 */
#include "views/tools/mbusconf.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/comboitemdelegate.h"
#include "qtx/dimiconbtn.h"
#include "qtx/msgbox.h"
#include "qtx/xtable.h"
#include "store/store.h"
#include "tooldata/datautils.h"
#include "views/frame/appwin.h"
#include "views/frame/deletebox.h"

#include <QBrush>
#include <QColor>
#include <QSignalBlocker>

#include <algorithm>

// Colours of released tools in the choice list: the first for a connected tool, the second for a
// disconnected one.
const QString MbusConf::RGB_REG_TOOL = S("#673FBA");
const QString MbusConf::RGB_REG_TOOL_DISC = S("#89C4F4");

namespace {

// An empty record when "sys" is missing or not a Record, so new_choice_rec falls back to its
// defaults.
Record mbusconf_sys_of(const Record &auth)
{
    const QVariant v = auth.value(S("sys"));
    return v.canConvert<Record>() ? v.value<Record>() : Record();
}

} // namespace

// Reads the serial from the choice's record; an empty string when the record has none.
QString MbusConf::Choice::sn() const
{
    return rec.value(S("tool_sn")).toString();
}

MbusConf::MbusConf(AppWin *appwin, QWidget *parent) : BasePage(appwin, parent), Ui_MbusConf() {}

MbusConf::~MbusConf() = default;

QString MbusConf::delete_question(const QList<int> &cids)
{
    return ::delete_question(S("mbustool"), cids);
}

void MbusConf::setup_ui()
{
    setupUi(this);
    // The form's pixmap is kept because show_offline_mark clears the label to hide the mark.
    m_pix_offline = lbConnSt->pixmap();
    btnDel->setup_disabled_icon_opacity(0.5);
    // Combo index i-1 holds id i; the handlers below convert between index and id with this
    // offset.
    for (int i = 1; i <= MAX_MBUS_TOOLS; ++i)
        cbxConfId->addItem(QString::number(i));
}

void MbusConf::retranslate_self()
{
    lbTitle->setText(fent(S("MBUS_TOOL_MAP")));
    lbCnt->setText(fent(S("TOOL_CONF_CNT")));
    lbConfId->setText(fent(S("CONF_ID")));
    lbTool->setText(fent(S("TOOL")));
    lbToolMdl->setText(fent(S("TOOL_MODELX")));
    lbToolSn->setText(fent(S("TOOL_SNX")));
    if (m_tb) m_tb->retranslate();
    if (inited()) {
        update_edit_mode();
        // Only when nothing is chosen and the id has no mapping; otherwise the placeholder shows
        // the mapped tool's name.
        if (cbxTool->currentIndex() < 0 && m_ph_sel_tool.isEmpty())
            cbxTool->setPlaceholderText(fent(S("NOT_SPECIFIED")));
    }
}

void MbusConf::init_self()
{
    btnDel->setEnabled(false);
    cbxConfId->setCurrentIndex(0);
    connect(btnDel, &QPushButton::clicked, this, &MbusConf::on_delete_confs);
    connect(btnSave, &QPushButton::clicked, this, &MbusConf::on_save_conf);
    connect(cbxConfId, &QComboBox::currentIndexChanged, this, &MbusConf::on_curr_cid_changed);
    connect(cbxTool, &QComboBox::currentIndexChanged, this, &MbusConf::on_curr_tool_changed);
    // Released tools in their colours in the open list, whatever colour the
    // combo box's own text takes.
    ComboItemDelegate::install(cbxTool);

    const QList<XColumn> cols = {
        {S("ID_NO"), Qt::AlignHCenter, 120, S("value"), std::nullopt, 120},
        {S("TOOL"), Qt::AlignLeft, 320, S("natsort"), std::nullopt, 2048},
        {S("TOOL_SN"), Qt::AlignLeft, 240, S("natsort"), std::nullopt, 300},
        {S("TOOL_MODEL"), Qt::AlignLeft, 240, S("natsort"), std::nullopt, 300},
        {S("TOOL_IP"), Qt::AlignLeft, 240, std::nullopt, std::nullopt, 300},
    };
    XTableOptions o;
    o.name = S("tbMap");
    o.fent = [](const QString &key) { return fent(key); };
    o.stretch_col = COL_NAME;
    o.pickbtn = true;
    o.vh_clicked = [this](int r) { on_pick_row(r); };
    o.pickbtn_pickall = [this](XTable *) { on_pick_rows(); };
    o.pickbtn_clear = [this](XTable *) { on_unpick_rows(); };
    // Counts the stored mappings under the store mutex, as the table's pick button needs the
    // total.
    o.count_pickable = [] {
        const auto lock = store().mutex.scope();
        return qint64(store().mbus_tool_cids.size());
    };
    m_tb = new XTable(wxMapList, cols, o);
    layConnList->addWidget(m_tb);
    m_tb->init_sorting(COL_ID);
    connect(m_tb, &QTableWidget::currentCellChanged, this, &MbusConf::on_currow_changed);
    connect(m_tb, &QTableWidget::cellDoubleClicked, this, &MbusConf::on_row_dblclicked);
    m_tb->update_pickbtn();
    appwin()->add_debug_vars({{S("mbusconf"), QVariant::fromValue<QObject *>(this)}});
}

// Gives an empty record for an out-of-range id or an id with no mapping. The store's list is
// indexed by the id itself, so index 0 is never read here.
Record MbusConf::mapping_of(int cid)
{
    if (cid < 1 || cid > MAX_MBUS_TOOLS) return {};
    const auto lock = store().mutex.scope();
    return store().mbus_cid_tools[std::size_t(cid)];
}

// An IP only while the tool has a connection; callers treat nullopt as offline.
std::optional<QString> MbusConf::conn_ip(const QString &sn)
{
    const auto lock = store().mutex.scope();
    if (const ToolConnPtr c = store().tool_conn_locked(sn))
        return c->auth().value(S("ip")).toString();
    return std::nullopt;
}

void MbusConf::add_row(const Record &rec, const std::optional<QString> &ip)
{
    // The result of insert_row minus one is taken as the new row's index.
    const int r = m_tb->insert_row() - 1;
    m_tb->set_item(r, COL_ID, rec.value(S("conf_id")).toLongLong());
    m_tb->set_item(r, COL_NAME, rec.value(S("tool_name")).toString());
    m_tb->set_item(r, COL_SN, rec.value(S("tool_sn")).toString());
    m_tb->set_item(r, COL_MODEL, rec.value(S("tool_type")).toString());
    m_tb->set_item(r, COL_IP, ip.value_or(QString()));
}

void MbusConf::update_count()
{
    qsizetype n = 0;
    {
        const auto lock = store().mutex.scope();
        n = store().mbus_tool_cids.size();
    }
    lbCntVal->setText(QString::number(n));
}

void MbusConf::update_data()
{
    // Names are refreshed from connected tools before the rows are rebuilt, so the rows show
    // current names.
    try {
        store().update_mbus_tool_names_from_conns();
    } catch (const std::exception &e) {
        // The names stay as stored; the list still shows every mapping.
        peekerr("mbusconf: names not updated:", e.what());
    }
    // Removing and sorting rows emit currentCellChanged; the flag keeps on_currow_changed from
    // moving the id combo meanwhile.
    m_disable_row_change_acts = true;
    m_tb->clear_picked_rows(false);
    m_tb->remove_all();
    for (int cid = 1; cid <= MAX_MBUS_TOOLS; ++cid) {
        const Record rec = mapping_of(cid);
        if (rec.isEmpty()) continue;
        add_row(rec, conn_ip(rec.value(S("tool_sn")).toString()));
    }
    m_tb->sort_rows();
    m_tb->clear_currow();
    m_disable_row_change_acts = false;
    update_count();
    // Released tools are dropped on each rebuild and each hiding, so they are offered only within
    // one showing.
    m_dereg_tools.clear();
    {
        // The index is set with signals blocked and the handler is called directly, so the choices
        // are rebuilt exactly once, even when the index does not change and no signal would fire.
        const QSignalBlocker block(cbxConfId);
        cbxConfId->setCurrentIndex(m_last_conf_idx);
    }
    on_curr_cid_changed(m_last_conf_idx);
    update_func_btns();
    m_tb->update_pickbtn();
    BasePage::update_data();
}

void MbusConf::connect_signals()
{
    connect_shown(appwin(), &AppWin::signal_tool_conn_changed, this,
                  &MbusConf::on_tool_conn_changed);
}

void MbusConf::on_hidden()
{
    // An index of -1 is clamped to 0, so the next update_data picks id 1.
    m_last_conf_idx = std::max(0, cbxConfId->currentIndex());
    m_dereg_tools.clear();
}

// A choice for a connected, unsaved tool: conf_id 0 marks it unsaved. The torque and rpm limits
// come from the auth record's "sys" part, with fixed defaults for missing keys.
Record MbusConf::new_choice_rec(const Record &auth) const
{
    const Record sys = mbusconf_sys_of(auth);
    Record r;
    r.insert(S("conf_id"), qint64(0));
    r.insert(S("tool_sn"), auth.value(S("sn")).toString());
    r.insert(S("tool_type"), auth.value(S("model")).toString());
    r.insert(S("tool_name"), auth.value(S("repr_name")).toString());
    r.insert(S("min_torque"), sys.value(S("Min_Torque"), qint64(84)).toLongLong());
    r.insert(S("max_torque"), sys.value(S("Max_Torque"), qint64(1200)).toLongLong());
    r.insert(S("min_rpm"), sys.value(S("Min_RPM"), qint64(60)).toLongLong());
    r.insert(S("max_rpm"), sys.value(S("Max_RPM"), qint64(700)).toLongLong());
    return r;
}

// Linear search by serial; -1 when the tool is not among the choices.
qsizetype MbusConf::inv_index(const QString &sn) const
{
    for (qsizetype i = 0; i < m_tool_inv.size(); ++i)
        if (m_tool_inv[i].sn() == sn) return i;
    return -1;
}

void MbusConf::on_curr_cid_changed(int idx)
{
    // Index -1 gives mapping_of(0), an empty placeholder.
    m_ph_sel_tool = mapping_of(idx + 1);
    m_tool_inv.clear();
    // Released tools come first, with conf_id reset to 0 and no address until a connection below
    // gives one; unconnected ones keep the disconnected colour.
    for (const auto &[sn, rec] : std::as_const(m_dereg_tools)) {
        Choice c{rec, true, std::nullopt};
        c.rec.insert(S("conf_id"), qint64(0));
        m_tool_inv.append(c);
    }
    {
        const auto lock = store().mutex.scope();
        for (const ToolConnPtr &conn : std::as_const(store().tool_conns)) {
            const QString sn = conn->mid();
            const QString ip = conn->auth().value(S("ip")).toString();
            const qsizetype i = inv_index(sn);
            if (i >= 0) {
                m_tool_inv[i].addr = ip;
            } else if (!store().mbus_tool_cids.contains(sn)) {
                m_tool_inv.append({new_choice_rec(conn->auth()), false, ip});
            }
        }
    }
    {
        const QSignalBlocker block(cbxTool);
        cbxTool->clear();
        for (const Choice &c : std::as_const(m_tool_inv)) {
            cbxTool->addItem(c.rec.value(S("tool_name")).toString(), c.sn());
            if (c.released)
                cbxTool->setItemData(cbxTool->count() - 1,
                                     QBrush(QColor(c.addr ? RGB_REG_TOOL : RGB_REG_TOOL_DISC)),
                                     Qt::ForegroundRole);
        }
        // Nothing is chosen, so the placeholder shows. on_curr_tool_changed is called by hand
        // because the blocker held back the signal.
        cbxTool->setCurrentIndex(-1);
    }
    on_curr_tool_changed(-1);
}

void MbusConf::set_tool_color(const QString &color)
{
    cbxTool->setStyleSheet(S("QComboBox{color:%1;}").arg(color));
}

void MbusConf::show_offline_mark(bool show)
{
    if (show)
        lbConnSt->setPixmap(m_pix_offline);
    else
        lbConnSt->clear();
}

void MbusConf::on_curr_tool_changed(int idx)
{
    // With no choice, the id's mapping is shown greyed and marked offline when its tool has no
    // connection; an unmapped id shows the NOT_SPECIFIED text.
    if (idx < 0 || idx >= m_tool_inv.size()) {
        if (!m_ph_sel_tool.isEmpty()) {
            const QString sn = m_ph_sel_tool.value(S("tool_sn")).toString();
            cbxTool->setPlaceholderText(m_ph_sel_tool.value(S("tool_name")).toString());
            const bool online = conn_ip(sn).has_value();
            set_tool_color(online ? S("#000") : S("#888"));
            show_offline_mark(!online);
            lbToolMdlVal->setText(m_ph_sel_tool.value(S("tool_type")).toString());
            lbToolSnVal->setText(sn);
        } else {
            cbxTool->setPlaceholderText(fent(S("NOT_SPECIFIED")));
            set_tool_color(S("#888"));
            show_offline_mark(false);
            lbToolMdlVal->clear();
            lbToolSnVal->clear();
        }
    } else {
        const Choice &c = m_tool_inv[idx];
        // Black for an online unreleased tool, grey for an offline one, and the released colours
        // for released tools.
        if (c.addr)
            set_tool_color(c.released ? RGB_REG_TOOL : S("#000"));
        else
            set_tool_color(c.released ? RGB_REG_TOOL_DISC : S("#888"));
        show_offline_mark(!c.addr);
        lbToolMdlVal->setText(c.rec.value(S("tool_type")).toString());
        lbToolSnVal->setText(c.sn());
    }
    update_edit_mode();
}

void MbusConf::update_edit_mode()
{
    // For an unmapped id Save adds and the label turns yellow. For a mapped id Save updates, and
    // only when the chosen tool differs from the mapped one. For example, with id 3 mapped to
    // serial A and A chosen, Save stays disabled.
    const Record mapped = mapping_of(chosen_id());
    const bool mapped_id = !mapped.isEmpty();
    btnSave->setText(fent(mapped_id ? S("UPDATE") : S("ADD")));
    lbConfId->setStyleSheet(mapped_id ? S("color:#fff") : S("color:#ff0"));
    const int idx = cbxTool->currentIndex();
    bool ena = false;
    if (idx >= 0 && idx < m_tool_inv.size())
        ena = !mapped_id || m_tool_inv[idx].sn() != mapped.value(S("tool_sn")).toString();
    btnSave->setEnabled(ena);
}

void MbusConf::update_func_btns()
{
    btnDel->setEnabled(m_tb->get_currow() >= 0 || m_tb->picked_cnt() > 0);
}

void MbusConf::on_currow_changed(int r, int, int, int)
{
    if (m_disable_row_change_acts) return;
    // With no current row, id 1 is chosen. Changing the combo emits currentIndexChanged, which
    // rebuilds the choices.
    const int cid = r >= 0 ? m_tb->get_item_value(r, COL_ID).toInt() : 1;
    if (cbxConfId->currentIndex() != cid - 1) cbxConfId->setCurrentIndex(cid - 1);
    update_func_btns();
}

void MbusConf::on_row_dblclicked(int r, int)
{
    if (r < 0) return;
    // Unlike a row change, a double-click rebuilds the choices even when the id is already chosen,
    // which clears any pending tool choice.
    const int cid = m_tb->get_item_value(r, COL_ID).toInt();
    {
        const QSignalBlocker block(cbxConfId);
        cbxConfId->setCurrentIndex(cid - 1);
    }
    on_curr_cid_changed(cid - 1);
}

void MbusConf::on_pick_row(int r)
{
    if (m_tb->picked(r))
        m_tb->unpick_row(r);
    else
        m_tb->pick_row(r);
    m_tb->set_currow(r);
    m_tb->update_pickbtn();
    update_func_btns();
}

void MbusConf::on_pick_rows()
{
    for (int r = 0; r < m_tb->row_cnt(); ++r)
        m_tb->pick_row(r, false);
    m_tb->refresh_rows({});
    m_tb->update_pickbtn();
    update_func_btns();
}

void MbusConf::on_unpick_rows()
{
    m_tb->clear_picked_rows();
    m_tb->update_pickbtn();
    update_func_btns();
}

// Keeps one entry per serial: releasing a serial again replaces its record in place.
void MbusConf::release(const QString &sn, const Record &rec)
{
    for (auto &[s, r] : m_dereg_tools)
        if (s == sn) {
            r = rec;
            return;
        }
    m_dereg_tools.append({sn, rec});
}

void MbusConf::on_save_conf()
{
    const int cid = chosen_id();
    const int idx = cbxTool->currentIndex();
    Record rec;
    std::optional<QString> addr;
    // With no choice, the placeholder is saved, and its IP is looked up afresh. The placeholder is
    // left pending when a chosen tool disconnects.
    if (idx >= 0 && idx < m_tool_inv.size()) {
        rec = m_tool_inv[idx].rec;
        addr = m_tool_inv[idx].addr;
    } else if (!m_ph_sel_tool.isEmpty()) {
        rec = m_ph_sel_tool;
        addr = conn_ip(rec.value(S("tool_sn")).toString());
    } else {
        return;
    }
    rec.insert(S("conf_id"), qint64(cid));
    const QString sn = rec.value(S("tool_sn")).toString();
    const Record old = mapping_of(cid);
    const bool editmode = !old.isEmpty();
    // On failure nothing on the page changes.
    if (!appwin()->save_mbus_tool_mapping(rec, editmode ? EditMode::Update : EditMode::Add)) return;
    // Stored: the id's former tool is offered again until the tab hides.
    if (editmode) release(old.value(S("tool_sn")).toString(), old);
    // The saved tool is no longer released.
    m_dereg_tools.erase(std::remove_if(m_dereg_tools.begin(), m_dereg_tools.end(),
                                       [&sn](const auto &p) { return p.first == sn; }),
                        m_dereg_tools.end());
    // Read back from the store, so the row shows what was stored.
    const Record saved = mapping_of(cid);
    m_disable_row_change_acts = true;
    int row = m_tb->find_row(qint64(cid), COL_ID);
    if (editmode && row >= 0) {
        m_tb->set_item(row, COL_NAME, saved.value(S("tool_name")).toString());
        m_tb->set_item(row, COL_SN, saved.value(S("tool_sn")).toString());
        m_tb->set_item(row, COL_MODEL, saved.value(S("tool_type")).toString());
        m_tb->set_item(row, COL_IP, addr.value_or(QString()));
    } else {
        add_row(saved, addr);
        m_tb->resort_orig_rowidxs();
    }
    update_count();
    m_tb->sort_rows();
    // Found again after sorting, since the row may have moved.
    row = m_tb->find_row(qint64(cid), COL_ID);
    if (row >= 0) m_tb->set_currow(row);
    update_func_btns();
    m_tb->update_pickbtn();
    // Rebuilding drops the saved tool from the choices, as it is now mapped, and offers the
    // replaced tool as released.
    on_curr_cid_changed(cid - 1);
    // Cleared only after set_currow and the rebuild, so the current-row change does not set the id
    // combo and rebuild a second time.
    m_disable_row_change_acts = false;
    appwin()->open_infobox(
        lang().glosvars().mbustool(editmode ? S("MSG_UPDATE_REC_DONE") : S("MSG_ADD_REC_DONE")));
}

void MbusConf::on_delete_confs()
{
    const QList<int> rows = m_tb->picked_or_current_rows();
    if (rows.isEmpty()) return;
    m_del_cids.clear();
    for (int r : rows)
        m_del_cids.append(m_tb->get_item_value(r, COL_ID).toInt());
    // The ids wait in m_del_cids, ascending, until the question is answered.
    std::sort(m_del_cids.begin(), m_del_cids.end());
    ask_delete(appwin(), S("mbustool"), m_del_cids,
               [this](const MsgBoxResult &res) { on_delete_confirmed(res); });
}

void MbusConf::on_delete_confirmed(const MsgBoxResult &res)
{
    // Taking the ids empties the member, so a later answer finds nothing to delete. A code of 0 or
    // below declines.
    const QList<int> cids = std::exchange(m_del_cids, {});
    if (res.code <= 0 || cids.isEmpty()) return;
    QList<std::pair<QString, Record>> gone;
    // Mappings are read before deleting, so their tools can be released once the deletion
    // succeeds.
    for (int cid : cids)
        if (const Record r = mapping_of(cid); !r.isEmpty())
            gone.append({r.value(S("tool_sn")).toString(), r});
    if (!appwin()->delete_mbus_tool_mappings(cids)) return;
    for (const auto &[sn, rec] : std::as_const(gone))
        release(sn, rec);
    // Rows are found again by id: the question did not hold the table still.
    QList<int> rows;
    for (int cid : cids)
        if (const int r = m_tb->find_row(qint64(cid), COL_ID); r >= 0) rows.append(r);
    m_disable_row_change_acts = true;
    // The current row is cleared before it is removed.
    if (rows.contains(m_tb->get_currow())) m_tb->clear_currow();
    m_tb->remove_rows(rows);
    m_tb->update_pickbtn();
    update_count();
    update_func_btns();
    // Rebuilt for the id still chosen, which may now be unmapped, so the released tools appear in
    // the list.
    on_curr_cid_changed(cbxConfId->currentIndex());
    m_disable_row_change_acts = false;
    appwin()->open_infobox(lang().glosvars().mbustool(S("MSG_DEL_REC_DONE")));
}

void MbusConf::on_tool_conn_changed(bool connected, const Record &auth)
{
    const QString sn = auth.value(S("sn")).toString();
    const QString name = auth.value(S("repr_name")).toString();
    const QString ip = auth.value(S("ip")).toString();
    // Held for the whole method, so index changes here do not re-enter on_curr_tool_changed.
    const QSignalBlocker block(cbxTool);
    const int chosen = cbxTool->currentIndex();
    // True when nothing is chosen and the placeholder is this tool.
    const bool ph_is_tool =
        chosen < 0 && !m_ph_sel_tool.isEmpty() && m_ph_sel_tool.value(S("tool_sn")) == sn;
    qint64 held = 0;
    {
        const auto lock = store().mutex.scope();
        // The id this tool is mapped to; 0 when it is unmapped.
        held = store().mbus_tool_cids.value(sn, 0);
    }
    const qsizetype i = inv_index(sn);
    if (connected) {
        try {
            store().update_mbus_tool_name(sn, name);
        } catch (const std::exception &e) {
            peekerr("mbusconf: name of", sn, "not stored:", e.what());
        }
        if (ph_is_tool) {
            show_offline_mark(false);
            set_tool_color(S("#000"));
            // A conf_id of 0 marks a pending, unsaved choice whose name follows the tool; a stored
            // mapping keeps its stored name.
            if (m_ph_sel_tool.value(S("conf_id")).toLongLong() == 0)
                cbxTool->setPlaceholderText(name);
        }
        // A released tool takes the new name and address and the connected colour.
        if (i >= 0 && m_tool_inv[i].released) {
            Choice &c = m_tool_inv[i];
            c.rec.insert(S("tool_name"), name);
            c.addr = ip;
            cbxTool->setItemText(int(i), name);
            cbxTool->setItemData(int(i), QBrush(QColor(RGB_REG_TOOL)), Qt::ForegroundRole);
            if (chosen == i) {
                show_offline_mark(false);
                set_tool_color(RGB_REG_TOOL);
            }
        } else if (i < 0 && (held == 0 || (ph_is_tool && held == chosen_id()))) {
            m_tool_inv.append({new_choice_rec(auth), false, ip});
            cbxTool->addItem(name, sn);
            if (ph_is_tool && held != 0) {
                cbxTool->setCurrentIndex(int(m_tool_inv.size() - 1));
                set_tool_color(S("#000"));
                show_offline_mark(false);
            }
        }
    } else {
        if (ph_is_tool) {
            show_offline_mark(true);
            set_tool_color(S("#888"));
        }
        if (i >= 0 && m_tool_inv[i].released) {
            m_tool_inv[i].addr.reset();
            cbxTool->setItemData(int(i), QBrush(QColor(RGB_REG_TOOL_DISC)), Qt::ForegroundRole);
            if (chosen == i) {
                show_offline_mark(true);
                set_tool_color(RGB_REG_TOOL_DISC);
            }
        } else if (i >= 0 && held == 0) {
            // An unmapped, unreleased tool that disconnects is removed from the choices; if it was
            // chosen, its record becomes the placeholder first.
            if (chosen == i) {
                // The choice stays pending: Save still maps the tool, now offline.
                m_ph_sel_tool = m_tool_inv[i].rec;
                cbxTool->setCurrentIndex(-1);
                show_offline_mark(true);
                cbxTool->setPlaceholderText(m_ph_sel_tool.value(S("tool_name")).toString());
                set_tool_color(S("#888"));
            }
            // Removed from both at the same index, since choice i and combo item i must stay
            // aligned.
            m_tool_inv.removeAt(i);
            cbxTool->removeItem(int(i));
        }
    }
    // The mapped tool's row gets the IP, or an empty one on disconnection; its name is read back
    // after update_mbus_tool_name stored it.
    if (held > 0) {
        const int row = m_tb->find_row(held, COL_ID);
        if (row >= 0) {
            m_tb->set_item(row, COL_IP, connected ? ip : QString());
            if (connected)
                m_tb->set_item(row, COL_NAME, mapping_of(int(held)).value(S("tool_name")));
        }
    }
}
