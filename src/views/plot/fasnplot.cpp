/*
 * Decodes a tool's fastening curve, sent as fixed-size little-endian points, into the shared
 * buffers g_ary0 and g_ary1 against a time array built from the sample interval, and draws it as
 * one graph per step, or two when a right axis is shown. reset_curve drops the old curve and binds
 * the buffers to the axis kinds; update_curve then decodes chunks, begin_step opens new graphs
 * when the step byte changes, and draw_span appends only the points a graph lacks.
 * update_last_curve closes the rundown and scales the right axis to the left one. m_dcnt, the next
 * buffer index, and m_cur_stepidx, where the current step began, tie these together.
 */
#include "views/plot/fasnplot.h"

#include "core/debug.h"
#include "core/env.h"
#include "core/lang.h"
#include "qtx/fontset.h"
#include "tooldata/tool_mdata.h"
#include "views/plot/fasndefs.h"
#include "views/plot/infline.h"
#include "views/plot/legend.h"
#include "views/plot/plotcurve.h"
#include "views/plot/ploterror.h"
#include "views/plot/plotwidget.h"
#include "views/plot/textitem.h"

#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Time-axis entries at most: the length at 0.5 ms, the shortest interval a
// tool sends; a smaller interval would only make entries no point reaches.
constexpr int MAX_TM_ENTRIES = 2 * MSECS_FOR_BUF_SIZE;
// The room a live view leaves ahead of the curve, as a share of its span.
constexpr double LIVE_GROW_AHEAD = 0.25;

} // namespace

// An interval of 0 is taken as 0.5 ms.
FasnPlot::FasnPlot(QWidget *appwin, const FasnPlotOptions &o)
    : QWidget(appwin), l_axis(o.l_axis), r_axis(o.r_axis), m_sr(o.sr == 0 ? 0.5 : o.sr), m_cw(o.cw),
      m_fg(o.fg), m_bg(o.bg)
{
    auto *lay = new QVBoxLayout(this);
    lay->setObjectName(QStringLiteral("layFasnPlot"));
    lay->setSpacing(0);
    lay->setContentsMargins(0, 0, 0, 0);
    apply_colors();

    m_plot = new PlotWidget(this);
    vb = m_plot->vb();
    ViewLimits limits;
    limits.x_min = -160000;
    limits.x_max = 160000;
    limits.min_x_span = 1;
    limits.max_x_span = 240000;
    limits.min_y_span = 0.001;
    limits.max_y_span = 64000;
    vb->set_limits(limits);
    // Only given padding overrides the view box's default.
    if (o.org_padding) vb->set_default_padding(*o.org_padding);
    pltr = std::make_unique<Plotter>(m_plot, o.legend);

    // QCustomPlot's axes have two tick levels (major and sub ticks), keep
    // their automatic spacing and never scale labels by an SI prefix.
    m_plot->plotLayout()->setMargins(o.plot_margins);

    // The right axis starts with a fixed factor of 10000; update_last_curve later sets range_trans
    // from the ratio of the curve maxima.
    r_av = pltr->syncav()->add_axis(QStringLiteral("right"), 0, [](double y) { return y * 10000; });
    ViewLimits right_limits;
    right_limits.y_min = -1e9;
    right_limits.y_max = 1e9;
    r_av->vb->set_limits(right_limits);
    // Hidden until set_yaxis names a right axis kind.
    r_av->axis->setVisible(false);
    lay->addWidget(m_plot);

    // Builds tor_conv and the y bounds before any point can be decoded, then sets the axis texts.
    set_torque_unit(o.src_unit, o.exh_unit);
    retranslate();
}

FasnPlot::~FasnPlot() = default;

void FasnPlot::apply_colors() const
{
    if (m_fg) set_default_foreground(*m_fg);
    if (m_bg) set_default_background(*m_bg);
}

void FasnPlot::showEvent(QShowEvent *event)
{
    // Colours are applied again on each show, not only at construction.
    apply_colors();
    QWidget::showEvent(event);
}

// ---- Curve life -------------------------------------------------------------

void FasnPlot::reset_curve(std::optional<double> sr, std::optional<QByteArrayView> data)
{
    // Grow-ahead stays off until a live chunk turns it on again.
    vb->set_grow_ahead(0);
    // A live curve starts in the frame the curve before it was drawn in: a
    // tool repeating its job draws much the same rundown, which then grows
    // across a still frame, and the whole plot is drawn again only when the
    // curve leaves it (or at the rundown's end).
    if (m_cur_curve && m_cur_curve->dataCount() > 1) vb->keep_frame();
    pltr->remove_curves();
    pltr->remove_markers();
    pltr->remove_viewitems();
    m_cur_curve = nullptr;
    m_cur_curve2 = nullptr;
    m_cur_step = 0;
    m_cur_stepidx = 0;
    m_update_cnt = 0;
    // Index 0 stays the zero origin, so decoding starts at 1.
    m_dcnt = 1;
    m_overflow_logged = false;
    // Without a positive interval nothing is rebound: the old buffers, time array and capacity
    // stay as they were.
    if (!sr || !(*sr > 0)) return;

    // A new interval invalidates every time entry, so the array is rebuilt below.
    if (*sr != m_sr) {
        m_sr = *sr;
        m_tm_ary.clear();
    }
    if (m_tm_ary.empty()) {
        // Entries are k * sr ms, floor(N / sr) of them for N = MSECS_FOR_BUF_SIZE, capped at 2N:
        // sr 0.5 gives 2N entries 0, 0.5, 1, …, sr 2 gives N/2 entries 0, 2, 4, ….
        const int n = int(std::min(std::floor(MSECS_FOR_BUF_SIZE / m_sr), double(MAX_TM_ENTRIES)));
        m_tm_ary.resize(size_t(n));
        for (int k = 0; k < n; ++k)
            m_tm_ary[size_t(k)] = float(k * m_sr);
    }
    // The capacity is the smaller of the value buffers and the time array: N at sr 0.5, N/2 at sr
    // 2.
    m_cap = std::min(MSECS_FOR_BUF_SIZE, int(m_tm_ary.size()));
    bind();
    // Initial data is decoded as a live chunk, so it is drawn too.
    if (data) update_curve(*data, false);
}

void FasnPlot::bind()
{
    const auto known = [](int kind) { return kind == D_TOR || kind == D_ANG || kind == D_RPM; };
    // An unknown left kind, or an unknown right kind other than D_NONE, throws PlotError before
    // any pointer changes.
    if (!known(l_axis)) throw PlotError(QStringLiteral("incorrect l_axis(%1)").arg(l_axis));
    if (r_axis != D_NONE && !known(r_axis))
        throw PlotError(QStringLiteral("incorrect r_axis(%1)").arg(r_axis));
    m_tor_ary = m_ang_ary = m_rpm_ary = nullptr;
    // Returns the member pointer itself so the assignments below bind it; kinds on neither axis
    // stay null and store_point skips them.
    const auto slot = [this](int kind) -> float *& {
        return kind == D_TOR ? m_tor_ary : kind == D_ANG ? m_ang_ary : m_rpm_ary;
    };
    slot(l_axis) = g_ary0.data();
    if (r_axis != D_NONE) slot(r_axis) = g_ary1.data();
    m_dflag = l_axis | r_axis;
    m_r_bound = r_axis;
    m_l_dtext = d_text(l_axis);
    m_r_dtext = d_text(r_axis);
}

void FasnPlot::free_darray()
{
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<float>().swap(m_tm_ary);
    m_tor_ary = m_ang_ary = m_rpm_ary = nullptr;
    m_cap = 0;
}

void FasnPlot::clear_curve()
{
    pltr->remove_curves();
}

// ---- Decoding ---------------------------------------------------------------

void FasnPlot::update_curve(QByteArrayView chunk, bool silent)
{
    if (!bound()) {
        peekwarn("curve chunk dropped: the curve widget has no buffers bound");
        return;
    }
    const bool show = has_env() && env().ENVS.SHOW_CURVE_DATA;
    const auto *bytes = reinterpret_cast<const uchar *>(chunk.data());
    // Integer division drops a trailing partial point.
    const qsizetype points = chunk.size() / BLK_FASN_CURVE_SIZE;
    for (qsizetype i = 0; i < points; ++i) {
        const uchar *p = bytes + i * BLK_FASN_CURVE_SIZE;
        const int step = p[0];
        // A step byte 0 ends the chunk's data; later bytes are ignored.
        if (step == 0) break;
        // Points past the capacity are dropped, with a warning once per curve; reset_curve clears
        // the flag.
        if (m_dcnt >= m_cap) {
            if (!m_overflow_logged)
                peekwarn("curve longer than", m_cap, "points: the rest is dropped");
            m_overflow_logged = true;
            break;
        }
        if (step != m_cur_step) begin_step(step);
        store_point(p, show);
        ++m_dcnt;
    }
    // A silent chunk only fills the buffers, without drawing or touching the grow-ahead.
    if (silent) return;
    // A live rundown: the view grows ahead of the curve instead of fitting
    // it at every redraw, until the rundown's end fits it exactly.
    vb->set_grow_ahead(LIVE_GROW_AHEAD);
    if (m_cur_curve) {
        // Drawing is spread over chunks: the left graph catches up on updates 1, 4, 7, …, the
        // right on 2, 5, 8, …, and updates 0, 3, 6, … draw nothing, though begin_step still
        // flushes a finished step.
        if (m_update_cnt % 3 == 1) draw_span(m_cur_curve, g_ary0.data());
        if (m_cur_curve2 && m_update_cnt % 3 == 2) draw_span(m_cur_curve2, g_ary1.data());
    }
    ++m_update_cnt;
}

void FasnPlot::draw_live()
{
    // As a live decode would: the view grows ahead of the curve.
    vb->set_grow_ahead(LIVE_GROW_AHEAD);
    // Only graphs that lack points are redrawn.
    if (m_cur_curve && span_behind(m_cur_curve)) draw_span(m_cur_curve, g_ary0.data());
    if (m_cur_curve2 && span_behind(m_cur_curve2)) draw_span(m_cur_curve2, g_ary1.data());
}

bool FasnPlot::span_behind(const QCPGraph *curve) const
{
    // A graph should hold every point from its step's start: with m_cur_stepidx 40 and m_dcnt 100
    // that is 60.
    return curve->dataCount() != m_dcnt - m_cur_stepidx;
}

void FasnPlot::begin_step(int step)
{
    if (m_cur_curve) {
        // The finished step's graphs get their last points before new graphs take over.
        draw_span(m_cur_curve, g_ary0.data());
        if (m_cur_curve2) draw_span(m_cur_curve2, g_ary1.data());
    }
    m_cur_step = step;
    // The new step's curve begins at the previous step's last point, so
    // consecutive steps join.
    m_cur_stepidx = m_dcnt - 1;
    // Names carry the start index, so each step's graphs get distinct names such as L50 and R50.
    const QString n = QString::number(m_dcnt);
    const QPen left = get_pen(mk_color(QString::fromLatin1(step_style(step, false))), m_cw);
    if (m_r_bound != D_NONE) {
        m_cur_curve = pltr->add_curve(QLatin1Char('L') + n, left, std::nullopt, {},
                                      QStringLiteral("step-%1 (%2)").arg(step).arg(m_l_dtext));
        const QPen right = get_pen(mk_color(QString::fromLatin1(step_style(step, true))), m_cw);
        m_cur_curve2 =
            pltr->add_curve(QLatin1Char('R') + n, right, std::nullopt, QStringLiteral("right"),
                            QStringLiteral("step-%1 (%2)").arg(step).arg(m_r_dtext));
    } else {
        m_cur_curve = pltr->add_curve(QLatin1Char('L') + n, left, std::nullopt, {},
                                      QStringLiteral("step-%1").arg(step));
        m_cur_curve2 = nullptr;
    }
}

void FasnPlot::store_point(const uchar *p, bool show)
{
    // Point layout: byte 0 the step, bytes 1–2 the value printed as dsn, 3–6 torque, 7–10 angle,
    // 11–12 rpm, 13–14 step angle.
    const quint32 torque = qFromLittleEndian<quint32>(p + 3);
    const qint32 angle = qFromLittleEndian<qint32>(p + 7);
    const quint16 rpm = qFromLittleEndian<quint16>(p + 11);
    const qint16 step_angle = qFromLittleEndian<qint16>(p + 13);
    const size_t at = size_t(m_dcnt);
    // Each value goes only to a bound buffer; torque passes through tor_conv into the display
    // unit.
    if (m_tor_ary) m_tor_ary[at] = float(tor_conv(double(torque)));
    if (m_ang_ary) m_ang_ary[at] = float(step_ang_mode ? step_angle : angle);
    if (m_rpm_ary) m_rpm_ary[at] = float(rpm);
    if (show)
        console_print(QStringLiteral("step=%1 dsn=%2 tor=%3 ang=%4 san=%5 rpm=%6")
                          .arg(p[0])
                          .arg(qFromLittleEndian<quint16>(p + 1))
                          .arg(torque)
                          .arg(angle)
                          .arg(step_angle)
                          .arg(rpm));
}

void FasnPlot::draw_span(QCPGraph *graph, const float *values)
{
    auto *curve = qobject_cast<PlotCurve *>(graph);
    if (!curve || !bound()) return;
    // The curve holds the points from cur_stepidx on; the buffers only grow
    // until the next reset, so what it holds stays valid and only the new
    // points are added.
    const int from = m_cur_stepidx;
    const int to = m_dcnt;
    const QSharedPointer<QCPGraphDataContainer> data = curve->data();
    int have = data->size();
    // The graph is emptied when it holds more than its span or its first key is not the span's
    // start time, so points that no longer match are never kept.
    if (have > to - from ||
        (have > 0 && data->constBegin()->key != double(m_tm_ary[size_t(from)]))) {
        curve->clear_points();
        have = 0;
    }
    // E.g. from 49, to 100 and 30 points held: 21 points are appended from index 79.
    const size_t start = size_t(from + have);
    const size_t count = size_t(to - from - have);
    curve->append_points(std::span<const float>(m_tm_ary.data() + start, count),
                         std::span<const float>(values + start, count));
    // Only the new points are drawn while nothing else changes.
    if (count == 0 || !m_plot->draw_appended(curve, have > 0 ? have : 1)) pltr->request_replot();
}

void FasnPlot::update_last_curve()
{
    // The finished curve is fitted exactly, with no room ahead.
    vb->set_grow_ahead(0);
    if (m_cur_curve) {
        draw_span(m_cur_curve, g_ary0.data());
        if (m_cur_curve2) draw_span(m_cur_curve2, g_ary1.data());
    }
    if (r_axis == D_NONE) return;
    const auto end0 = g_ary0.begin() + m_dcnt;
    const auto end1 = g_ary1.begin() + m_dcnt;
    // Both scans start at the zero origin, so each maximum is at least 0; the floor of 0.0001
    // keeps the division finite. E.g. a left peak of 50 and a right peak of 2000 give factor 40.
    const double max_l = std::max(double(*std::max_element(g_ary0.begin(), end0)), 0.0001);
    const double max_r = std::max(double(*std::max_element(g_ary1.begin(), end1)), 0.0001);
    const double factor = max_r / max_l;
    r_av->range_trans = [factor](double y) { return y * factor; };
    pltr->syncav()->sync_now();
    pltr->request_replot();
}

std::pair<std::span<const float>, std::span<const float>> FasnPlot::get_xydata(bool right) const
{
    if (!bound()) return {};
    // n is capped by the time array's length.
    const size_t n = std::min(size_t(m_dcnt), m_tm_ary.size());
    const float *values = right ? g_ary1.data() : g_ary0.data();
    return {std::span<const float>(m_tm_ary.data(), n), std::span<const float>(values, n)};
}

// ---- Axes -------------------------------------------------------------------

void FasnPlot::set_torque_unit(int src_unit, std::optional<int> exh_unit)
{
    // Without a display unit the source unit is shown.
    const int exh = exh_unit.value_or(src_unit);
    auto conv = get_tor_conv(src_unit, exh, 10000, RoundFn{});
    m_src_unit = src_unit;
    m_exh_unit = exh;
    // Only points decoded from now on use the new conversion; stored values stay as they are.
    tor_conv = std::move(conv);
    update_ybounds();
    // The label goes to whichever axis shows torque, if any.
    if (l_axis == D_TOR)
        pltr->set_aixs_label(QStringLiteral("left"), axis_label(D_TOR));
    else if (r_axis == D_TOR)
        pltr->set_aixs_label(QStringLiteral("right"), axis_label(D_TOR));
}

void FasnPlot::set_yaxis(int l, int r)
{
    l_axis = l;
    r_axis = r;
    r_av->axis->setVisible(r != D_NONE);
    update_ybounds();
    retranslate(true);
}

void FasnPlot::set_step_angle_mode(bool on)
{
    // Affects only points decoded afterwards and the angle axis label.
    step_ang_mode = on;
    retranslate(true);
}

void FasnPlot::update_ybounds()
{
    double bound = 0;
    switch (l_axis) {
    case D_TOR:
        // Only the left axis kind sets the y bounds.
        bound = TOR_Y_MAXMIN[size_t(m_exh_unit)];
        break;
    case D_ANG:
        bound = ANG_Y_MAXMIN;
        break;
    case D_RPM:
        bound = RPM_Y_MAXMIN;
        break;
    default:
        // An unknown left kind leaves the limits untouched.
        return;
    }
    // The x limits are kept; only y changes.
    ViewLimits limits = vb->limits();
    limits.y_min = -bound;
    limits.y_max = bound;
    vb->set_limits(limits);
}

void FasnPlot::auto_range()
{
    vb->auto_items_range();
}

QString FasnPlot::axis_label(int kind) const
{
    switch (kind) {
    case D_TOR:
        return QStringLiteral("%1 (%2)").arg(
            fent(QStringLiteral("TORQUE")),
            fent(QString::fromLatin1(TOR_UNITS[size_t(m_exh_unit)])));
    case D_ANG:
        return fent(step_ang_mode ? QStringLiteral("STEP_ANG_U") : QStringLiteral("ANGLE_U"));
    case D_RPM:
        return fent(QStringLiteral("SP_RPM"));
    default:
        return {};
    }
}

void FasnPlot::retranslate(bool only_yaxis)
{
    if (!only_yaxis)
        pltr->set_aixs_label(QStringLiteral("bottom"), fent(QStringLiteral("TIME_MS")));
    pltr->set_aixs_label(QStringLiteral("left"), axis_label(l_axis));
    pltr->set_aixs_label(QStringLiteral("right"),
                         r_axis == D_NONE ? QString() : axis_label(r_axis));
    // A y-axis-only refresh skips marker and line captions and the replot.
    if (only_yaxis) return;
    const int lang_id = lang().id();
    // Marker captions take their text and their language's anchor again.
    for (const auto &[name, marker] : pltr->markers()) {
        if (!marker.affix) continue;
        marker.affix->set_text(fent(name));
        marker.affix->set_anchor(marker_anchor(name, lang_id));
    }
    for (const auto &[name, vi] : pltr->viewitems())
        if (auto *line = qobject_cast<InfLine *>(vi.item.data()); line && line->label())
            line->label()->set_text(fent(name));
    pltr->request_replot();
}

// ---- Lines and marks --------------------------------------------------------

InfLine *FasnPlot::add_hline(const QString &key, double value, const HLineOptions &options,
                             bool right, const QString &item_name)
{
    // Lines on the right axis go into the "right" view box, the rest under an empty name.
    const QString vbname = right ? QStringLiteral("right") : QString();
    auto *line = new InfLine(m_plot, value);
    line->setPen(get_pen(options.line, 1));
    if (!item_name.isEmpty()) line->setObjectName(item_name);
    m_plot->set_z(line, options.z);
    pltr->add_viewitem(key, line, vbname);

    auto *label = new TextItem(m_plot, fent(key));
    pltr->get_viewbox(vbname)->adopt(label);
    label->set_color(mk_color(u"#fff"));
    label->set_fill(options.fill);
    label->set_anchor(QPointF(0.5, 0.5));
    label->set_font(fontset()[10]);
    label->set_line_drag(true);
    // The caption sits at options.pos along x and at the line's value on y.
    label->position->setCoords(options.pos, value);
    m_plot->set_z(label, options.z);
    // The line keeps its label, which retranslate later renames.
    line->set_label(label);
    return line;
}

void FasnPlot::add_laststep_ymark(const QString &key, double value, bool right)
{
    if (!bound()) return;
    const float *values = right ? g_ary1.data() : g_ary0.data();
    int found = -1;
    // Only the current step is searched, for its first point reaching the value; without one no
    // marker is added.
    for (int i = m_cur_stepidx; i < m_dcnt; ++i) {
        if (values[i] >= value) {
            found = i;
            break;
        }
    }
    if (found < 0) return;
    auto *caption = new TextItem(m_plot, fent(key));
    caption->set_color(mk_color(u"#fff"));
    caption->set_fill(mk_color(u"#83ad"));
    caption->set_font(fontset()[11]);
    caption->set_anchor(marker_anchor(key, lang().id()));

    MarkerSpec spec;
    spec.text = QStringLiteral("\u2192");
    spec.color = mk_color(u"#83ad");
    spec.anchor = QPointF(1.11, 0.52);
    spec.font = fontset()[19];
    spec.symbol = QStringLiteral("o");
    spec.size = 9;
    spec.pen = get_pen(u"#00f", 2);
    spec.brush = mk_color(u"#fff");
    spec.affix = caption;
    spec.viewbox = right ? QStringLiteral("right") : QString();
    // The marker sits on the found point's time and value.
    pltr->add_marker(key, m_tm_ary[size_t(found)], values[found], spec);
}
