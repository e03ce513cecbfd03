// The curve graph page: building, the static instance's data, drawing, the
// user's choices and the image file. The live instance's tool handling is in
// graphpage_live.cpp.

#include "views/data/graphpage.h"

#include "core/textlit.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/hostutils.h"
#include "core/lang.h"
#include "core/safefs.h"
#include "core/safepath.h"
#include "qtx/fontset.h"
#include "qtx/wxutils.h"
#include "store/curvefile.h"
#include "store/recdefs.h"
#include "store/store.h"
#include "tooldata/msgcode.h"
#include "tooldata/units.h"
#include "views/data/graphcurve.h"
#include "views/data/toolfolder.h"
#include "views/frame/appwin.h"
#include "views/frame/common.h"
#include "views/plot/fasnplot.h"
#include "views/plot/hoverspot.h"
#include "views/plot/legend.h"
#include "views/plot/plotstyle.h"
#include "views/plot/syncaxisview.h"
#include "views/plot/xviewbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {

// The keys the limit lines are added under; unchecking the limits box removes the plot's view
// items by exactly these keys, so a limit line added under any other key would stay drawn.
const QStringList LIMIT_KEYS = {S("HI_TOR"), S("LO_TOR"), S("HI_ANG"), S("LO_ANG")};

// Keys ending in "_TOR" get the green pair of colours and 0.92, every other limit key the blue
// pair and 0.82; both share -2, where the downshift lines use -1.
HLineOptions limit_look(const QString &key)
{
    if (key.endsWith(QLatin1String("_TOR")))
        return {mk_color(u"#0a08"), mk_color(u"#080"), 0.92, -2};
    return {mk_color(u"#44c8"), mk_color(u"#448"), 0.82, -2};
}

// Both downshift lines share one colour pair; only DS_ANG takes 0.82 like the angle limits, any
// other key 0.92 like the torque limits.
HLineOptions ds_look(const QString &key)
{
    return {mk_color(u"#33f4"), mk_color(u"#83d"), key == QLatin1String("DS_ANG") ? 0.82 : 0.92,
            -1};
}

// A missing "unit" entry or a value that is not a torque unit both give TOR_UNIT_NM.
int device_unit()
{
    const qint64 u = store().device.value(S("unit"), qint64(TOR_UNIT_NM)).toLongLong();
    return is_tor_unit(u) ? int(u) : TOR_UNIT_NM;
}

// "YYYY-MM-DD HH:MM:SS" from "YYYYMMDD HH:MM:SS"; anything else as it is.
QString shown_time(const QString &ttag)
{
    // The mid(8) part keeps the space before the time, so the format string needs no separator
    // between the date and the time.
    if (ttag.size() != 17 || ttag.at(8) != QLatin1Char(' ')) return ttag;
    return S("%1-%2-%3%4").arg(ttag.left(4), ttag.mid(4, 2), ttag.mid(6, 2), ttag.mid(8));
}

} // namespace

// The static instance gets its own object name and starts hidden until the history list opens it.
GraphPage::GraphPage(AppWin *appwin, bool static_mode, QWidget *parent)
    : BasePage(appwin, parent), m_static_mode(static_mode)
{
    setObjectName(static_mode ? S("curve_page") : S("GraphPage"));
    if (static_mode) hide();
}

// The page owns both hover spots made in init_self; if init_self never ran they are still null and
// deleting them does nothing.
GraphPage::~GraphPage()
{
    delete m_hovspot;
    delete m_hovspot2;
}

// Only kept here; the stored result is read by update_data_static at the next show.
void GraphPage::set_fasnstat(const FasnStatPtr &fasnstat)
{
    m_fasnstat = fasnstat;
}

// A combo index with no chart type, such as -1 while the box is empty, falls back to the torque
// chart.
ChartType GraphPage::chart_type() const
{
    return CHART_TYPES.from_int(cbxChart->currentIndex()).value_or(ChartType::CHART_TYPE_TOR);
}

// ---- Build ----------------------------------------------------------------------------

void GraphPage::setup_ui()
{
    // Resets the tool and result state before the widgets exist; the plot rate comes from the
    // device's logging-rate index, e.g. index 3 (5 ms) gives choice 2, which is 5 ms, and index 0
    // (0.5 ms) gives choice 0, which is 1 ms.
    m_sr = 1;
    m_curr_tool_sn.reset();
    m_curr_tool_text.clear();
    m_curr_tool_st = ToolconnSt::TOOLCONN_ST_OFFLINE;
    m_tool_sns.clear();
    m_src_unit = m_tor_unit = device_unit();
    m_plot_sr =
        SEL_DATA_SR_VALS[size_t(sr_choice_of_index(store().device.value(S("datalog_frequency"))))];
    m_eff_rate = m_plot_sr;

    setupUi(this);
    set_open_icon(btnCsvDpoOpen, QStyle::SP_DirIcon);
    set_open_icon(btnImgDpoOpen, QStyle::SP_DirOpenIcon);
    // Taken before static mode clears the label, so the offline picture stays available.
    m_pix_offline = lbConnSt->pixmap();
    // Items start empty so their counts match the key lists; retranslate_self fills the texts.
    for (std::size_t i = 0; i < CHART_TYPES.size(); ++i)
        cbxChart->addItem(QString());
    for (size_t i = 0; i < TOR_UNITS.size(); ++i)
        cbxTorUnit->addItem(QString());
    for (size_t i = 0; i < SEL_DATA_SRS.size(); ++i)
        cbxSr->addItem(QString());
    if (m_static_mode) {
        lbConnSt->clear();
        cbxTool->hide();
    } else {
        lbSysSn->hide();
        lbToolName->hide();
        lbDateTime->hide();
        wxFooter->hide();
    }
    // Plain text, so tool names and status texts are never read as markup.
    lbStMsg->setTextFormat(Qt::PlainText);
    lbToolName->setTextFormat(Qt::PlainText);
}

void GraphPage::retranslate_self()
{
    const auto tr = [](const QString &k) { return fent(k); };
    btnSave->setText(fent(S("SAVE_IMG")));
    btnSave->setMinimumWidth(btnSave->sizeHint().width());
    lbChart->setText(fent(S("GRAPH_CHART")));
    lbTorUnit->setText(fent(S("GRAPH_TOR_UNIT")));
    lbSr->setText(fent(S("GRAPH_SR")));
    cbStepAng->setText(fent(S("GRAPH_STEP_ANG")));
    cbHilo->setText(fent(S("GRAPH_HILO")));
    lbJobId->setText(fent(S("JOB_ID")));
    lbSeqId->setText(fent(S("SEQ_ID")));
    lbStepId->setText(fent(S("STEP_NO")));
    btnClose->setText(fent(S("CLOSE")));
    // The placeholder is only set while no tool is chosen, so a retranslation does not hide the
    // current tool.
    if (!m_curr_tool_sn) set_placeholder(fent(S("TOOL_SEL_EMPTY")));
    fent_wx_items(tr, cbxChart, CHART_TYPES.labels());
    QStringList units, rates;
    for (const char *k : TOR_UNITS)
        units << S(k);
    for (const char *k : SEL_DATA_SRS)
        rates << S(k);
    fent_wx_items(tr, cbxTorUnit, units);
    fent_wx_items(tr, cbxSr, rates);
    // The tooltip formats are translated texts; before init_self has built the plot there is
    // nothing to refresh, and open tooltips are hidden so none keeps the old language.
    if (!m_fasnplot) return;
    setup_x_hovtip();
    setup_y_hovtips();
    hide_hovspots();
    m_fasnplot->retranslate();
}

void GraphPage::init_self()
{
    cbStepAng->setChecked(store().chart_use_step_angle);
    const int chart = store().chart_type;
    // A stored chart index outside the combo falls back to the first chart.
    cbxChart->setCurrentIndex(chart >= 0 && chart < cbxChart->count() ? chart : 0);
    cbxSr->setCurrentIndex(sr_choice_of(m_plot_sr));
    // The torque unit value is used directly as the combo index, so the combo lists units in
    // TOR_UNITS order.
    cbxTorUnit->setCurrentIndex(m_tor_unit);

    m_legend = new Legend(QPoint(82, 1), 1, -4, SampleKind::FadedHidden);
    FasnPlotOptions o;
    // Source and shown unit start equal, so no torque conversion happens until a result or the
    // user sets another unit.
    o.sr = m_plot_sr;
    o.src_unit = m_tor_unit;
    o.exh_unit = m_tor_unit;
    o.cw = 2;
    o.legend = m_legend;
    o.org_padding = 0.05;
    o.plot_margins = QMargins(4, 6, 5, 5);
    m_fasnplot = new FasnPlot(appwin(), o);
    m_fasnplot->setObjectName(S("fasnPlot"));
    m_fasnplot->set_step_angle_mode(cbStepAng->isChecked());

    // The second spot reuses these options with a white spot, a different tooltip fill and a lower
    // z, so the first spot's tooltip lies on top; its tooltip is drawn in the main view box while
    // the spot follows the right axis' view box.
    HoverSpotOptions h;
    h.spot_style = {S("o"), 11, get_pen(u"#f00", 3), QBrush(mk_color(u"#ff0"))};
    h.tooltip_style = {QBrush(mk_color(u"#333d")), get_pen(u"#000", 2), mk_color(u"#ddd")};
    h.tooltip_font = fontset()[12];
    // Only the starting step; update_fasn_curve sets it to the rate the points are actually drawn
    // at.
    h.xstep = m_plot_sr;
    h.proximity = 200;
    h.is_static = true;
    h.tooltip_z = 100;
    // The text is built at hover time from the page's current formats, so a chart or unit change
    // takes effect without rebuilding the spots.
    h.tooltip_formats = [this](QCPGraph *, int, double x, double y) {
        return hovspot_tooltip_formats(x, y);
    };
    m_hovspot = new HoverSpot(m_fasnplot->vb, nullptr, h);
    h.spot_style.brush = QBrush(mk_color(u"#fff"));
    h.tooltip_style.fill = QBrush(mk_color(u"#336d"));
    h.tooltip_z = 99;
    h.tooltip_vb = m_fasnplot->vb;
    h.tooltip_formats = [this](QCPGraph *, int, double x, double y) {
        return hovspot2_tooltip_formats(x, y);
    };
    m_hovspot2 = new HoverSpot(m_fasnplot->r_av->vb.get(), nullptr, h);

    // Auto-ranging takes both curves and horizontal lines into account, so limit lines stay in
    // view; the spots are hidden first because their positions go stale when the range changes.
    m_fasnplot->vb->auto_range_item_types = ItemKinds(ItemKind::Curve) | ItemKind::HLine;
    m_fasnplot->vb->before_auto_items_range = [this] { hide_hovspots(); };
    const auto [l_axis, r_axis] = CHART_TYPE_DATASETS[CHART_TYPES.index(chart_type())];
    m_fasnplot->set_yaxis(l_axis, r_axis);
    layPlot->addWidget(m_fasnplot);
    m_fasnplot->show();
    setup_x_hovtip();
    setup_y_hovtips();

    // The handlers are connected only after the starting indices are set above, so those sets do
    // not trigger a redraw.
    connect(cbxChart, &QComboBox::currentIndexChanged, this, &GraphPage::on_chart_changed);
    connect(cbxTorUnit, &QComboBox::currentIndexChanged, this, &GraphPage::on_tor_unit_changed);
    connect(cbxSr, &QComboBox::currentIndexChanged, this, &GraphPage::on_sr_changed);
    connect(cbStepAng, &QCheckBox::toggled, this, &GraphPage::on_step_angle_mode_changed);
    connect(cbHilo, &QCheckBox::toggled, this, &GraphPage::on_hilo_info_changed);
    connect(btnSave, &QPushButton::clicked, this, &GraphPage::on_save_image);
    connect(btnCsvDpoOpen, &QPushButton::clicked, this, &GraphPage::on_open_csv_dpo);
    connect(btnImgDpoOpen, &QPushButton::clicked, this, &GraphPage::on_open_img_dpo);
    if (m_static_mode) {
        connect(btnClose, &QPushButton::clicked, this, &GraphPage::on_close_clicked);
    } else {
        connect(cbxTool, &QComboBox::currentIndexChanged, this, &GraphPage::on_tool_select_changed);
        appwin()->add_debug_vars({{S("graph"), QVariant::fromValue<QObject *>(this)}});
    }
    // Saving stays off until update_fasn_curve draws a curve.
    btnSave->setEnabled(false);
    set_data_ready(false);
}

// ---- Show and hide ------------------------------------------------------------------

void GraphPage::update_data()
{
    if (m_static_mode)
        update_data_static();
    else
        update_data_live();
    // Marked ready after either path has filled the page; on_hidden clears the mark again.
    set_data_ready(true);
}

void GraphPage::connect_signals()
{
    // Only the live instance follows the window's tool and result signals.
    if (m_static_mode) return;
    AppWin *aw = appwin();
    connect_shown(aw, &AppWin::signal_tool_conn_changed, this, &GraphPage::on_tool_conn_changed);
    connect_shown(aw, &AppWin::signal_fasn_data_update, this, &GraphPage::on_fasn_data_update);
    connect_shown(aw, &AppWin::signal_seq_onset_update, this, &GraphPage::on_seq_onset_update);
}

void GraphPage::on_hidden()
{
    // The value buffers belong to the curve on screen: the next show
    // decodes again.
    if (m_fasnplot) {
        hide_hovspots();
        m_fasnplot->reset_curve();
        m_fasnplot->free_darray();
    }
    set_data_ready(false);
}

void GraphPage::update_data_static()
{
    // A local copy of the shared pointer keeps the stored result alive for the whole call.
    const FasnStatPtr st = m_fasnstat;
    if (!st) {
        m_curr_tool_sn.reset();
        m_curr_tool_text.clear();
        lbSysSn->clear();
        lbDateTime->clear();
        lbToolName->clear();
        init_fasn_info();
        return;
    }
    // The result is shown in its own stored unit; if that is not a torque unit, the device unit is
    // used. The index is set without signal so on_tor_unit_changed does not redraw stale data.
    const qint64 unit = st->tor_unit.toLongLong();
    m_src_unit = m_tor_unit = is_tor_unit(unit) ? int(unit) : device_unit();
    setup_y_hovtips();
    m_fasnplot->set_torque_unit(m_src_unit, m_tor_unit);
    set_wx_index_no_signal(cbxTorUnit, m_tor_unit);

    m_curr_tool_sn = st->tool_sn;
    m_curr_tool_text = st->tool_text;
    // Data rate and plot rate are set equal, so thin_curve keeps every point. A rate of 0 or less
    // becomes 1. A 0.5 ms curve shows the 1 ms choice, while m_plot_sr stays 0.5, so the x tooltip
    // uses "%.1f".
    m_sr = m_plot_sr = st->curve_sr > 0 ? st->curve_sr : 1;
    setup_x_hovtip();
    set_wx_index_no_signal(cbxSr, sr_choice_of(m_sr));

    m_seq_onset = st->seq_onset;
    m_fasn_data = st->fasn_data;
    m_curve_rawdata = st->done_curve_rawdata;

    // Without a result, the labels get an empty serial after "No." and an empty time.
    const Record d = m_fasn_data.value_or(Record());
    lbSysSn->setText(S("  No.") + d.value(S("system_sn")).toString());
    lbDateTime->setText(shown_time(d.value(S("db_ttag")).toString()));
    lbToolName->setText(m_curr_tool_text);
    // The info row takes the result first, then the sequence onset, and otherwise shows dashes.
    if (m_fasn_data)
        update_fasn_data();
    else if (m_seq_onset)
        reset_fasn_data();
    else
        reset_fasn_info();
    update_fasn_curve();
}

// ---- Info row -------------------------------------------------------------------------

void GraphPage::init_fasn_info()
{
    m_seq_onset.reset();
    m_fasn_data.reset();
    m_curve_rawdata.reset();
    reset_fasn_info();
    clear_curve();
}

void GraphPage::reset_fasn_info()
{
    for (QLabel *lb : {lbJobIdVal, lbSeqIdVal, lbStepIdVal})
        lb->setText(S("-"));
    // The initial status text appears only while a tool is chosen.
    lbStMsg->setText(m_curr_tool_sn ? get_stcode(ST_INIT) : QString());
}

void GraphPage::reset_fasn_data()
{
    const Record d = m_seq_onset.value_or(Record());
    lbJobIdVal->setText(d.value(S("job_id")).toString());
    lbSeqIdVal->setText(d.value(S("sequence_id")).toString());
    lbStepIdVal->setText(d.value(S("step_id")).toString());
    lbStMsg->setText(get_stcode(ST_READY));
}

void GraphPage::update_fasn_data()
{
    const Record d = m_fasn_data.value_or(Record());
    lbJobIdVal->setText(d.value(S("job_id")).toString());
    lbSeqIdVal->setText(d.value(S("sequence_id")).toString());
    lbStepIdVal->setText(d.value(S("step_id")).toString());
    // The result's fasten_status code is turned into its status text.
    lbStMsg->setText(get_stcode(d.value(S("fasten_status")).toLongLong()));
}

// ---- Drawing ----------------------------------------------------------------------------

void GraphPage::clear_curve()
{
    // Empty series are handed to the spots so they cannot show points of the old curve, and saving
    // is switched off.
    clear_hovspots();
    if (m_fasnplot) m_fasnplot->reset_curve();
    btnSave->setEnabled(false);
}

void GraphPage::update_fasn_curve()
{
    if (!m_fasnplot) return;
    // A missing chunk list and an empty one both clear the plot.
    if (!m_curve_rawdata || m_curve_rawdata->isEmpty()) {
        clear_curve();
        return;
    }
    btnSave->setEnabled(true);
    // Traced: data at 1 ms and plot at 5 ms keeps every 5th point at 5 ms. Data at 2 ms and plot
    // at 5 ms gives x = 2, so every 2nd point at 4 ms. Data at 5 ms and plot at 1 ms keeps every
    // point at 5 ms.
    const ThinnedCurve curve = thin_curve(*m_curve_rawdata, m_sr, m_plot_sr);
    m_eff_rate = curve.rate;
    hide_hovspots();
    m_fasnplot->reset_curve(m_eff_rate);
    if (cbHilo->isChecked()) update_holi_lines();
    for (const QByteArray &chunk : curve.chunks)
        m_fasnplot->update_curve(chunk, true);
    m_fasnplot->update_last_curve();
    add_ds_line();

    // The false call gives the left-axis data and the true call the right-axis data; with no right
    // axis the second spot gets an empty series, so it has nothing to show.
    const auto [x, y0] = m_fasnplot->get_xydata(false);
    m_hovspot->xstep = m_eff_rate;
    m_hovspot->set_static_data(x, y0);
    m_hovspot2->xstep = m_eff_rate;
    if (m_fasnplot->r_axis != D_NONE) {
        const auto [x1, y1] = m_fasnplot->get_xydata(true);
        m_hovspot2->set_static_data(x1, y1);
    } else {
        m_hovspot2->update_curve_data(XYSeries{});
    }
    // Ranged last, after the lines and all points are in, so the view covers both.
    m_fasnplot->auto_range();
}

void GraphPage::update_holi_lines()
{
    if (!m_fasn_data) return;
    // The lines follow the plot's current axes, step-angle mode and torque conversion, so they
    // must be added after set_yaxis and set_torque_unit.
    const CurveAxes axes{m_fasnplot->l_axis, m_fasnplot->r_axis, m_fasnplot->step_ang_mode,
                         m_fasnplot->tor_conv};
    for (const CurveLine &l : holi_lines(*m_fasn_data, axes))
        m_fasnplot->add_hline(l.key, l.value, limit_look(l.key), l.right);
}

void GraphPage::add_ds_line()
{
    if (!m_fasn_data) return;
    const CurveAxes axes{m_fasnplot->l_axis, m_fasnplot->r_axis, m_fasnplot->step_ang_mode,
                         m_fasnplot->tor_conv};
    // The downshift line is optional; a result without one adds nothing.
    if (const std::optional<CurveLine> l = ds_line(*m_fasn_data, axes))
        m_fasnplot->add_hline(l->key, l->value, ds_look(l->key), l->right);
}

void GraphPage::update_src_unit(int unit)
{
    // A unit outside the torque units is logged and ignored, so both the plot and m_src_unit keep
    // their previous unit.
    if (!is_tor_unit(unit)) {
        peekerr("graph page: torque unit", unit, "out of range");
        return;
    }
    m_src_unit = unit;
    if (m_fasnplot) m_fasnplot->set_torque_unit(m_src_unit, m_tor_unit);
}

// ---- Hover spots --------------------------------------------------------------------------

void GraphPage::setup_x_hovtip()
{
    // Only a plot rate under 1 ms, such as the 0.5 ms of a stored curve, gets one decimal; every
    // other rate gets a whole number.
    m_hovtip_x = fent(S("CURVE_TIP_TM"), {{S("vf"), m_plot_sr < 1 ? S("%.1f") : S("%d")}});
}

void GraphPage::setup_y_hovtips()
{
    // The torque format's decimals come from the shown unit: if TOR_UNIT_DPS gives 2, "%.%1f"
    // becomes "%.2f". Angle and speed use fixed texts, and any other axis kind gives an empty
    // format.
    const auto format = [this](int kind) -> QString {
        switch (kind) {
        case D_TOR:
            return fent(S("CURVE_TIP_TOR"),
                        {{S("vf"), S("%.%1f").arg(TOR_UNIT_DPS[size_t(m_tor_unit)])},
                         {S("unit"), fent(S(TOR_UNITS[size_t(m_tor_unit)]))}});
        case D_ANG:
            return fent(S("CURVE_TIP_ANG"));
        case D_RPM:
            return fent(S("CURVE_TIP_RPM"));
        default:
            return {};
        }
    };
    const auto [l_axis, r_axis] = CHART_TYPE_DATASETS[CHART_TYPES.index(chart_type())];
    m_hovtip_y0 = format(l_axis);
    // With no right axis the second format is empty, so the second spot's tooltip has no value
    // line.
    m_hovtip_y1 = format(r_axis);
}

QString GraphPage::hovspot_tooltip_formats(double x, double y) const
{
    // The time line and the value line are joined with a line break; each is filled at its first
    // number conversion.
    return fill_num_format(m_hovtip_x, x) + S("<br>") + fill_num_format(m_hovtip_y0, y);
}

QString GraphPage::hovspot2_tooltip_formats(double x, double y) const
{
    return fill_num_format(m_hovtip_x, x) + S("<br>") + fill_num_format(m_hovtip_y1, y);
}

void GraphPage::hide_hovspots()
{
    if (m_hovspot) m_hovspot->hide();
    if (m_hovspot2) m_hovspot2->hide();
}

void GraphPage::clear_hovspots()
{
    hide_hovspots();
    if (m_hovspot) m_hovspot->update_curve_data(XYSeries{});
    if (m_hovspot2) m_hovspot2->update_curve_data(XYSeries{});
}

// ---- Choices ----------------------------------------------------------------------------

void GraphPage::on_chart_changed(int idx)
{
    // An index with no chart type is ignored; otherwise the choice is stored, and the formats are
    // rebuilt before the axes change and the redraw.
    const std::optional<ChartType> chart = CHART_TYPES.from_int(idx);
    if (!chart) return;
    store().chart_type = idx;
    setup_y_hovtips();
    const auto [l_axis, r_axis] = CHART_TYPE_DATASETS[CHART_TYPES.index(*chart)];
    m_fasnplot->set_yaxis(l_axis, r_axis);
    update_fasn_curve();
}

void GraphPage::on_tor_unit_changed(int idx)
{
    // Charts without torque are not redrawn; only the converter and the tooltip format change.
    if (!is_tor_unit(idx)) return;
    m_tor_unit = idx;
    setup_y_hovtips();
    m_fasnplot->set_torque_unit(m_src_unit, m_tor_unit);
    const ChartType chart = chart_type();
    if (chart == ChartType::CHART_TYPE_TOR || chart == ChartType::CHART_TYPE_TOR_ANG ||
        chart == ChartType::CHART_TYPE_TOR_RPM)
        update_fasn_curve();
}

void GraphPage::on_sr_changed(int idx)
{
    // An out-of-range index is ignored; e.g. index 2 sets 5 ms and redraws the curve thinned to
    // that rate.
    if (idx < 0 || idx >= int(SEL_DATA_SR_VALS.size())) return;
    m_plot_sr = SEL_DATA_SR_VALS[size_t(idx)];
    setup_x_hovtip();
    update_fasn_curve();
}

void GraphPage::on_step_angle_mode_changed(bool enabled)
{
    store().chart_use_step_angle = enabled;
    m_fasnplot->set_step_angle_mode(enabled);
    const ChartType chart = chart_type();
    // Only charts that show angles depend on step-angle mode, so only they are redrawn.
    if (chart == ChartType::CHART_TYPE_ANG || chart == ChartType::CHART_TYPE_TOR_ANG)
        update_fasn_curve();
}

void GraphPage::on_hilo_info_changed(bool enabled)
{
    // Without a result nothing changes now; the box's state is still read at the next redraw.
    // Unchecking removes the lines by their keys, then the view is re-ranged.
    if (!m_fasn_data) return;
    if (enabled)
        update_holi_lines();
    else
        m_fasnplot->pltr->remove_viewitems(LIMIT_KEYS);
    m_fasnplot->auto_range();
}

// ---- Image file and folders ----------------------------------------------------------------

void GraphPage::on_save_image()
{
    if (!m_curr_tool_sn || !m_fasn_data) return;
    // The rate in the name comes from the combo, with -1 clamped to the first choice, so a 0.5 ms
    // plot shown under the first choice is named with 1.
    const int sr = SEL_DATA_SR_VALS[size_t(std::max(0, cbxSr->currentIndex()))];
    // The tag names what the picture shows: this page's own Step Angle box.
    const auto &tags = cbStepAng->isChecked() ? CHART_TYPE_TAGS_SA : CHART_TYPE_TAGS;
    const QString tag = tags[CHART_TYPES.index(chart_type())];
    QString tool, tmtag;
    // Static: the tool text and the stored time with spaces and colons removed, so "YYYYMMDD
    // HH:MM:SS" becomes "YYYYMMDDHHMMSS". Live: the result's tool name and file time as they are.
    if (m_static_mode) {
        tool = m_curr_tool_text;
        tmtag = m_fasn_data->value(S("db_ttag")).toString();
        tmtag.remove(QLatin1Char(' ')).remove(QLatin1Char(':'));
    } else {
        tool = m_fasn_data->value(S("tool_name")).toString();
        tmtag = m_fasn_data->value(S("file_ttag")).toString();
    }
    const QString fname = curve_image_name(*m_curr_tool_sn, tmtag, tag, sr);
    // The page's image folder first, else the environment's curve-image folder when an environment
    // exists, else an empty root.
    const QString root = !img_dir.isEmpty() ? img_dir : has_env() ? env().DPO_CURVIMGS : QString();
    bool ok = false;
    QString folder;
    try {
        // Folder errors are thrown as SafeFsError, logged, and leave ok false, so the error box
        // appears; m_last_image changes only after a successful write.
        const SafeDir dir = SafeDir::open(root, safe_path_component(tool), true);
        folder = dir.path();
        const QString path = dir.file_path(fname);
        ok = m_fasnplot->pltr->export_image(path);
        if (ok) m_last_image = path;
    } catch (const SafeFsError &e) {
        peekerr("image folder of", tool, "failed:", e.message());
    }
    if (!ok) {
        peekerr("image", fname, "not written");
        appwin()->open_errbox(fent(S("IMG_SAVE_FAIL")), fent(S("ERROR")), 0);
        return;
    }
    // The folder and file names are HTML-escaped before they are put into the message.
    const QString p = QDir::toNativeSeparators(folder) + QDir::separator();
    appwin()->open_infobox(
        fent(S("IMG_SAVE_DONE"), {{S("p"), p.toHtmlEscaped()}, {S("f"), fname.toHtmlEscaped()}}),
        {}, 0, {}, MsgBoxOpts::centred());
}

QString GraphPage::tool_folder_name() const
{
    if (m_static_mode) return m_curr_tool_text;
    // In the live instance a text "Name (x)" gives "Name"; a text without " (" is used whole.
    const qsizetype cut = m_curr_tool_text.indexOf(S(" ("));
    return cut >= 0 ? m_curr_tool_text.left(cut) : m_curr_tool_text;
}

void GraphPage::open_dpo(const QString &root)
{
    // With no tool chosen, the folder name passed on is empty.
    open_tool_folder(root, m_curr_tool_sn ? tool_folder_name() : QString());
}

void GraphPage::on_open_csv_dpo()
{
    open_dpo(store().curve_folder());
}

void GraphPage::on_open_img_dpo()
{
    open_dpo(!img_dir.isEmpty() ? img_dir : has_env() ? env().DPO_CURVIMGS : QString());
}

void GraphPage::on_close_clicked()
{
    // Returns the shown result, or an empty record when there is none, to the history list.
    appwin()->goto_page(S("histlist"), QVariant::fromValue(m_fasn_data.value_or(Record())));
}
