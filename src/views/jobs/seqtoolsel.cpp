/*
 * Keeps a combo box of tool serials in step with the store and with live connections, and turns
 * the chosen tool's spec into the ranges of the reverse speed and reverse threshold torque fields.
 * load_inventory copies the registered tools and connections under the store mutex and builds
 * m_tool_inv plus m_tool_sns, a list that follows the combo's items, with item 0 as "not
 * specified". select_tool and on_tool_select_changed set m_curr_tool_sn, recompute limits and
 * refresh the connection look. on_tool_conn_changed adds, renames or drops entries. An
 * unregistered chosen tool that goes offline stays as m_lost_tool_sn until another tool is picked.
 */
#include "views/jobs/seqtoolsel.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/textlit.h"
#include "qtx/comboitemdelegate.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/units.h"
#include "views/frame/inputvalidator.h"
#include "views/frame/validators.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

SeqToolSel::SeqToolSel(const Widgets &wx, InputValidator *validator,
                       std::function<bool()> data_ready, QObject *parent)
    : QObject(parent), m_wx(wx), m_validator(validator), m_data_ready(std::move(data_ready))
{
}

void SeqToolSel::setup_fields()
{
    // Each tool in its colour in the open list, whatever colour the combo
    // box's own text takes.
    ComboItemDelegate::install(m_wx.cbxTool);
    // The choice itself is always valid; it only bounds the two fields.
    m_validator->setup_field(m_wx.cbxTool, nullptr, &QComboBox::currentIndexChanged,
                             [](InpField &, int) { return true; });
    // The speed is an integer field and the torque a real one; their ranges are set later by
    // setup_tool_relatives, once a tool is chosen.
    m_validator->setup_field(m_wx.leRevSp, m_wx.lbRevSp, FieldType::Int);
    m_validator->setup_field(m_wx.leRevThresTor, m_wx.lbRevThresTor, FieldType::Real);
    // The handler returns at once while data_ready is false, so the combo rebuilds during a load
    // do not reach it.
    connect(m_wx.cbxTool, &QComboBox::currentIndexChanged, this,
            &SeqToolSel::on_tool_select_changed);
}

// Entry{2, "T", "k", …} gives "#2 T (k)"; an unregistered entry without an ip gives just "T".
QString SeqToolSel::make_tool_selitem_texts(const Entry &e)
{
    QString t;
    if (e.pos != 0) t = u'#' + QString::number(e.pos) + u' ';
    t += e.name;
    if (e.ip) t += S(" (") + *e.ip + u')';
    return t;
}

// The page unit is kept for setup_tool_relatives, which runs later in select_tool or on a user
// choice.
void SeqToolSel::load_inventory(const Record &rec, bool update, int page_unit)
{
    m_curr_tor_unit = page_unit;
    QList<Record> regs;
    QList<std::pair<QString, Record>> conns;
    {
        // Only copies are taken under the lock; all combo work below runs after the lock is
        // released.
        const auto lock = store().mutex.scope();
        for (const RegToolPtr &reg : store().reg_tool_pos)
            if (reg) regs.append(reg->rec);
        for (const ToolConnPtr &c : std::as_const(store().tool_conns))
            conns.append({c->mid(), c->auth()});
    }
    m_tool_inv.clear();
    QStringList order;
    for (const Record &r : std::as_const(regs)) {
        const QString sn = r.value(S("tool_sn")).toString();
        // Empty serials are skipped, and for a duplicate serial only the first registration
        // counts.
        if (sn.isEmpty() || m_tool_inv.contains(sn)) continue;
        m_tool_inv.insert(sn, Entry{int(r.value(S("tool_id")).toLongLong()),
                                    r.value(S("tool_name")).toString(), std::nullopt, false});
        order << sn;
    }
    const QString rec_sn = rec.value(S("tool_sn")).toString();
    // When a stored record names a serial that is not registered, the serial is still added,
    // marked sel, with pos 0 and the record's select_tool as its name, so the record's tool stays
    // selectable while offline.
    if (update && !rec_sn.isEmpty()) {
        if (m_tool_inv.contains(rec_sn)) {
            m_tool_inv[rec_sn].sel = true;
        } else {
            m_tool_inv.insert(rec_sn,
                              Entry{0, rec.value(S("select_tool")).toString(), std::nullopt, true});
            order << rec_sn;
        }
    }
    // A known serial takes the connection's ip, and an unregistered one also takes its name. An
    // unknown serial is appended after all the others.
    for (const auto &[sn, auth] : std::as_const(conns)) {
        const QString ip = auth.value(S("ip")).toString();
        const QString name = auth.value(S("repr_name")).toString();
        if (auto it = m_tool_inv.find(sn); it != m_tool_inv.end()) {
            it->ip = ip;
            if (it->pos == 0) it->name = name;
        } else {
            m_tool_inv.insert(sn, Entry{0, name, ip, false});
            order << sn;
        }
    }

    QComboBox *cbx = m_wx.cbxTool;
    // Without the blocker, clear and addItem would emit currentIndexChanged while the lists are
    // half built.
    const QSignalBlocker block(cbx);
    cbx->clear();
    cbx->addItem(fent(S("NOT_SPECIFIED")));
    cbx->setItemData(0, QColor(QLatin1String(COLOR_NO_TOOL)), Qt::ForegroundRole);
    // m_tool_sns[i] is the serial of combo item i: index 0 is none, and index k+1 is order[k].
    m_tool_sns = {std::nullopt};
    for (const QString &sn : std::as_const(order)) {
        const Entry &e = m_tool_inv[sn];
        cbx->addItem(QString());
        set_item(cbx->count() - 1, e);
        // A connected tool that is neither registered nor the record's tool keeps the combo's
        // default text colour.
        const char *color = e.pos != 0 ? (e.sel ? COLOR_SEL_REG_TOOL : COLOR_REG_TOOL)
                                       : (e.sel ? COLOR_SEL_TOOL : nullptr);
        if (color)
            cbx->setItemData(cbx->count() - 1, QColor(QLatin1String(color)), Qt::ForegroundRole);
        m_tool_sns.append(sn);
    }
    // This only records the serial; the combo index is set by select_tool. Any earlier lost mark
    // is dropped with the old list.
    m_curr_tool_sn = rec_sn.isEmpty() ? std::nullopt : std::optional<QString>(rec_sn);
    m_lost_tool_sn.reset();
}

void SeqToolSel::set_item(int index, const Entry &e)
{
    m_wx.cbxTool->setItemText(index, make_tool_selitem_texts(e));
    m_wx.cbxTool->setItemData(index, e.name, Qt::ToolTipRole);
}

int SeqToolSel::index_of(const QString &sn) const
{
    // Returns -1 when the serial is not listed.
    return int(m_tool_sns.indexOf(std::optional<QString>(sn)));
}

void SeqToolSel::select_tool(const std::optional<QString> &sn)
{
    // An unknown serial gives -1, which max turns into 0, so m_curr_tool_sn then becomes none.
    const int idx = sn ? std::max(index_of(*sn), 0) : 0;
    {
        // Blocked so on_tool_select_changed does not run; the limits and the look are applied
        // directly below, without revalidating the fields.
        const QSignalBlocker block(m_wx.cbxTool);
        m_wx.cbxTool->setCurrentIndex(idx);
    }
    m_curr_tool_sn = m_tool_sns.value(idx);
    setup_tool_relatives();
    update_tool_conn_relatives();
}

ToolLimits SeqToolSel::tool_limits(const std::optional<QString> &sn, int unit,
                                   const ValueRange &def_sp, const ValueRange &def_tor_nm)
{
    // The defaults apply when there is no serial or no spec. The spec's torques are divided by
    // 100, so a Max_Torque of 1250 gives 12.5 N.m.
    ToolLimits l;
    l.sp = def_sp;
    double min_nm = def_tor_nm.start().toDouble();
    double max_nm = def_tor_nm.end().toDouble();
    if (sn) {
        if (const auto spec = store().get_tool_spec(*sn)) {
            l.sp = ValueRange(spec->value(S("Min_RPM")).toLongLong(),
                              spec->value(S("Max_RPM")).toLongLong());
            min_nm = spec->value(S("Min_Torque")).toDouble() / 100.0;
            max_nm = spec->value(S("Max_Torque")).toDouble() / 100.0;
        } else {
            peekerr("no tool spec of", *sn, "- default limits apply");
        }
    }
    // A unit that is not a torque unit falls back to N.m, and then no conversion is made.
    l.unit = is_tor_unit(unit) ? unit : TOR_UNIT_NM;
    l.min_tor = l.unit == TOR_UNIT_NM ? min_nm : conv_tor(min_nm, TOR_UNIT_NM, l.unit);
    l.max_tor = l.unit == TOR_UNIT_NM ? max_nm : conv_tor(max_nm, TOR_UNIT_NM, l.unit);
    return l;
}

void SeqToolSel::setup_tool_relatives()
{
    const ToolLimits l =
        tool_limits(m_curr_tool_sn, m_curr_tor_unit, RNG_REV_RPM_DEF, RNG_REV_THRES_TOR_NM_DEF);
    // The torque range runs from 0 up to the tool's max, with decimals by unit; min_tor is not
    // used here.
    m_curr_tor_rng = ValueRange(0.0, l.max_tor, conv_dps[std::size_t(l.unit)]);
    m_curr_sp_rng = l.sp;
    m_wx.lbRevSpUnit->setText(fent(S("FIELD_MAX_RPM"), {{S("val"), l.sp.end()}}));
    m_validator->set_field_range(m_wx.leRevSp, l.sp);
    m_validator->set_field_range(m_wx.leRevThresTor, m_curr_tor_rng);
}

void SeqToolSel::update_tool_conn_relatives()
{
    QComboBox *cbx = m_wx.cbxTool;
    // No tool, or one not listed, clears the style. Otherwise the style depends on whether the
    // entry has an ip.
    if (!m_curr_tool_sn || !m_tool_inv.contains(*m_curr_tool_sn)) {
        cbx->setStyleSheet(QString());
    } else {
        cbx->setStyleSheet(m_tool_inv[*m_curr_tool_sn].ip ? S("QComboBox{color:#000;}")
                                                          : S("QComboBox{color:#888;}"));
    }
    m_wx.lbConnSt->setText(fent_tool_conn_state());
}

QString SeqToolSel::fent_tool_conn_state() const
{
    // Empty without a listed tool. Without an ip the tool is offline; with one, registered tools
    // and plain online tools get different texts.
    if (!m_curr_tool_sn || !m_tool_inv.contains(*m_curr_tool_sn)) return QString();
    const Entry &e = m_tool_inv[*m_curr_tool_sn];
    if (!e.ip) return fent(S("TOOLCONN_ST_OFFLINE"));
    return fent(e.pos != 0 ? S("TOOLCONN_ST_REG") : S("TOOLCONN_ST_ONLINE"));
}

void SeqToolSel::on_tool_select_changed(int index)
{
    // Also guards an index of -1 from an empty combo, or one past the end of the list.
    if (!m_data_ready() || index < 0 || index >= m_tool_sns.size()) return;
    m_curr_tool_sn = m_tool_sns[index];
    setup_tool_relatives();
    // The ranges may have changed, so the values already typed are checked again.
    m_validator->revalidate_wxs({m_wx.leRevSp, m_wx.leRevThresTor});
    update_tool_conn_relatives();
    // A lost tool is removed once the user moves to another item. Picking it again keeps it.
    if (m_lost_tool_sn && m_lost_tool_sn != m_curr_tool_sn) {
        remove_entry(*m_lost_tool_sn);
        m_lost_tool_sn.reset();
    }
}

void SeqToolSel::remove_entry(const QString &sn)
{
    const int idx = index_of(sn);
    // Returns for -1 (not listed) and for 0, so the "not specified" item is never removed.
    if (idx <= 0) return;
    const QSignalBlocker block(m_wx.cbxTool);
    m_wx.cbxTool->removeItem(idx);
    m_tool_sns.removeAt(idx);
    m_tool_inv.remove(sn);
}

void SeqToolSel::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!m_data_ready()) return;
    const QString sn = auth.value(S("sn")).toString();
    const bool chosen = m_curr_tool_sn == sn;
    const QSignalBlocker block(m_wx.cbxTool);
    auto it = m_tool_inv.find(sn);
    if (connected) {
        const QString ip = auth.value(S("ip")).toString();
        const QString name = auth.value(S("repr_name")).toString();
        // A newly connected serial is appended at the end with the default colour, and nothing
        // else is updated.
        if (it == m_tool_inv.end()) {
            const Entry e{0, name, ip, false};
            m_tool_inv.insert(sn, e);
            m_wx.cbxTool->addItem(QString());
            set_item(m_wx.cbxTool->count() - 1, e);
            m_tool_sns.append(sn);
            return;
        }
        it->ip = ip;
        if (it->pos == 0) it->name = name;
        set_item(index_of(sn), *it);
        // A chosen tool that reconnects loses its lost mark, so a later choice will not remove it.
        if (chosen) {
            m_lost_tool_sn.reset();
            update_tool_conn_relatives();
        }
        return;
    }
    // An unknown serial going offline is only logged.
    if (it == m_tool_inv.end()) {
        peekerr("tool selector: a tool not listed went offline:", sn);
        return;
    }
    // This is an unregistered connection that the record does not name. If it is chosen, it stays
    // as an offline entry marked lost; otherwise it is dropped at once.
    if (it->pos == 0 && !it->sel) {
        if (chosen) {
            it->ip.reset();
            m_lost_tool_sn = sn;
            set_item(index_of(sn), *it);
            update_tool_conn_relatives();
        } else {
            remove_entry(sn);
        }
        return;
    }
    // Registered tools and the record's tool stay listed and only lose their ip.
    it->ip.reset();
    set_item(index_of(sn), *it);
    if (chosen) update_tool_conn_relatives();
}

void SeqToolSel::retranslate()
{
    // Only item 0 carries translated text; the other items are built from serial data.
    if (m_wx.cbxTool->count() > 0) m_wx.cbxTool->setItemText(0, fent(S("NOT_SPECIFIED")));
    m_wx.lbConnSt->setText(fent_tool_conn_state());
    if (m_curr_sp_rng.has_end())
        m_wx.lbRevSpUnit->setText(fent(S("FIELD_MAX_RPM"), {{S("val"), m_curr_sp_rng.end()}}));
}

void SeqToolSel::clear()
{
    // The combo's items are left as they are; load_inventory rebuilds them, and both lists, at the
    // next load.
    m_curr_tool_sn.reset();
    m_lost_tool_sn.reset();
    m_tool_sns.clear();
    m_tool_inv.clear();
}

std::optional<QString> SeqToolSel::chosen_sn() const
{
    // QList::value gives none for item 0, for -1 and for any index past the end.
    return m_tool_sns.value(m_wx.cbxTool->currentIndex());
}

std::optional<QString> SeqToolSel::chosen_name() const
{
    const auto sn = chosen_sn();
    if (!sn || !m_tool_inv.contains(*sn)) return std::nullopt;
    return m_tool_inv[*sn].name;
}
