/*
 * Manages picking, registering, deregistering and reordering tools between the connection table
 * (m_tbConn) and the registered table (m_tbReg). The registered table has MAX_REG_TOOLS fixed
 * slots, and slot n holds the registration whose tool_id is n+1. Registration changes go through
 * appwin(). Deregistering and moving then re-read the store to check whether they took effect
 * before changing the tables. m_regs maps serials to registrations. m_unreg_ctrlmode_cnt and
 * m_reg_joined_cnt are updated alongside the rows and feed the pick buttons and counters.
 */
#include "views/tools/toolreg.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "qtx/xtable.h"
#include "views/frame/appwin.h"
#include "views/tools/toolreg_p.h"

using namespace toolreg_p;

// ---- Picking --------------------------------------------------------------------------

qint64 ToolReg::on_conn_count_pickable() const
{
    // Once every slot is taken, no connection row can be picked. Otherwise the unregistered tools
    // in control mode are the pickable ones.
    return m_regs.size() < MAX_REG_TOOLS ? m_unreg_ctrlmode_cnt : 0;
}

qint64 ToolReg::on_reg_count_pickable() const
{
    return m_regs.size();
}

void ToolReg::on_conn_pick_row(int r)
{
    if (m_tbConn->picked(r)) {
        m_tbConn->unpick_row(r);
    } else {
        const QString sn = conn_sn(r);
        // A pick is allowed only while registered plus already-picked rows stay under
        // MAX_REG_TOOLS, and only for an unregistered tool in control mode.
        if (m_regs.size() + m_tbConn->picked_cnt() < MAX_REG_TOOLS && ctrl_mode(sn) &&
            !m_regs.contains(sn))
            m_tbConn->pick_row(r);
    }
    update_conn_selected_btns();
}

void ToolReg::on_conn_pick_rows()
{
    // The loop stops when free reaches zero. Rows already picked or not eligible are skipped.
    qsizetype free = MAX_REG_TOOLS - m_regs.size();
    for (int r = 0; r < m_tbConn->row_cnt() && free > 0; ++r) {
        const QString sn = conn_sn(r);
        if (m_regs.contains(sn) || !ctrl_mode(sn) || m_tbConn->picked(r)) continue;
        m_tbConn->pick_row(r);
        // Each picked row is scrolled to, so the view ends on the last one picked.
        m_tbConn->scroll_to_row(r);
        --free;
    }
    update_conn_selected_btns();
}

void ToolReg::on_conn_unpick_rows()
{
    m_tbConn->clear_picked_rows();
    update_conn_selected_btns();
}

void ToolReg::on_reg_pick_row(int r)
{
    // Empty slots, which have no serial, are never picked.
    if (m_tbReg->picked(r))
        m_tbReg->unpick_row(r);
    else if (!reg_sn(r).isEmpty())
        m_tbReg->pick_row(r);
    update_tool_unreg_btn();
}

void ToolReg::on_reg_pick_rows()
{
    for (int r = 0; r < m_tbReg->row_cnt(); ++r)
        if (!reg_sn(r).isEmpty()) m_tbReg->pick_row(r);
    update_tool_unreg_btn();
}

void ToolReg::on_reg_unpick_rows()
{
    m_tbReg->clear_picked_rows();
    update_tool_unreg_btn();
}

// ---- Registered rows ------------------------------------------------------------------

void ToolReg::add_reg_row(const RegToolPtr &reg, bool init)
{
    const Record rec = reg_rec(reg);
    // tool_id is 1-based: tool_id 1 fills row 0, and tool_id 0 gives row -1 and is skipped.
    const int row = int(rec.value(S("tool_id")).toLongLong()) - 1;
    if (row < 0 || row >= MAX_REG_TOOLS) {
        peekerr("toolreg: registration at position", row + 1, "skipped:", rec);
        return;
    }
    const QString sn = rec.value(S("tool_sn")).toString();
    XTableItem *it = m_tbReg->set_item(row, REG_NAME, rec.value(S("tool_name")).toString());
    // The name cell is made editable so create_toolname_editor can open on it.
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    m_tbReg->set_item(row, REG_SN, sn);
    m_tbReg->set_item(row, REG_MODEL, rec.value(S("tool_type")).toString());
    // This runs after the serial cell is written, so update_reg_row_state can find the row by
    // serial.
    update_reg_row_state(sn);
    m_tbReg->show_cell_layout_wxs(row, REG_MOVE, true);
    // During initial filling, the current row and scroll position are left alone.
    if (init) return;
    m_tbReg->set_currow(row);
    m_tbReg->scroll_to_row(row);
}

void ToolReg::clear_reg_row(int row)
{
    // The slot stays in the table as an empty row with its move buttons hidden.
    m_tbReg->take_row(row);
    m_tbReg->show_cell_layout_wxs(row, REG_MOVE, false);
}

void ToolReg::update_reg_row_state(const QString &sn)
{
    const int row = reg_row(sn);
    if (row < 0) return;
    m_tbReg->set_item(row, REG_CONN, reg_state_text(sn));
    // The IP is shown only while the tool is connected. Rows of tools not in control mode are
    // drawn inactive.
    m_tbReg->set_item(row, REG_IP,
                      m_conns.contains(sn) ? m_conns.value(sn).value(S("ip")).toString()
                                           : QString());
    set_row_inactive(m_tbReg, row, !ctrl_mode(sn));
}

void ToolReg::update_reg_row_btns()
{
    for (int r = 0; r < m_tbReg->row_cnt(); ++r)
        m_tbReg->show_cell_layout_wxs(r, REG_MOVE, !reg_sn(r).isEmpty());
}

void ToolReg::on_conn_reg_clicked()
{
    QList<int> rows = m_tbConn->picked_row_list();
    // With nothing picked, the current row alone is registered.
    if (rows.isEmpty() && m_tbConn->get_currow() >= 0) rows = {m_tbConn->get_currow()};
    // pos carries over between picks, so each registration takes the next empty slot. With slots 0
    // and 2 filled, the first pick goes to 1 and the second to 3.
    int pos = 0;
    for (const int r : std::as_const(rows)) {
        const QString sn = conn_sn(r);
        if (m_regs.contains(sn) || !ctrl_mode(sn)) continue;
        while (pos < MAX_REG_TOOLS && !reg_sn(pos).isEmpty())
            ++pos;
        if (pos >= MAX_REG_TOOLS) break;
        ToolConnPtr conn;
        {
            const auto lock = store().mutex.scope();
            conn = store().tool_conn_locked(sn);
        }
        if (!conn) continue;
        // A null result means the registration failed, and the row is skipped without using the
        // slot.
        const RegToolPtr reg = appwin()->register_tool(conn, pos);
        if (!reg) continue; // the facade has shown why
        m_regs.insert(sn, reg);
        set_conn_row_registered(r, true);
        add_reg_row(reg);
        // The tool moves from the unregistered control-mode count to the registered-and-connected
        // count.
        ++m_reg_joined_cnt;
        --m_unreg_ctrlmode_cnt;
        ++pos;
    }
    // Once the loop is done, picks are cleared and every button and counter is refreshed once.
    m_tbReg->update_pickbtn();
    m_tbConn->clear_picked_rows();
    update_conn_selected_btns();
    update_tool_unreg_btn();
    update_conn_and_reg_cnt();
}

void ToolReg::on_tool_unreg_clicked()
{
    QList<int> rows = m_tbReg->picked_row_list();
    // With nothing picked, the current registered row alone is deregistered.
    if (rows.isEmpty() && m_tbReg->get_currow() >= 0) rows = {m_tbReg->get_currow()};
    for (const int r : std::as_const(rows)) {
        const QString sn = reg_sn(r);
        const RegToolPtr reg = m_regs.value(sn);
        if (!reg) continue;
        // The store is checked afterwards, because a failed deregistration leaves it holding the
        // same registration.
        appwin()->deregister_tool(reg);
        std::optional<QString> shown;
        {
            const auto lock = store().mutex.scope();
            // A registration the store still holds was not removed: the
            // facade has shown why, and the row stays.
            if (store().reg_tools.value(sn) == reg) continue;
            if (const ToolConnPtr c = store().tool_conn_locked(sn))
                shown = c->auth().value(S("repr_name")).toString();
        }
        m_regs.remove(sn);
        clear_reg_row(r);
        const bool connected = m_conns.contains(sn);
        // Only connected tools in control mode were counted in m_reg_joined_cnt.
        if (connected && ctrl_mode(sn)) --m_reg_joined_cnt;
        if (!connected) continue;
        if (shown) m_conns[sn].insert(S("repr_name"), *shown);
        const int crow = conn_row(sn);
        if (crow < 0) continue;
        // The connection row goes back from the registered name to the tool's repr_name.
        m_tbConn->set_item(crow, CONN_NAME, m_conns.value(sn).value(S("repr_name")).toString());
        set_conn_row_registered(crow, false);
        m_tbConn->set_currow(crow);
        m_tbConn->scroll_to_row(crow);
        // A control-mode tool becomes pickable again.
        if (ctrl_mode(sn)) ++m_unreg_ctrlmode_cnt;
    }
    m_tbReg->clear_picked_rows();
    m_tbReg->update_pickbtn();
    m_tbConn->update_pickbtn();
    update_conn_selected_btns();
    update_tool_unreg_btn();
    update_conn_and_reg_cnt();
}

void ToolReg::on_reg_row_move(int r, const QString &act)
{
    int target = -1;
    if (act == QLatin1String("up") && r > 0) target = r - 1;
    // Row 0 cannot move up and the last slot cannot move down. Any other act does nothing.
    if (act == QLatin1String("down") && r < MAX_REG_TOOLS - 1) target = r + 1;
    if (target < 0) return;
    const QString sn_r = reg_sn(r), sn_t = reg_sn(target);
    // The tables are swapped only if the store's positions now hold each registration in the
    // other's place.
    appwin()->swap_tool_reg_pos(r, target);
    {
        // Positions the store did not exchange stay as they are (the facade
        // has shown why).
        const auto lock = store().mutex.scope();
        const auto &pos = store().reg_tool_pos;
        const RegToolPtr now_t = pos[size_t(target)];
        const RegToolPtr now_r = pos[size_t(r)];
        // Either registration may be null for an empty slot, and then the comparison is null
        // against null.
        if (now_t != m_regs.value(sn_r) || now_r != m_regs.value(sn_t)) return;
    }
    const int cur = m_tbReg->get_currow();
    m_tbReg->swap_row_items(r, target);
    update_reg_row_btns();
    // The current row follows the tool it was on.
    if (cur == r)
        m_tbReg->set_currow(target);
    else if (cur == target)
        m_tbReg->set_currow(r);
    m_tbReg->scroll_to_row(target);
    update_tool_unreg_btn();
}
