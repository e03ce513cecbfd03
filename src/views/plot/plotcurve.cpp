#include "views/plot/plotcurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

// A redraw draws from the envelope once it holds at least this many runs
// per pixel of the visible points' width, and only when the points are more
// than twice that many: then every pixel still gets its extremes.
constexpr double RUNS_PER_PIXEL = 2;
// Points closer than this to the line drawn in their place are left out
// (a 2-pixel pen shows no difference): a smooth stretch of a curve is
// stroked as a few segments, not as one per point.
constexpr double SIMPLIFY_PIXELS = 0.4;

// The pixel of a coordinate on an axis: on a linear axis one multiply, on
// another the axis's own mapping. A redraw maps every point it strokes.
class PlotCurvePixels
{
public:
    explicit PlotCurvePixels(const QCPAxis *axis)
        : m_axis(axis), m_linear(axis->scaleType() == QCPAxis::stLinear)
    {
        if (!m_linear) return;
        const QCPRange r = axis->range();
        m_at = axis->coordToPixel(r.lower);
        m_per = r.size() > 0 ? (axis->coordToPixel(r.upper) - m_at) / r.size() : 0;
        m_from = r.lower;
    }
    double operator()(double coord) const
    {
        return m_linear ? m_at + (coord - m_from) * m_per : m_axis->coordToPixel(coord);
    }

private:
    const QCPAxis *m_axis;
    bool m_linear;
    double m_at = 0, m_per = 0, m_from = 0;
};

// The pixel column of a key.
class PlotCurveColumns
{
public:
    explicit PlotCurveColumns(const QCPAxis *axis) : m_pixel(axis) {}
    double operator()(double key) const { return std::floor(m_pixel(key)); }

private:
    PlotCurvePixels m_pixel;
};

// Appends, for each pixel column that runs [0, runs) start in, the first,
// lowest, highest and last point of those runs in the order they come, so
// that a line through them covers the column as one through all its points
// and leaves it at the same height: `peak(r)` gives a run's lowest, highest,
// first and last point (indexes), `point(i)` a point. Points at or outside
// `first` and `last` are left out: the caller draws those as they are.
template <typename PeakOf, typename PointOf>
void plotcurve_column_extremes(size_t runs, int first, int last, const PlotCurveColumns &column,
                               PeakOf peak, PointOf point, QVector<QCPGraphData> &out)
{
    bool open = false;
    double col = 0;
    int at[4] = {}; // first, lowest, highest, last
    double lo = 0, hi = 0;
    const auto flush = [&] {
        if (!open) return;
        // In order of index: five compare-exchanges, cheaper than a sort
        // call for every column.
        const auto order = [](int &a, int &b) {
            if (b < a) std::swap(a, b);
        };
        order(at[0], at[1]);
        order(at[2], at[3]);
        order(at[0], at[2]);
        order(at[1], at[3]);
        order(at[1], at[2]);
        int before = first;
        for (const int i : at) {
            if (i > before && i < last) out.append(point(i));
            before = std::max(before, i);
        }
    };
    for (size_t r = 0; r < runs; ++r) {
        const auto [r_lo, r_hi, r_first, r_last] = peak(r);
        const double c = column(point(r_first).key);
        const double v_lo = point(r_lo).value, v_hi = point(r_hi).value;
        if (!open || c != col) {
            flush();
            open = true;
            col = c;
            at[0] = r_first;
            at[1] = r_lo, lo = v_lo;
            at[2] = r_hi, hi = v_hi;
            at[3] = r_last;
            continue;
        }
        if (v_lo < lo) at[1] = r_lo, lo = v_lo;
        if (v_hi > hi) at[2] = r_hi, hi = v_hi;
        at[3] = r_last;
    }
    flush();
}

} // namespace

PlotCurve::PlotCurve(QCPAxis *key_axis, QCPAxis *value_axis) : QCPGraph(key_axis, value_axis) {}

void PlotCurve::clear_points()
{
    data()->clear();
    m_count = 0;
    m_lo = m_hi = 0;
    m_first_key = m_last_key = 0;
    m_levels.clear();
}

void PlotCurve::rebuild()
{
    const QCPGraphDataContainer held = *data();
    clear_points();
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        append_point(it->key, it->value);
}

void PlotCurve::append_data(const QVector<QCPGraphData> &pts)
{
    if (pts.isEmpty()) return;
    bool sorted = true;
    for (qsizetype i = 1; i < pts.size() && sorted; ++i)
        sorted = pts[i - 1].key <= pts[i].key;
    if (!sorted || !own_points() || (m_count > 0 && pts.first().key < m_last_key)) {
        data()->add(pts, false);
        rebuild();
        return;
    }
    // The container takes them in one go; the envelope point by point.
    data()->add(pts, true);
    for (const QCPGraphData &d : pts)
        note_point(d.key, d.value);
}

void PlotCurve::append_point(double key, double value)
{
    // Points set through data() meanwhile, or a point before the last: the
    // envelope starts again from what the curve holds.
    if (!own_points() || (m_count > 0 && key < m_last_key)) {
        data()->add(QCPGraphData(key, value));
        rebuild();
        return;
    }
    data()->add(QCPGraphData(key, value));
    note_point(key, value);
}

void PlotCurve::note_point(double key, double value)
{
    const int at = m_count++;
    if (at == 0) {
        m_lo = m_hi = value;
        m_first_key = key;
    } else {
        m_lo = std::min(m_lo, value);
        m_hi = std::max(m_hi, value);
    }
    m_last_key = key;
    for (size_t l = 0; l < m_levels.size(); ++l) {
        std::vector<Peak> &runs = m_levels[l];
        const size_t run = size_t(at) >> (l + 1);
        if (run == runs.size()) {
            runs.push_back({value, value, at, at});
            continue;
        }
        Peak &p = runs[run];
        if (value < p.lo) p.lo = value, p.lo_at = at;
        if (value > p.hi) p.hi = value, p.hi_at = at;
    }
    // Level l holds runs of 2^(l+1) points: one more once the points fill a
    // run of the next length, made from the level below.
    while ((2 << m_levels.size()) <= m_count)
        add_level();
}

void PlotCurve::add_level()
{
    std::vector<Peak> runs;
    const auto merge = [](Peak a, const Peak &b) {
        if (b.lo < a.lo) a.lo = b.lo, a.lo_at = b.lo_at;
        if (b.hi > a.hi) a.hi = b.hi, a.hi_at = b.hi_at;
        return a;
    };
    if (m_levels.empty()) {
        auto it = data()->constBegin();
        for (int i = 0; i < m_count; ++i, ++it) {
            const Peak p{it->value, it->value, i, i};
            if (i % 2 == 0)
                runs.push_back(p);
            else
                runs.back() = merge(runs.back(), p);
        }
    } else {
        const std::vector<Peak> &below = m_levels.back();
        for (size_t i = 0; i < below.size(); ++i) {
            if (i % 2 == 0)
                runs.push_back(below[i]);
            else
                runs.back() = merge(runs.back(), below[i]);
        }
    }
    m_levels.push_back(std::move(runs));
}

bool PlotCurve::own_points() const
{
    const QSharedPointer<QCPGraphDataContainer> d = data();
    if (d->size() != m_count) return false;
    if (m_count == 0) return true;
    return d->constBegin()->key == m_first_key && (d->constEnd() - 1)->key == m_last_key;
}

QCPRange PlotCurve::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                  const QCPRange &inKeyRange) const
{
    if (inSignDomain != QCP::sdBoth || inKeyRange != QCPRange() || !own_points())
        return QCPGraph::getValueRange(foundRange, inSignDomain, inKeyRange);
    foundRange = m_count > 0 && std::isfinite(m_lo) && std::isfinite(m_hi);
    return foundRange ? QCPRange(m_lo, m_hi) : QCPRange();
}

void PlotCurve::getOptimizedLineData(QVector<QCPGraphData> *lineData,
                                     const QCPGraphDataContainer::const_iterator &begin,
                                     const QCPGraphDataContainer::const_iterator &end) const
{
    envelope_line_data(lineData, begin, end);
    if (lineData && lineStyle() == lsLine) simplify(*lineData);
}

void PlotCurve::envelope_line_data(QVector<QCPGraphData> *lineData,
                                   const QCPGraphDataContainer::const_iterator &begin,
                                   const QCPGraphDataContainer::const_iterator &end) const
{
    const int first = int(begin - data()->constBegin());
    const int last = int(end - data()->constBegin()) - 1; // the last visible point
    const int n = last - first + 1;
    QCPAxis *key_axis = keyAxis();
    if (!lineData || !key_axis || n < 8 || !own_points()) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    const double pixels =
        std::abs(key_axis->coordToPixel((end - 1)->key) - key_axis->coordToPixel(begin->key));
    const double runs_wanted = std::max(1.0, RUNS_PER_PIXEL * pixels);
    // The longest runs of which the visible points still make enough.
    int level = -1;
    while (level + 1 < int(m_levels.size()) && double(n >> (level + 2)) >= runs_wanted)
        ++level;
    if (level < 0) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    const std::vector<Peak> &runs = m_levels[size_t(level)];
    const int shift = level + 1;
    // The container held once: each data() is a shared pointer's copy.
    const QCPGraphDataContainer::const_iterator base = data()->constBegin();
    const auto point = [&](int i) { return *(base + i); };
    const size_t run_begin = size_t(first >> shift);
    const size_t run_end = std::min(runs.size(), size_t(last >> shift) + 1);
    lineData->clear();
    lineData->reserve(qsizetype(std::min(4 * (run_end - run_begin), size_t(4 * pixels + 8))) + 2);
    // The first and last points are drawn as they are, so that the curve
    // joins the next step's and ends where its points end; between them
    // what each pixel column needs of its points.
    lineData->append(point(first));
    plotcurve_column_extremes(
        run_end - run_begin, first, last, PlotCurveColumns(key_axis),
        [&](size_t r) {
            const Peak &p = runs[run_begin + r];
            const int start = std::max(first, int((run_begin + r) << shift));
            const int end = std::min(last, int(((run_begin + r + 1) << shift) - 1));
            return std::tuple<int, int, int, int>(p.lo_at, p.hi_at, start, end);
        },
        point, *lineData);
    lineData->append(point(last));
}

QPolygonF PlotCurve::pixel_line(int from, QCPRange &keys, QCPRange &values) const
{
    const QSharedPointer<QCPGraphDataContainer> held = data();
    QCPAxis *kx = keyAxis();
    QCPAxis *vy = valueAxis();
    if (!kx || !vy || from < 1 || from >= held->size()) return {};
    const QCPGraphDataContainer::const_iterator base = held->constBegin() + (from - 1);
    const int n = held->size() - from + 1;
    const auto point = [&](int i) { return *(base + i); };
    keys = QCPRange(base->key, base->key);
    values = QCPRange(base->value, base->value);
    for (int i = 1; i < n; ++i) {
        keys.expand(point(i).key);
        values.expand(point(i).value);
    }
    QVector<QCPGraphData> pts;
    pts.reserve(n);
    pts.append(point(0));
    plotcurve_column_extremes(
        size_t(n), 0, n - 1, PlotCurveColumns(kx),
        [](size_t i) { return std::tuple<int, int, int, int>(int(i), int(i), int(i), int(i)); },
        point, pts);
    if (n > 1) pts.append(point(n - 1));
    if (lineStyle() == lsLine) simplify(pts);
    QPolygonF line;
    line.reserve(pts.size());
    for (const QCPGraphData &d : std::as_const(pts))
        line.append(QPointF(kx->coordToPixel(d.key), vy->coordToPixel(d.value)));
    return line;
}

void PlotCurve::simplify(QVector<QCPGraphData> &pts) const
{
    QCPAxis *kx = keyAxis();
    QCPAxis *vy = valueAxis();
    if (!kx || !vy || kx->orientation() != Qt::Horizontal || pts.size() < 3) return;
    constexpr double open = std::numeric_limits<double>::infinity();
    constexpr double tol = SIMPLIFY_PIXELS;
    // In pixels, x growing with the keys (a reversed axis is mirrored).
    const double dir = kx->rangeReversed() ? -1 : 1;
    const PlotCurvePixels px(kx), py(vy);
    // Read in place: indexing the list itself checks for sharing each time.
    const QCPGraphData *in = pts.constData();
    const qsizetype n = pts.size();
    // Sleeve fitting: the line from the last kept point (the anchor) to a
    // later one replaces the points between when it passes each of them
    // within the tolerance, vertically; [lo, hi] are the slopes that do.
    QVector<QCPGraphData> out;
    out.reserve(pts.size() / 4 + 2);
    out.append(in[0]);
    double ax = dir * px(in[0].key), ay = py(in[0].value);
    double lo = -open, hi = open;
    qsizetype cand = -1; // the sleeve's farthest point so far
    const auto start_sleeve = [&](qsizetype i, double x, double y) {
        const double dx = x - ax, dy = y - ay;
        lo = -open;
        hi = open;
        cand = -1;
        if (dx > 0) {
            lo = (dy - tol) / dx;
            hi = (dy + tol) / dx;
            cand = i;
        } else if (std::abs(dy) <= tol) {
            cand = i;
        } else {
            // Straight above or below the anchor: kept as it is.
            out.append(in[i]);
            ax = x;
            ay = y;
        }
    };
    for (qsizetype i = 1; i < n; ++i) {
        const double x = dir * px(in[i].key);
        const double y = py(in[i].value);
        const double dx = x - ax, dy = y - ay;
        if (dx > 0 ? (dy / dx >= lo && dy / dx <= hi) : std::abs(dy) <= tol) {
            if (dx > 0) {
                lo = std::max(lo, (dy - tol) / dx);
                hi = std::min(hi, (dy + tol) / dx);
            }
            cand = i;
            continue;
        }
        if (cand < 0) {
            out.append(in[i]);
            ax = x;
            ay = y;
            lo = -open;
            hi = open;
            continue;
        }
        out.append(in[cand]);
        ax = dir * px(in[cand].key);
        ay = py(in[cand].value);
        start_sleeve(i, x, y);
    }
    if (cand >= 0) out.append(in[cand]);
    pts.swap(out);
}
