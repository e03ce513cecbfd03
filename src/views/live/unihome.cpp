/*
 * Drives the single-tool live view. setup_ui and init_self wire the generated form, the process
 * buttons and the plot. update_data then fills the tool selector from the store and picks the
 * current tool, after which setup_tool_relatives and setup_fasn_info work out that tool's
 * connection state, torque unit and rules mode. While the page is shown, facade signals change
 * LiveRules and the waiting button flags at once. Two ShowPacer timers later copy the rules'
 * LiveShow to the labels and colours (apply_show) and decode only the newly kept curve chunks
 * (draw_news_curve). on_hidden cancels both timers and drops pending curve work.
 */
#include "views/live/unihome.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/lang.h"
#include "qtx/dimiconbtn.h"
#include "qtx/showpacer.h"
#include "qtx/solidunder.h"
#include "qtx/wxutils.h"
#include "qtx/xcombobox.h"
#include "qtx/xlabel.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "store/store_utils.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/live/funcgate.h"
#include "views/live/homeswitch.h"
#include "views/live/procbtns.h"
#include "views/plot/fasnplot.h"
#include "views/plot/legend.h"
#include "views/plot/xviewbox.h"

#include <QIcon>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

namespace {

// True only when an environment is loaded and its dev flag is set; env() is never called without
// has_env(), so the disconnect button stays hidden by default.
bool dev_behaviour()
{
    return has_env() && env().ENV_FOR_DEV;
}

} // namespace

// The rules start in the unit face, parented to this view. Each pacer runs its slot at most once
// per period: SHOW_TEXT_MS for texts and buttons, SHOW_CURVE_MS for the curve. The gate is
// parented to the application window, not to this view.
UniHome::UniHome(AppWin *appwin, HomeSwitch *home, QWidget *parent)
    : BasePage(appwin, parent), m_home(home), m_gate(new FuncGate(appwin)),
      m_rules(LiveFace::Unit, this),
      m_pacer(new ShowPacer([this] { show_news(); }, SHOW_TEXT_MS, this)),
      m_curve_pacer(new ShowPacer([this] { draw_news_curve(); }, SHOW_CURVE_MS, this))
{
    setObjectName(S("UniHome"));
}

UniHome::~UniHome()
{
    // The gate's parent is the application window; it goes with this view
    // unless the window's own teardown took it first.
    delete m_gate.data();
}

// ---- Build -------------------------------------------------------------------------

void UniHome::setup_ui()
{
    // Every build starts with no tool chosen, offline, and with an empty connection list;
    // update_data fills these in on the next show.
    m_curr_tool_sn.reset();
    m_curr_tool_text.clear();
    m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    m_tool_sns.clear();
    // The torque unit comes from the device record's "unit" field, with TOR_UNIT_NM as the
    // fallback.
    const int unit = tor_unit_or(store().device, S("unit"), TOR_UNIT_NM);
    m_rules.set_tor_unit(unit);

    // setupUi must run before everything below, which reads the widgets it creates.
    m_ui.setupUi(this);
    m_ui.btnDisc->setup_disabled_icon_opacity();
    m_ui.btnGrid->setup_disabled_icon_opacity();
    // ProcBtns receives the six buttons and the shared gate; later set_tool and state_ctrlbtns
    // calls go through it.
    m_procbtns = new ProcBtns(appwin(), m_gate, m_ui.btnEnable, m_ui.btnDisable, m_ui.btnConfirm,
                              m_ui.btnClear, m_ui.btnClrSeq, m_ui.btnSkip, this);
    m_gate->set_title_ent(S("PLS_ENTER_PWD"));
    // The form's initial offline pixmap is kept so setup_tool_relatives can restore it after
    // clearing the label.
    m_pix_offline = m_ui.lbConnSt->pixmap();
    m_ui.btnDisc->setVisible(dev_behaviour());
    // The labels of a block sit inside its margins, and the form's sheet
    // gives them the block's colour in every state: a new text repaints the
    // label alone, not the block, the page and the window under it.
    for (BlockDiv *block : findChildren<BlockDiv *>())
        for (QLabel *lb : block->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            SolidUnder::mark(lb);
}

void UniHome::retranslate_self()
{
    const auto set = [](QLabel *lb, const char *ent) { lb->setText(fent(S(ent))); };
    set(m_ui.lbTs, "TS");
    set(m_ui.lbTr, "TR");
    set(m_ui.lbStep, "STEP");
    set(m_ui.lbTime, "TIME");
    set(m_ui.lbTimeUnit, "TM_SEC");
    set(m_ui.lbSp, "SPEED");
    set(m_ui.lbSpUnit, "UNIT_RPM");
    set(m_ui.lbDsSpUnit, "UNIT_RPM");
    set(m_ui.lbStepAng, "STEP_ANG_U");
    set(m_ui.lbTotAng, "TOT_ANG_U");
    set(m_ui.lbBc, "BARCODE");
    set(m_ui.lbBcLen, "LENGTH");
    // The unit caption indexes TOR_UNITS by the rules' current unit and is shared by the torque
    // value and the downshift target.
    const QString unit = fent(S(TOR_UNITS[size_t(m_rules.tor_unit())]));
    m_ui.lbTorUnit->setText(unit);
    m_ui.lbDsTarUnit->setText(unit);
    m_ui.btnEnable->setText(fent(S("FUNC_ENABLE")));
    m_ui.btnDisable->setText(fent(S("FUNC_DISABLE")));
    m_ui.btnConfirm->setText(fent(S("CONFIRM")));
    m_ui.btnClear->setText(fent(S("CLRTR")));
    m_ui.btnClrSeq->setText(fent(S("CLRSEQ")));
    m_ui.btnSkip->setText(fent(S("SKIP")));
    for (QLabel *lb : {m_ui.lbTsSep, m_ui.lbTrSep, m_ui.lbStepSep})
        lb->setText(S("/"));
    for (QLabel *lb : {m_ui.lbHiTor, m_ui.lbHiAng})
        lb->setText(QStringLiteral("▲"));
    for (QLabel *lb : {m_ui.lbTarTor, m_ui.lbTarAng})
        lb->setText(QStringLiteral("●"));
    for (QLabel *lb : {m_ui.lbLoTor, m_ui.lbLoAng})
        lb->setText(QStringLiteral("▼"));
    m_ui.lbQuoL->setText(S("("));
    m_ui.lbQuoR->setText(S(")"));
    // The placeholder is written here only while no tool is chosen. A chosen tool that is no
    // longer listed keeps its own text as placeholder, set by update_data or on_tool_conn_changed.
    if (!m_curr_tool_sn) set_placeholder(fent(S("TOOL_SEL_EMPTY")));
    // Downshift captions and message texts depend on entries and codes held in the rules' show, so
    // they are looked up again from it.
    apply_ds_captions();
    apply_msg_texts();
    // The plot exists only once init_self has run.
    if (m_plot) m_plot->retranslate();
}

void UniHome::init_self()
{
    // The barcode caption stays hidden until a show carries a barcode.
    m_ui.wxBcLabel->hide();
    connect(m_ui.btnGrid, &QPushButton::clicked, this, &UniHome::change_to_gridhome);
    connect(m_ui.btnDisc, &QPushButton::clicked, this, &UniHome::on_disconnect_clicked);

    // The legend and plot options are fixed here. The source unit is the one setup_ui read from
    // the device record; later changes reach the plot through set_torque_unit.
    auto *legend = new Legend(QPoint(68, 1), 1, -4, SampleKind::NoClick);
    FasnPlotOptions opts;
    opts.src_unit = m_rules.tor_unit();
    opts.cw = 2;
    opts.legend = legend;
    opts.plot_margins = QMargins(4, 8, 8, 4);
    m_plot = new FasnPlot(appwin(), opts);
    m_plot->setObjectName(S("fasnPlot"));
    m_plot->vb->use_auto_range_toggle = true;
    m_ui.layPlot->addWidget(m_plot);
    m_plot->show();

    // Index changes made while update_data or on_tool_conn_changed block the box's signals never
    // reach this slot.
    connect(m_ui.cbxTool, &QComboBox::currentIndexChanged, this, &UniHome::on_tool_select_changed);
    // A press acts on the buttons as the newest status flags set them.
    for (QPushButton *b : m_procbtns->buttons())
        connect(b, &QPushButton::pressed, this, &UniHome::state_buttons_now);
    appwin()->add_debug_vars({{S("unihome"), QVariant::fromValue(static_cast<QObject *>(this))}});
    // Until update_data finishes, on_tool_select_changed and on_tool_conn_changed ignore their
    // input.
    set_data_ready(false);
    // All process buttons start in the state they take when there are no flags.
    m_procbtns->state_ctrlbtns(nullptr);
}

// ---- Data load -----------------------------------------------------------------------

void UniHome::hold_fasnstat(const FasnStat &st)
{
    m_curr_tool_text = st.tool_text;
    // A non-positive sample rate falls back to 0.5, the member's initial value.
    m_sr = st.curve_sr > 0 ? st.curve_sr : 0.5;
    m_rules.hold(st);
    // The status's unit is wrapped in a one-field record so tor_unit_or judges it like a stored
    // unit, with the rules' unit as fallback. Only a different result goes on to update_tor_unit.
    const int unit = tor_unit_or(Record{{S("u"), st.tor_unit}}, S("u"), m_rules.tor_unit());
    if (unit != m_rules.tor_unit()) update_tor_unit(unit);
}

void UniHome::update_data()
{
    const ToolConnList conns = tool_conn_list();
    const QStringList &sns = conns.sns;
    const QStringList &texts = conns.texts;

    // Blocking keeps clear, addItems and setCurrentIndex from firing on_tool_select_changed in the
    // middle of the rebuild.
    const QSignalBlocker block(m_ui.cbxTool);
    m_ui.cbxTool->clear();
    m_ui.cbxTool->addItems(texts);

    // A status handed over by set_fasnstat overrides the remembered tool and is used only once.
    if (m_fasnstat) {
        m_curr_tool_sn = m_fasnstat->tool_sn;
        hold_fasnstat(*m_fasnstat);
        m_fasnstat.reset();
    }

    // There are three cases. With no tool yet, the first connected tool is taken, or the index
    // stays -1 if none is connected. A remembered tool that is still connected is selected at its
    // index. One that is gone keeps no selection, loads its offline status if the store has one,
    // and shows its text as placeholder.
    int idx = -1;
    if (!m_curr_tool_sn) {
        if (!sns.isEmpty()) {
            idx = 0;
            m_curr_tool_sn = sns[0];
            m_curr_tool_text = texts[0];
        }
    } else if (const int i = int(sns.indexOf(*m_curr_tool_sn)); i >= 0) {
        idx = i;
        m_curr_tool_text = texts[i];
    } else {
        if (const std::optional<FasnStat> st = store().get_offline_fasnstat(*m_curr_tool_sn))
            hold_fasnstat(*st);
        set_placeholder(m_curr_tool_text);
    }
    m_ui.cbxTool->setCurrentIndex(idx);
    // m_tool_sns mirrors the combo items index for index; both tool-selection slots rely on that.
    m_tool_sns = sns;

    // A chart type outside CHART_TYPE_DATASETS falls back to the torque dataset.
    const int chart = store().chart_type;
    const int kind = chart >= 0 && chart < int(CHART_TYPE_DATASETS.size())
                         ? CHART_TYPE_DATASETS[size_t(chart)].first
                         : D_TOR;
    m_plot->set_yaxis(kind, D_NONE);
    m_plot->set_step_angle_mode(store().chart_use_step_angle);

    // The tool state must be set first, because setup_fasn_info reads m_curr_tool_st; data_ready
    // is set last.
    setup_tool_relatives();
    setup_fasn_info();
    set_data_ready(true);
}

void UniHome::connect_signals()
{
    AppWin *aw = appwin();
    connect_shown(aw, &AppWin::signal_tool_conn_changed, this, &UniHome::on_tool_conn_changed);
    connect_shown(aw, &AppWin::signal_seq_onset_update, this, &UniHome::on_seq_onset_update);
    connect_shown(aw, &AppWin::signal_synmsg, this, &UniHome::on_synmsg_update);
    // The buttons take the newest status flags before a command's notice,
    // as they would have had the flags been shown at once.
    connect_shown(aw, &AppWin::signal_procctrl_set_done, [this](const QString &sn, int a, int r) {
        state_buttons_now();
        m_procbtns->on_procctrl_set_done(sn, a, r);
    });
    connect_shown(aw, &AppWin::signal_mbus_procctrl_set_done,
                  [this](const QString &sn, int a, int r) {
                      state_buttons_now();
                      m_procbtns->on_mbus_procctrl_set_done(sn, a, r);
                  });
    connect_shown(aw, &AppWin::signal_mbus_set_procctrl, [this](const QString &sn, int a) {
        state_buttons_now();
        m_procbtns->on_mbus_set_procctrl(sn, a);
    });
    connect_shown(aw, &AppWin::signal_mbus_switch_sa_job, [this](const QString &sn, int j, int q) {
        state_buttons_now();
        m_procbtns->on_mbus_switch_sa_job(sn, j, q);
    });
    connect_shown(aw, &AppWin::signal_fasn_data_update, this, &UniHome::on_fasn_data_update);
    connect_shown(aw, &AppWin::signal_fasn_curve_update, this, &UniHome::on_fasn_curve_update);
}

void UniHome::on_hidden()
{
    // Pending shows are dropped, but waiting button flags are applied now so the buttons are
    // current when the page returns.
    m_pacer->cancel();
    m_curve_pacer->cancel();
    m_curve_due = m_curve_fresh = false;
    state_buttons_now();
    // The plot's curve and data array are freed; setup_fasn_info rebuilds the curve from the rules
    // on the next show.
    if (m_plot) {
        m_plot->clear_curve();
        m_plot->free_darray();
    }
    set_data_ready(false);
}

// ---- Tool choice -------------------------------------------------------------------------

void UniHome::set_placeholder(const QString &text)
{
    m_ui.cbxTool->setPlaceholderText(text);
}

std::optional<SynInfo> UniHome::curr_syn() const
{
    // With no chosen tool there are no flags; otherwise the result is whatever the store holds for
    // that tool, which may be nothing.
    if (!m_curr_tool_sn) return std::nullopt;
    return live_syn_of(store(), *m_curr_tool_sn);
}

void UniHome::setup_tool_relatives(const std::optional<Record> &auth)
{
    // The buttons are stated here from the store's flags.
    m_btns_due.reset();
    // With no tool, the connection icon is cleared, disconnect is hidden, the buttons lose their
    // tool and flags, and the store's single home slot is emptied.
    if (!m_curr_tool_sn) {
        set_placeholder(fent(S("TOOL_SEL_EMPTY")));
        m_ui.cbxTool->setStyleSheet(QString(CSS_CBX_NOSEL));
        m_ui.lbConnSt->clear();
        m_ui.btnDisc->hide();
        m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
        m_procbtns->set_tool(std::nullopt);
        m_procbtns->state_ctrlbtns(nullptr);
        store().change_home_tool(HOME_SLOT_SINGLE, QString());
        return;
    }
    const QString sn = *m_curr_tool_sn;
    // The selector's style depends only on whether the tool is in the connected list, not on the
    // state the store reports next.
    m_ui.cbxTool->setStyleSheet(QString(m_tool_sns.contains(sn) ? CSS_CBX_CONN : CSS_CBX_DISCONN));
    m_curr_tool_st = store().check_tool_conn_state(sn);
    m_procbtns->set_tool(sn);
    // An online tool needs its connection record: the auth passed in, otherwise the matching entry
    // of the store's connection list, searched while holding the store's mutex.
    if (m_curr_tool_st != ToolconnSt::TOOLCONN_ST_OFFLINE) {
        m_ui.lbConnSt->clear();
        m_ui.btnDisc->setVisible(dev_behaviour());
        std::optional<Record> rec = auth;
        if (!rec) {
            const auto lock = store().mutex.scope();
            for (const ToolConnPtr &conn : std::as_const(store().tool_conns))
                if (conn->mid() == sn) {
                    rec = conn->auth();
                    break;
                }
        }
        // Without a record the method stops here, leaving the buttons as set_tool left them and
        // the home slot unchanged.
        if (!rec) {
            peekerr("tool", sn, "has no connection record");
            return;
        }
        m_sr = tool_sample_rate(*rec);
        // The unit is read from the record's nested "tool" record, field "Torque_Unit"; the rules'
        // unit is the fallback.
        const int unit = tor_unit_or(rec->value(S("tool")).value<Record>(), S("Torque_Unit"),
                                     m_rules.tor_unit());
        if (unit != m_rules.tor_unit()) update_tor_unit(unit);
        const std::optional<SynInfo> syn = curr_syn();
        // The buttons take the store's current flags for this tool, or the no-flag state when
        // there are none.
        m_procbtns->state_ctrlbtns(syn ? &*syn : nullptr);
    } else {
        m_ui.lbConnSt->setPixmap(m_pix_offline);
        m_ui.btnDisc->hide();
        m_procbtns->state_ctrlbtns(nullptr);
    }
    // Reached only with a chosen tool that is either offline or online with a record found.
    store().change_home_tool(HOME_SLOT_SINGLE, sn);
}

void UniHome::update_tor_unit(int unit)
{
    // Values that are not torque units are ignored; otherwise the rules store the unit, and the
    // captions and plot follow.
    if (!is_tor_unit(unit)) return;
    m_rules.set_tor_unit(unit);
    tor_unit_changed(unit);
}

void UniHome::tor_unit_changed(int unit)
{
    const QString text = fent(S(TOR_UNITS[size_t(unit)]));
    m_ui.lbTorUnit->setText(text);
    m_ui.lbDsTarUnit->setText(text);
    if (m_plot) m_plot->set_torque_unit(unit);
}

void UniHome::curve_clear()
{
    // This rules hook empties the curve and resets m_decoded, so the next draw decodes from chunk
    // 0.
    if (m_plot) m_plot->reset_curve();
    m_decoded = 0;
    m_curve_fresh = false;
}

void UniHome::setup_fasn_info()
{
    // Colours, sample rate and tool choice must reach the rules before the mode is chosen. The
    // curve is then rebuilt from the rules' chunks, and the texts are shown.
    m_rules.set_colors(live_colors_of(store().device));
    m_rules.set_sr(m_sr);
    m_rules.set_tool_chosen(bool(m_curr_tool_sn));
    if (!m_curr_tool_sn)
        m_rules.setup_none();
    else if (m_curr_tool_st != ToolconnSt::TOOLCONN_ST_OFFLINE)
        m_rules.setup_online(live_source_of(store(), *m_curr_tool_sn));
    else
        m_rules.setup_offline();
    rebuild_curve();
    apply_show();
}

void UniHome::rebuild_curve()
{
    // This is a full redraw: the plot is reset at the current rate and every kept chunk is
    // decoded. m_decoded ends at the chunk count, for example 5 for 5 chunks, so draw_news_curve
    // continues after them.
    m_curve_due = m_curve_fresh = false;
    m_decoded = 0;
    m_plot->reset_curve(m_sr);
    const CurveChunksPtr &chunks = m_rules.curve_rawdata();
    // Without a chunk list the plot stays empty, with m_decoded at 0.
    if (!chunks) return;
    for (const QByteArray &chunk : std::as_const(*chunks))
        m_plot->update_curve(chunk, true);
    m_decoded = chunks->size();
    m_plot->update_last_curve();
}

void UniHome::change_to_gridhome()
{
    // Asks the home switch for the grid view; does nothing without a switch.
    if (m_home) m_home->set_grid_style(true, std::nullopt);
}

void UniHome::on_disconnect_clicked()
{
    // Only a chosen, online tool can be disconnected; the fixed reason text is passed to the
    // window as it stands.
    if (m_curr_tool_sn && m_curr_tool_st != ToolconnSt::TOOLCONN_ST_OFFLINE)
        appwin()->close_tool_conn(*m_curr_tool_sn, QStringLiteral("使用者斷線"));
}

void UniHome::on_tool_select_changed(int index)
{
    // Indices of -1 or outside the list, which come from clearing or removing items, are ignored,
    // as is any change before data_ready.
    if (!data_ready() || index < 0 || index >= m_tool_sns.size()) return;
    m_curr_tool_sn = m_tool_sns[index];
    m_curr_tool_text = m_ui.cbxTool->itemText(index);
    setup_tool_relatives();
    setup_fasn_info();
}

void UniHome::on_tool_conn_changed(bool connected, const Record &auth)
{
    if (!data_ready()) return;
    // Blocked so that adding, removing and reselecting items does not re-enter
    // on_tool_select_changed.
    const QSignalBlocker block(m_ui.cbxTool);
    const QString sn = auth.value(S("sn")).toString();
    // A connected tool that is already listed is reported and dropped. A new one is appended to
    // both lists and becomes current if none was chosen. When it is current, it gets a full setup
    // using the signal's own auth record.
    if (connected) {
        if (m_tool_sns.contains(sn)) {
            peekerr("new connected", sn, "in tool_sns");
            return;
        }
        m_tool_sns << sn;
        m_ui.cbxTool->addItem(make_tool_selitem_text(auth));
        if (!m_curr_tool_sn) m_curr_tool_sn = sn;
        if (is_curr(sn)) {
            // Its index is the last one because it was just appended.
            const int idx = int(m_tool_sns.size()) - 1;
            m_curr_tool_text = m_ui.cbxTool->itemText(idx);
            m_ui.cbxTool->setCurrentIndex(idx);
            setup_tool_relatives(auth);
            setup_fasn_info();
        }
        return;
    }
    // A disconnected tool is removed from both lists at the same index, which keeps them aligned.
    const int idx = int(m_tool_sns.indexOf(sn));
    if (idx < 0) {
        peekerr("disconnected", sn, "not in tool_sns");
        return;
    }
    m_tool_sns.removeAt(idx);
    m_ui.cbxTool->removeItem(idx);
    // The shown tool keeps its sn and its text as placeholder with nothing selected. Its gate
    // closes, the page goes offline, and the rules are told of the disconnect.
    if (is_curr(sn)) {
        set_placeholder(m_curr_tool_text);
        m_ui.cbxTool->setCurrentIndex(-1);
        m_procbtns->close_gate();
        setup_tool_relatives();
        m_rules.on_disconnected();
        apply_show();
    } else if (m_curr_tool_sn) {
        m_ui.cbxTool->setCurrentIndex(int(m_tool_sns.indexOf(*m_curr_tool_sn)));
    }
}

// ---- News of the shown tool ------------------------------------------------------------

void UniHome::on_seq_onset_update(const QString &sn, const Record &onset)
{
    // News for other tools is ignored. The rules change at once; only the display waits for the
    // pacer.
    if (!is_curr(sn)) return;
    m_rules.on_seq_onset(onset, curr_syn());
    m_pacer->request();
}

void UniHome::on_synmsg_update(const QString &sn, const std::optional<QString> &bc,
                               const SynInfoPtr &syn)
{
    if (!is_curr(sn) || !syn) return;
    // The flags close the gate and wait in m_btns_due. The buttons take them at the first of: the
    // next paced show, a button press, or a command notice.
    m_procbtns->close_gate();
    m_rules.on_synmsg(bc, *syn);
    m_btns_due = syn;
    m_pacer->request();
}

void UniHome::on_fasn_data_update(const QString &sn, const Record &fasn)
{
    if (!is_curr(sn)) return;
    m_rules.on_fasn_data(fasn);
    // The rest of the curve is drawn with the result.
    m_curve_due = true;
    m_pacer->request();
    m_curve_pacer->request();
    m_procbtns->close_gate();
}

void UniHome::on_fasn_curve_update(const QString &sn, const QByteArray &chunk,
                                   const QList<QByteArray> &chunks)
{
    Q_UNUSED(chunks);
    if (!is_curr(sn)) return;
    // The store's running list tells one rundown from the next by identity;
    // the signal carries a copy of it. The rules keep that list, and the
    // curve decodes what it holds when the page shows its news.
    const auto it = store().curve_recs.constFind(sn);
    // A chunk is dropped when the store has no running record for this tool.
    if (it == store().curve_recs.cend() || !it->running) return;
    // A true return marks a new rundown, so the next draw resets the plot before decoding.
    if (m_rules.on_curve_chunk(chunk, it->running, it->time)) m_curve_fresh = true;
    m_curve_due = true;
    m_curve_pacer->request();
    m_pacer->request();
}

bool UniHome::show_due() const
{
    // True while either pacer still holds a request.
    return m_pacer->due() || m_curve_pacer->due();
}

void UniHome::show_news()
{
    // This is the text pacer's tick: labels and colours from the rules, then any waiting button
    // flags.
    apply_show();
    state_buttons_now();
}

void UniHome::draw_news_curve()
{
    // This is the curve pacer's tick; it returns at once when no news came since the last draw.
    if (!m_curve_due || !m_plot) return;
    m_curve_due = false;
    // A new rundown restarts the plot and decodes from chunk 0.
    if (m_curve_fresh) {
        m_curve_fresh = false;
        m_decoded = 0;
        m_plot->reset_curve(m_sr);
    }
    if (const CurveChunksPtr &chunks = m_rules.curve_rawdata()) {
        // Only chunks past m_decoded are decoded. For example, with m_decoded 3 and 5 chunks,
        // indices 3 and 4 are decoded and m_decoded becomes 5.
        for (qsizetype i = m_decoded; i < chunks->size(); ++i)
            m_plot->update_curve(chunks->at(i), true);
        m_decoded = chunks->size();
    }
    // A rundown still running grows; one a result ended is drawn whole.
    if (m_rules.running())
        m_plot->draw_live();
    else
        m_plot->update_last_curve();
}

void UniHome::state_buttons_now()
{
    if (!m_btns_due) return;
    // exchange leaves null behind, so the flags are applied once and later calls do nothing until
    // new flags arrive.
    const SynInfoPtr syn = std::exchange(m_btns_due, nullptr);
    m_procbtns->state_ctrlbtns(syn.get());
}

// ---- Showing ----------------------------------------------------------------------------

void UniHome::set_block_color(QWidget *block, QLatin1StringView color)
{
    // m_block_colors keeps each block's last colour; an unchanged colour returns before any
    // repolish.
    const auto it = m_block_colors.constFind(block);
    if (it != m_block_colors.cend() && *it == color) return;
    m_block_colors.insert(block, color);
    // The form's sheet gives each colour its rule: only the block and its
    // labels are polished again, not the page under a new sheet.
    refresh_style_prop(block, PROP_BG, QString(live_color_key(color)));
    // unpolish followed by polish applies the sheet to each label again, and update repaints it.
    for (QLabel *lb : block->findChildren<QLabel *>()) {
        lb->style()->unpolish(lb);
        lb->style()->polish(lb);
        lb->update();
    }
}

void UniHome::apply_ds_captions()
{
    const LiveShow &s = m_rules.show();
    // An empty entry gives an empty caption rather than a lookup.
    m_ui.lbDsTar->setText(s.ds_tar_ent.isEmpty() ? QString() : fent(s.ds_tar_ent));
    m_ui.lbDsSp->setText(s.ds_sp_ent.isEmpty() ? QString() : fent(s.ds_sp_ent));
}

void UniHome::apply_msg_texts()
{
    const LiveShow &s = m_rules.show();
    m_ui.lbErrMsg->setText(fent_errmsg(s.errcode));
    m_ui.lbSysMsg->setText(fent_sysmsg(s.syscode));
}

void UniHome::apply_show()
{
    const LiveShow &s = m_rules.show();
    // The labels of the sections first, those of the body's own blocks
    // after them: a new text asks its block for room, the block its section,
    // the section the body, and a request still waiting takes in those that
    // come after it. Set in this order, a show lays out the body and the
    // page once; the other way round, once for the body's blocks and again
    // when the sections' requests came up.
    m_ui.lbTorVal->setText(s.tor);
    m_ui.lbHiTorVal->setText(s.hi_tor);
    m_ui.lbTarTorVal->setText(s.tar_tor);
    m_ui.lbLoTorVal->setText(s.lo_tor);
    m_ui.lbStepAngVal->setText(s.step_ang);
    m_ui.lbTotAngVal->setText(s.tot_ang);
    m_ui.lbHiAngVal->setText(s.hi_ang);
    m_ui.lbTarAngVal->setText(s.tar_ang);
    m_ui.lbLoAngVal->setText(s.lo_ang);
    m_ui.lbStMsg->setText(s.st_msg);
    apply_msg_texts();
    // The barcode length counts code points through toUcs4, so a character outside the basic plane
    // counts once. For example, a 10-unit string holding two surrogate pairs shows 8.
    if (s.barcode) {
        m_ui.lbBcVal->setText(*s.barcode);
        m_ui.lbBcLenVal->setText(QString::number(s.barcode->toUcs4().size()));
        m_ui.wxBcLabel->show();
    } else {
        m_ui.lbBcVal->setText(QString());
        m_ui.wxBcLabel->hide();
    }
    m_ui.lbJobName->setText(s.job_name);
    m_ui.lbSeqName->setText(s.seq_name);
    m_ui.lbCurTs->setText(s.cur_ts);
    m_ui.lbTotTs->setText(s.tot_ts);
    m_ui.lbCurTr->setText(s.cur_tr);
    m_ui.lbTotTr->setText(s.tot_tr);
    m_ui.lbCurStep->setText(s.cur_step);
    m_ui.lbTotStep->setText(s.tot_step);
    m_ui.lbTimeVal->setText(s.time);
    m_ui.lbSpVal->setText(s.speed);
    m_ui.lbDsTarVal->setText(s.ds_tar_val);
    // The downshift unit shows only when the rules say so.
    m_ui.lbDsTarUnit->setVisible(s.ds_tar_unit_visible);
    m_ui.lbDsSpVal->setText(s.ds_sp_val);
    apply_ds_captions();
    // Colours come last, each one skipped by set_block_color when it has not changed.
    set_block_color(m_ui.divTor, s.tor_color);
    set_block_color(m_ui.divAng, s.ang_color);
    set_block_color(m_ui.divStMsg, s.st_color);
    set_block_color(m_ui.divSysMsg, s.sys_color);
    set_block_color(m_ui.divErrMsg, s.err_color);
}
