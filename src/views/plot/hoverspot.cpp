/*
 * Moves a marker and an HTML tooltip to the series point nearest the mouse in a view box. build
 * creates both items, hands them to their view boxes and connects the plot's mouseMove signal to
 * on_mouse_moved. The update and set_static_data calls copy series into xdata/ydata through store,
 * which may also renew proximity_threshold. On each move, rows() collects the series to search,
 * the search picks one point, and show_at places and fills the tooltip, or hide clears both. The
 * destructor removes the two items from their plot.
 */
#include "views/plot/hoverspot.h"

#include "views/plot/plotstyle.h"
#include "views/plot/plotwidget.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"
#include "views/plot/viewbox.h"

#include <cmath>
#include <limits>

// One series as searched: owner rows or a curve's own data.
struct HoverSpot::Row
{
    QCPGraph *curve = nullptr;
    const QVector<double> *xs = nullptr;
    const QVector<double> *ys = nullptr;
    QSharedPointer<QCPGraphDataContainer> graph;

    // Only one source is read: the graph's container when set, else the xs/ys pair, whose size is
    // the shorter of the two so an unequal pair is never read past its end.
    int size() const { return graph ? graph->size() : int(std::min(xs->size(), ys->size())); }
    double x(int i) const { return graph ? graph->at(i)->key : (*xs)[i]; }
    double y(int i) const { return graph ? graph->at(i)->value : (*ys)[i]; }
};

HoverSpot::HoverSpot(ViewBox *vb, QCPGraph *curve, const Options &options) : vb(vb), curve(curve)
{
    build(options);
}

HoverSpot::HoverSpot(ViewBox *vb, const QList<QCPGraph *> &curves, const Options &options)
    : vb(vb), several(true)
{
    for (QCPGraph *c : curves)
        this->curves.append(c);
    build(options);
}

void HoverSpot::build(const Options &o)
{
    tooltip_vb = o.tooltip_vb ? o.tooltip_vb : vb;
    tooltip_formats = o.tooltip_formats;
    xstep = o.xstep;
    proximity = o.proximity;
    // The threshold starts as proximity; store replaces it only with recompute and without xstep,
    // so with xstep it stays a pixel distance.
    proximity_threshold = o.proximity;
    is_static = o.is_static;

    QCustomPlot *plot = vb->plot();
    auto *made_spot = new SpotItem(plot);
    vb->adopt(made_spot);
    made_spot->set_style(mk_symbol(o.spot_style.symbol.value_or(QStringLiteral("o")),
                                   o.spot_style.size.value_or(13),
                                   o.spot_style.pen.value_or(get_pen(u"#ff0", 3)),
                                   o.spot_style.brush.value_or(mk_color(u"#f00"))));
    spot = made_spot;

    auto *made_tip = new TextItem(plot);
    tooltip_vb->adopt(made_tip);
    made_tip->set_fill(o.tooltip_style.fill.value_or(mk_color(u"#444d")));
    made_tip->set_border(o.tooltip_style.border.value_or(get_pen(u"w")));
    made_tip->set_color(o.tooltip_style.color.value_or(QColor(0xdd, 0xdd, 0xdd)));
    if (o.tooltip_font) made_tip->set_font(*o.tooltip_font);
    made_tip->setVisible(false);
    tooltip = made_tip;

    // Z values are set only when the plot is a PlotWidget; otherwise both items keep the plot's
    // default order.
    if (auto *pw = qobject_cast<PlotWidget *>(plot)) {
        pw->set_z(made_tip, o.tooltip_z);
        pw->set_z(made_spot, o.spot_z.value_or(o.tooltip_z));
    }
    connect(plot, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent *event) { on_mouse_moved(event->position()); });
}

HoverSpot::~HoverSpot()
{
    // The QPointers are null when an item was already deleted elsewhere, so only items that still
    // exist are removed.
    if (spot) spot->parentPlot()->removeItem(spot);
    if (tooltip) tooltip->parentPlot()->removeItem(tooltip);
}

void HoverSpot::hide()
{
    // This is computed before clearing so that a replot is queued only when something was visible,
    // not on every move far from the curves.
    const bool shown = (spot && spot->has_point()) || (tooltip && tooltip->visible());
    if (spot) spot->clear();
    if (tooltip) tooltip->setVisible(false);
    if (shown) vb->plot()->replot(QCustomPlot::rpQueuedReplot);
}

namespace {

XYSeries series_of(const QCPGraph *g)
{
    XYSeries s;
    const auto data = g->data();
    s.x.reserve(data->size());
    s.y.reserve(data->size());
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
        s.x.append(it->key);
        s.y.append(it->value);
    }
    return s;
}

} // namespace

void HoverSpot::update_curve_data(const std::optional<XYSeries> &given, bool recompute)
{
    XYSeries s;
    if (given)
        s = *given;
    else if (curve)
        s = series_of(curve);
    // An empty x row stores no series at all, so rows() finds nothing in static mode and the next
    // move hides the spot.
    store(s.x.isEmpty() ? QList<XYSeries>{} : QList<XYSeries>{s}, recompute);
}

void HoverSpot::update_curves_data(const std::optional<QList<XYSeries>> &given, bool recompute)
{
    QList<XYSeries> rows;
    if (given) {
        rows = *given;
    } else {
        for (const auto &c : curves) {
            if (!c || c->data()->isEmpty()) continue;
            rows.append(series_of(c));
        }
    }
    store(rows, recompute);
}

// Floats are widened to doubles up to the shorter span's length.
void HoverSpot::set_static_data(std::span<const float> x, std::span<const float> y, bool recompute)
{
    XYSeries s;
    const size_t n = std::min(x.size(), y.size());
    s.x.reserve(qsizetype(n));
    s.y.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        s.x.append(double(x[i]));
        s.y.append(double(y[i]));
    }
    update_curve_data(s, recompute);
}

// Each row is trimmed to the shorter of its x and y so that rows() and the search can index both
// alike.
void HoverSpot::store(QList<XYSeries> rows, bool recompute)
{
    xdata.clear();
    ydata.clear();
    for (XYSeries &r : rows) {
        const qsizetype n = std::min(r.x.size(), r.y.size());
        r.x.resize(n);
        r.y.resize(n);
        xdata.append(std::move(r.x));
        ydata.append(std::move(r.y));
    }
    if (!recompute || xstep) return;
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
    double ymin = xmin, ymax = -xmin;
    for (qsizetype r = 0; r < xdata.size(); ++r) {
        for (qsizetype i = 0; i < xdata[r].size(); ++i) {
            xmin = std::min(xmin, xdata[r][i]);
            xmax = std::max(xmax, xdata[r][i]);
            ymin = std::min(ymin, ydata[r][i]);
            ymax = std::max(ymax, ydata[r][i]);
        }
    }
    // With no points xmin stays above xmax, the span is 0 and the threshold falls to its floor of
    // 0.1. Example: x from 0 to 100, y from -5 to 15, proximity 0.05 gives span 100 and threshold
    // 5, compared on each move with the squared distance.
    const double span = xmin <= xmax ? std::max(xmax - xmin, ymax - ymin) : 0;
    proximity_threshold = std::max(span * proximity, 0.1);
}

QList<HoverSpot::Row> HoverSpot::rows() const
{
    QList<Row> out;
    if (is_static) {
        // In single-series mode only the first stored row is searched, tied to `curve`; in several
        // mode row r is tied to curves[r], or to null past the list's end.
        const qsizetype n = several ? xdata.size() : std::min<qsizetype>(xdata.size(), 1);
        for (qsizetype r = 0; r < n && r < ydata.size(); ++r) {
            Row row;
            row.curve = several ? (r < curves.size() ? curves[r].data() : nullptr) : curve.data();
            row.xs = &xdata[r];
            row.ys = &ydata[r];
            if (row.size() > 0) out.append(row);
        }
    } else if (!several) {
        if (curve && !curve->data()->isEmpty())
            out.append(Row{curve, nullptr, nullptr, curve->data()});
    } else {
        for (const auto &c : curves)
            if (c && !c->data()->isEmpty()) out.append(Row{c, nullptr, nullptr, c->data()});
    }
    return out;
}

void HoverSpot::on_mouse_moved(QPointF scene_pos)
{
    const QList<Row> series = rows();
    if (series.isEmpty()) {
        hide();
        return;
    }
    // The search works in view units, so the mouse's pixel position is mapped first.
    const QPointF mouse = vb->map_scene_to_view(scene_pos);
    qsizetype found_row = 0;
    int found = 0;
    if (!xstep) {
        // The nearest point by squared distance in view units, the first on ties.
        double best = std::numeric_limits<double>::infinity();
        for (qsizetype r = 0; r < series.size(); ++r) {
            const Row &row = series[r];
            for (int i = 0; i < row.size(); ++i) {
                const double dx = row.x(i) - mouse.x();
                const double dy = row.y(i) - mouse.y();
                const double d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    found_row = r;
                    found = i;
                }
            }
        }
        if (best > proximity_threshold) {
            hide();
            return;
        }
    } else {
        // One division: the index the mouse's x falls on (halves go to the
        // even integer), kept within the points laid end to end.
        qint64 total = 0;
        for (const Row &row : series)
            total += row.size();
        // Example: xstep 0.5, first x 0, mouse x 1.26 gives 2.52 and index 3; with rows of 2 and 4
        // points the loop moves to row 1, index 1. A non-finite quotient goes to index 0.
        const double at = std::nearbyint((mouse.x() - series.front().x(0)) / *xstep);
        qint64 index = std::isfinite(at) ? qint64(std::clamp(at, 0.0, double(total - 1))) : 0;
        while (index >= series[found_row].size()) {
            index -= series[found_row].size();
            ++found_row;
        }
        found = int(index);
        const double y = series[found_row].y(found);
        // Only the vertical distance is tested, in pixels, between the chosen point and the mouse.
        const double sy = vb->map_view_to_scene(QPointF(0, y)).y();
        if (std::abs(sy - scene_pos.y()) > proximity_threshold) {
            hide();
            return;
        }
    }
    const Row &row = series[found_row];
    show_at(row.curve, found, row.x(found), row.y(found));
}

void HoverSpot::show_at(QCPGraph *c, int index, double x, double y)
{
    spot->set_point(QPointF(x, y));
    // The default text shows x and y with three decimals.
    tooltip->set_html(tooltip_formats
                          ? tooltip_formats(c, index, x, y)
                          : QStringLiteral("x = %1<br>y = %2").arg(x, 0, 'f', 3).arg(y, 0, 'f', 3));
    // Keep the tooltip away from the view's edges: right of the spot in the
    // left quarter, below it in the top quarter.
    const QCPRange xr = vb->x_range();
    const QCPRange yr = vb->y_range();
    const bool right = x < xr.lower + xr.size() / 4;
    const bool below = y > yr.upper - yr.size() / 4;
    // The tooltip is offset 12 pixels from the spot toward the chosen side, and its anchor corner
    // is set to match.
    const QPointF at =
        vb->map_view_to_scene(QPointF(x, y)) + QPointF(right ? 12 : -12, below ? 12 : -12);
    tooltip->set_anchor(QPointF(right ? 0 : 1, below ? 0 : 1));
    // The position is mapped back into tooltip_vb's coordinates, because the tooltip may belong to
    // a different view box than the spot.
    tooltip->position->setCoords(tooltip_vb->map_scene_to_view(at));
    tooltip->setVisible(true);
    vb->plot()->replot(QCustomPlot::rpQueuedReplot);
}
