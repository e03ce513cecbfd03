/*
 * Runs one home-page tile for a chosen tool: the job and sequence names, step and rundown counts,
 * target, torque, angle, status and error. On each show the tile builds its form once, refills the
 * tool box from the store's connections, restores the tile's choice, and connects to the main
 * window's live signals. A hide drops those connections, cancels a pending paced show and ignores
 * box changes. Live signals for the chosen tool feed m_rules and request the pacer, which later
 * calls apply_show. The choice persists in the home session as "sn;text", and a double click hands
 * a snapshot to the home switch.
 */
#include "views/live/fasninfo.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/lang.h"
#include "core/numfmt.h"
#include "qtx/showpacer.h"
#include "qtx/solidunder.h"
#include "qtx/wxutils.h"
#include "qtx/xcombobox.h"
#include "qtx/xdefs.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/live/homeswitch.h"
#include "views/live/infotexts.h"
#include "views/live/livesess.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QShowEvent>

namespace {

// The target caption: the angle's for an angle target, the torque's for any
// other type.
QString tar_caption(const std::optional<TarType> &type)
{
    return TAR_TYPE_SHORT_LABELS.label(type == TarType::TAR_TYPE_ANG ? TarType::TAR_TYPE_ANG
                                                                     : TarType::TAR_TYPE_TOR);
}

bool white_status_text(int st)
{
    // NG and NS statuses are drawn with white text on their status colour, as set in apply_look.
    return st == ST_NG || st == ST_NS;
}

// The widget and everything in it polished again: rules of theirs select
// on a property of the widget.
void repolish_tree(QWidget *top)
{
    QStyle *style = top->style();
    style->unpolish(top);
    style->polish(top);
    for (QWidget *w : top->findChildren<QWidget *>()) {
        style->unpolish(w);
        style->polish(w);
    }
    top->update();
}

} // namespace

// The form is not built here; init builds it on the first show.
FasnInfo::FasnInfo(AppWin *appwin, int wid, HomeSwitch *home, QWidget *parent)
    : QWidget(parent), m_appwin(appwin), m_wid(wid), m_snkey(sess_tile_key(wid)), m_home(home),
      m_pacer(new ShowPacer([this] { apply_show(); }, SHOW_MS, this))
{
}

bool FasnInfo::show_due() const
{
    return m_pacer->due();
}

FasnInfo::~FasnInfo()
{
    disconnect_live();
}

// ---- Protocol ---------------------------------------------------------------------

void FasnInfo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, not the application, and are ignored. The
    // first real show builds the form. A later one re-translates if the language changed while
    // hidden, and every real show reloads.
    if (event->spontaneous()) return;
    if (!m_inited)
        init();
    else if (m_transed != lang().id())
        retranslate_self();
    update_data();
}

void FasnInfo::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // update_data connects afresh on every show, so these connections must be dropped at each hide
    // or repeated shows would stack duplicate handlers.
    disconnect_live();
    m_pacer->cancel();
    m_data_ready = false;
}

void FasnInfo::disconnect_live()
{
    for (const QMetaObject::Connection &c : std::as_const(m_conns))
        disconnect(c);
    m_conns.clear();
}

void FasnInfo::init()
{
    restore_choice();
    // A device unit that is not a torque unit falls back to Nm.
    const qint64 unit = store().device.value(S("unit"), qint64(TOR_UNIT_NM)).toLongLong();
    m_rules.set_tor_unit(is_tor_unit(unit) ? int(unit) : TOR_UNIT_NM);
    m_rules.set_colors(live_colors_of(store().device));
    // A sample rate of 1 holds until an online tool's Data_Sample_Rate replaces it.
    m_rules.set_sr(1);
    m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    m_ui.setupUi(this);
    // The offline icon is kept from the form because lbConnSt is cleared whenever the tool is
    // absent or online.
    m_pix_offline = m_ui.lbConnSt->pixmap();
    // The values' labels are see-through, but their blocks are solid in
    // every look the form's sheet gives the tile: a new value repaints its
    // label and block, not the tile and the grid under them.
    for (QWidget *block : {m_ui.wxNames, m_ui.wxTsBlk, m_ui.wxTrBlk, m_ui.wxSt, m_ui.wxTarBlk,
                           m_ui.wxTorBlk, m_ui.wxAngBlk})
        SolidUnder::mark(block);
    retranslate_self();
    m_ui.lbErrMsg->hide();
    m_ui.cbxTool->view()->setMinimumWidth(400);
    connect(m_ui.cbxTool, &QComboBox::currentIndexChanged, this, &FasnInfo::on_tool_select_changed);
    // Registers the tile for debugging under a two-digit id, so tile 3 becomes "gw03".
    if (m_appwin)
        m_appwin->add_debug_vars({{QStringLiteral("gw%1").arg(m_wid, 2, 10, QLatin1Char('0')),
                                   QVariant::fromValue<QObject *>(this)}});
    m_inited = true;
}

void FasnInfo::restore_choice()
{
    const QVariant v = home_sess_get(m_snkey);
    m_curr_tool_sn.reset();
    m_curr_tool_text.clear();
    if (v.isNull()) return;
    const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
    // The stored text is the serial, a semicolon, then the shown text. For example, "A12;Tool A"
    // restores serial A12 with text "Tool A", and "A12" alone uses "A12" as the text. A value that
    // is not a string, or a text starting with a semicolon, gives no serial.
    const QString sn = text.section(QLatin1Char(';'), 0, 0);
    if (sn.isEmpty()) {
        // Not a choice this tile wrote: start without a tool and say so in
        // the session, so the next start does not stumble on it again.
        peekerr(QStringLiteral("%1: stored choice %2 ignored").arg(m_snkey, value_repr(v)));
        home_sess_set(m_snkey, QVariant());
        return;
    }
    const qsizetype semi = text.indexOf(QLatin1Char(';'));
    // Everything after the first semicolon is kept, so a shown text that contains a semicolon
    // survives.
    const QString rest = semi < 0 ? QString() : text.mid(semi + 1);
    m_curr_tool_sn = sn;
    m_curr_tool_text = rest.isEmpty() ? sn : rest;
}

void FasnInfo::retranslate_self()
{
    Ui_FasnInfo &u = m_ui;
    // Tiles are numbered from one on screen.
    u.lbNo->setText(QString::number(m_wid + 1));
    u.lbTsSep->setText(S("/"));
    u.lbTrSep->setText(S("/"));
    u.lbTs->setText(fent(S("TS")));
    u.lbTr->setText(fent(S("TR")));
    u.lbAng->setText(fent(S("TOT_ANGs_U")));
    u.lbTorUnit->setText(fent(S(TOR_UNITS[std::size_t(m_rules.tor_unit())])));
    u.lbTar->setText(fent(tar_caption(m_rules.show().tar_type)));
    // Item 0 is always the "not specified" entry.
    if (u.cbxTool->count() > 0) u.cbxTool->setItemText(0, fent(S("NOT_SPECIFIED")));
    set_errmsg();
    m_transed = lang().id();
}

void FasnInfo::retranslate()
{
    // Slot for language changes. It does nothing before the form exists or when the form already
    // matches the current language.
    if (m_inited && m_transed != lang().id()) retranslate_self();
}

// ---- Data load ------------------------------------------------------------------------

void FasnInfo::update_data()
{
    QList<Record> auths;
    {
        // The connections' records are copied under the store lock, and the box is filled only
        // after the lock is released.
        auto guard = store().mutex.scope();
        for (const ToolConnPtr &c : std::as_const(store().tool_conns))
            auths.append(c->auth());
    }
    XComboBox *cbx = m_ui.cbxTool;
    {
        // Blocking the box keeps the rebuild from firing on_tool_select_changed.
        const QSignalBlocker block(cbx);
        cbx->clear();
        // m_tool_sns runs parallel to the box items, with an empty serial at index 0 for "not
        // specified".
        m_tool_sns = {QString()};
        cbx->addItem(fent(S("NOT_SPECIFIED")));
        cbx->setItemData(0, QColor(S("#888")), QITEMDATA_FG);
        for (const Record &auth : std::as_const(auths)) {
            m_tool_sns.append(auth.value(S("sn")).toString());
            cbx->addItem(make_tool_selitem_text(auth));
            cbx->setItemData(cbx->count() - 1, auth.value(S("repr_name")), QITEMDATA_TOOLTIP);
        }
        // With no tool chosen, the lookup of an empty serial finds index 0. The else branch
        // therefore runs only for a chosen serial that has no connection, which is why
        // dereferencing m_curr_tool_sn there is valid. That tool is shown offline from the store's
        // held fastening state, with no box item selected.
        const qsizetype idx = m_tool_sns.indexOf(m_curr_tool_sn.value_or(QString()));
        if (idx >= 0) {
            cbx->setCurrentIndex(int(idx));
            m_curr_tool_text = idx == 0 ? QString() : cbx->itemText(int(idx));
        } else {
            if (const std::optional<FasnStat> st = store().get_offline_fasnstat(*m_curr_tool_sn)) {
                if (!st->tool_text.isEmpty()) m_curr_tool_text = st->tool_text;
                m_rules.hold(*st);
                if (st->tor_unit.isValid()) {
                    const qint64 unit = st->tor_unit.toLongLong();
                    if (is_tor_unit(unit) && unit != m_rules.tor_unit()) update_tor_unit(int(unit));
                }
            }
            cbx->setCurrentIndex(-1);
        }
    }
    setup_tool_relatives();
    setup_fasn_info();
    // Box choices are honoured from here on, and the live signals are connected only when a main
    // window exists.
    m_data_ready = true;
    if (!m_appwin) return;
    m_conns << connect(m_appwin, &AppWin::signal_tool_conn_changed, this,
                       &FasnInfo::on_tool_conn_changed)
            << connect(m_appwin, &AppWin::signal_lang_changed, this, &FasnInfo::retranslate)
            << connect(m_appwin, &AppWin::signal_synmsg, this, &FasnInfo::on_synmsg_update)
            << connect(m_appwin, &AppWin::signal_seq_onset_update, this,
                       &FasnInfo::on_seq_onset_update)
            << connect(m_appwin, &AppWin::signal_fasn_data_update, this,
                       &FasnInfo::on_fasn_data_update)
            << connect(m_appwin, &AppWin::signal_fasn_curve_update, this,
                       &FasnInfo::on_fasn_curve_update);
}

void FasnInfo::setup_tool_relatives(const std::optional<Record> &auth)
{
    XComboBox *cbx = m_ui.cbxTool;
    // With no tool chosen, the tile's session entry and its home tool are cleared.
    if (!m_curr_tool_sn) {
        cbx->setPlaceholderText(QString());
        cbx->setStyleSheet(QString(CSS_CBX_NOSEL));
        m_ui.lbConnSt->clear();
        m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
        home_sess_set(m_snkey, QVariant());
        store().change_home_tool(m_wid, QString());
        return;
    }
    const QString sn = *m_curr_tool_sn;
    // Any index above 0 in the serial list means the tool has a live connection.
    const bool online = m_tool_sns.indexOf(sn) > 0;
    cbx->setStyleSheet(QString(online ? CSS_CBX_CONN : CSS_CBX_DISCONN));
    m_curr_tool_st = online ? ToolconnSt::TOOLCONN_ST_ONLINE : ToolconnSt::TOOLCONN_ST_OFFLINE;
    if (online) {
        m_ui.lbConnSt->clear();
        std::optional<Record> rec = auth;
        // When the caller passes no record, the connection's record is read under the store lock.
        if (!rec) {
            auto guard = store().mutex.scope();
            if (ToolConnPtr c = store().tool_conn_locked(sn)) rec = c->auth();
        }
        if (!rec) {
            peekerr(QStringLiteral("工具 %1 連線不存在").arg(sn));
            return;
        }
        const Record tool = auth_tool(*rec);
        // The online tool's record supplies the sample rate and, if it has one that is a valid
        // torque unit, the torque unit.
        m_rules.set_sr(tool.value(S("Data_Sample_Rate")).toDouble());
        if (tool.contains(S("Torque_Unit"))) {
            const qint64 unit = tool.value(S("Torque_Unit")).toLongLong();
            if (is_tor_unit(unit) && unit != m_rules.tor_unit()) update_tor_unit(int(unit));
        }
    } else {
        cbx->setPlaceholderText(m_curr_tool_text);
        m_ui.lbConnSt->setPixmap(m_pix_offline);
    }
    // Written in the "sn;text" form that restore_choice reads back.
    home_sess_set(m_snkey, QStringLiteral("%1;%2").arg(sn, m_curr_tool_text));
    store().change_home_tool(m_wid, sn);
}

void FasnInfo::setup_fasn_info()
{
    if (!m_curr_tool_sn) {
        m_rules.setup_none();
    } else {
        m_rules.set_tool_chosen(true);
        if (m_curr_tool_st == ToolconnSt::TOOLCONN_ST_ONLINE)
            m_rules.setup_online(live_source_of(store(), *m_curr_tool_sn));
        else
            m_rules.setup_offline();
    }
    apply_show();
}

void FasnInfo::update_tor_unit(int unit)
{
    m_rules.set_tor_unit(unit);
    // Before the form exists, only the rules take the unit.
    if (m_inited) m_ui.lbTorUnit->setText(fent(S(TOR_UNITS[std::size_t(m_rules.tor_unit())])));
}

// ---- Showing --------------------------------------------------------------------------

void FasnInfo::apply_show()
{
    const LiveShow &s = m_rules.show();
    Ui_FasnInfo &u = m_ui;
    u.lbJobName->setText(s.job_name);
    u.lbSeqName->setText(s.seq_name);
    u.lbCurTs->setText(s.cur_ts);
    u.lbTotTs->setText(s.tot_ts);
    u.lbCurTr->setText(s.cur_tr);
    u.lbTotTr->setText(s.tot_tr);
    const bool ang = s.tar_type == TarType::TAR_TYPE_ANG;
    u.lbTar->setText(fent(tar_caption(s.tar_type)));
    // The target value shows the angle for an angle target, and the torque for every other type.
    u.lbTarVal->setText(ang ? s.tar_ang : s.tar_tor);
    u.lbTorVal->setText(s.tor);
    u.lbAngVal->setText(s.tot_ang);
    u.lbStMsg->setText(s.st_msg);
    set_errmsg();
    apply_look();
}

void FasnInfo::set_errmsg()
{
    const int errcode = m_rules.show().errcode;
    const QString text = errcode != 0 ? fent_errmsg(errcode) : QString();
    m_ui.lbErrMsg->setText(text);
    m_ui.lbErrMsg->setVisible(!text.isEmpty());
}

void FasnInfo::apply_look()
{
    const LiveShow &s = m_rules.show();
    QString info_bg = QString(COLOR_FASN_NORM);
    QString info_fg = S("#000");
    QString st_bg;
    QString st_fg = info_fg;
    QLatin1StringView look("norm");
    // The look starts from the normal colours. Unused and disconnected tiles are greyed, and a
    // status look colours only the status block, using white text for NG and NS.
    switch (s.look) {
    case LiveLook::Unused:
        info_bg = QString(COLOR_UNUSE);
        info_fg = st_fg = S("#555");
        look = live_color_key(COLOR_UNUSE);
        break;
    case LiveLook::Disconn:
        info_bg = QString(COLOR_DISCONN);
        info_fg = st_fg = S("#555");
        look = live_color_key(COLOR_DISCONN);
        break;
    case LiveLook::Plain:
        break;
    case LiveLook::Status:
        st_bg = QString(s.st_color);
        if (white_status_text(s.look_st)) st_fg = S("#fff");
        break;
    }
    // The form's sheet holds each look; only what a changed property
    // selects on is polished again, never the tile under a new sheet.
    if (info_bg != m_info_bg || info_fg != m_info_fg) {
        m_info_bg = info_bg;
        m_info_fg = info_fg;
        m_ui.wxInfo->setProperty(PROP_LOOK, QString(look));
        repolish_tree(m_ui.wxInfo);
    }
    if (st_bg != m_st_bg || st_fg != m_st_fg) {
        m_st_bg = st_bg;
        m_st_fg = st_fg;
        // An empty key clears the status background property when there is no status colour.
        const QString key =
            st_bg.isEmpty() ? QString() : QString(live_color_key(QLatin1StringView(s.st_color)));
        m_ui.wxSt->setProperty(PROP_BG, key);
        m_ui.wxSt->setProperty(PROP_INV, st_fg == S("#fff"));
        repolish_tree(m_ui.wxSt);
    }
}

// ---- Choices --------------------------------------------------------------------------

void FasnInfo::on_tool_select_changed(int idx)
{
    // Ignores changes while hidden or reloading, and any index outside the serial list, including
    // the -1 set for an offline tool.
    if (!m_data_ready || idx < 0 || idx >= m_tool_sns.size()) return;
    if (idx == 0) {
        m_curr_tool_sn.reset();
        m_curr_tool_text.clear();
    } else {
        m_curr_tool_sn = m_tool_sns.at(idx);
        m_curr_tool_text = m_ui.cbxTool->itemText(idx);
    }
    setup_tool_relatives();
    setup_fasn_info();
}

void FasnInfo::set_compact(bool compact)
{
    if (this->compact() == compact) return;
    // Re-setting the same sheet makes its rules that select on the property apply again.
    setProperty(PROP_COMPACT, compact);
    // The sheet's rules that select on the property apply again; before the
    // form exists there is nothing to restyle.
    if (m_inited) setStyleSheet(styleSheet());
}

void FasnInfo::clear_tool()
{
    if (!m_inited) return;
    // The box is not blocked here, so selecting index 0 runs on_tool_select_changed and clears the
    // choice.
    m_ui.cbxTool->setCurrentIndex(0);
}

void FasnInfo::change_to_unihome()
{
    std::optional<FasnStat> st;
    if (m_curr_tool_sn) {
        // The snapshot carries the tool, its text and the torque unit, but drops the curve raw
        // data.
        FasnStat d = m_rules.snapshot();
        d.tool_sn = m_curr_tool_sn;
        d.tool_text = m_curr_tool_text;
        d.tor_unit = qint64(m_rules.tor_unit());
        d.done_curve_rawdata.reset();
        st = std::move(d);
    }
    if (m_home) m_home->set_grid_style(false, st);
}

void FasnInfo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QWidget *hit = childAt(event->position().toPoint());
    // Double clicks on the tool box or its children belong to the box and do not switch the home
    // view.
    if (m_inited && hit && (hit == m_ui.cbxTool || m_ui.cbxTool->isAncestorOf(hit))) return;
    event->accept();
    change_to_unihome();
}

// ---- Live signals -----------------------------------------------------------------------

void FasnInfo::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!m_data_ready) return;
    XComboBox *cbx = m_ui.cbxTool;
    // Blocked so that adding or removing items does not fire on_tool_select_changed.
    const QSignalBlocker block(cbx);
    const QString sn = auth.value(S("sn")).toString();
    const qsizetype idx = m_tool_sns.indexOf(sn);
    if (connected) {
        // A newly connected tool must not already be in the list. It is appended at the end, and
        // it becomes the current item only if it is the chosen tool.
        if (idx > 0) {
            peekerr(QStringLiteral("new connected %1 in tool_sns").arg(sn));
            return;
        }
        m_tool_sns.append(sn);
        cbx->addItem(make_tool_selitem_text(auth));
        cbx->setItemData(cbx->count() - 1, auth.value(S("repr_name")), QITEMDATA_TOOLTIP);
        if (is_curr(sn)) {
            m_curr_tool_text = cbx->itemText(cbx->count() - 1);
            cbx->setCurrentIndex(cbx->count() - 1);
            setup_tool_relatives(auth);
            setup_fasn_info();
        }
        return;
    }
    if (idx <= 0) {
        peekerr(QStringLiteral("disconnected %1 not in tool_sns").arg(sn));
        return;
    }
    const QString text = cbx->itemText(int(idx));
    // The serial is removed alongside its item so the list stays parallel to the box. A chosen
    // tool that disconnects keeps its text as the offline placeholder.
    m_tool_sns.removeAt(idx);
    cbx->removeItem(int(idx));
    if (is_curr(sn)) {
        m_curr_tool_text = text;
        cbx->setCurrentIndex(-1);
        setup_tool_relatives();
        m_rules.on_disconnected();
        apply_show();
    }
}

void FasnInfo::on_synmsg_update(const QString &sn, const std::optional<QString> &bc,
                                const SynInfoPtr &syn)
{
    if (!is_curr(sn) || !syn) return;
    m_rules.on_synmsg(bc, *syn);
    // Repainting is left to the pacer rather than done for each message.
    m_pacer->request();
}

void FasnInfo::on_seq_onset_update(const QString &sn, const Record &onset)
{
    if (!is_curr(sn)) return;
    const std::optional<SynInfo> syn = live_syn_of(store(), sn);
    // A job reset may bring the onset's torque unit.
    const int unit = m_rules.tor_unit();
    m_rules.on_seq_onset(onset, syn);
    if (m_rules.tor_unit() != unit) update_tor_unit(m_rules.tor_unit());
    m_pacer->request();
}

void FasnInfo::on_fasn_data_update(const QString &sn, const Record &fasn)
{
    if (!is_curr(sn)) return;
    m_rules.on_fasn_data(fasn);
    m_pacer->request();
}

void FasnInfo::on_fasn_curve_update(const QString &sn, const QByteArray &chunk,
                                    const QList<QByteArray> &chunks)
{
    if (!is_curr(sn)) return;
    // The store's running list tells a new rundown by its identity; the
    // signal's copy of it cannot.
    const auto it = store().curve_recs.constFind(sn);
    CurveChunksPtr list;
    double time = 0;
    if (it != store().curve_recs.constEnd()) {
        list = it->running;
        time = it->time;
    }
    // When the store has no running list, the rules' current raw data is used, and failing that a
    // new list built from the signal's chunks.
    if (!list)
        list = m_rules.curve_rawdata() ? m_rules.curve_rawdata()
                                       : std::make_shared<CurveChunks>(chunks);
    m_rules.on_curve_chunk(chunk, list, time);
    m_pacer->request();
}
