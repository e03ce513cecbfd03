#include "views/plot/plotcurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A redraw draws from the envelope once it holds at least this many runs
// per pixel of the visible points' width, and only when the points are more
// than twice that many: then every pixel still gets its extremes.
constexpr double RUNS_PER_PIXEL = 2;
// Points closer than this to the line drawn in their place are left out
// (a 2-pixel pen shows no difference): a smooth stretch of a curve is
// stroked as a few segments, not as one per point.
constexpr double SIMPLIFY_PIXELS = 0.4;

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
    const auto point = [&](int i) { return *(data()->constBegin() + i); };
    lineData->clear();
    lineData->reserve(2 * (n >> shift) + 6);
    // The first and last points are drawn as they are, so that the curve
    // joins the next step's and ends where its points end.
    lineData->append(point(first));
    const size_t run_end = std::min(runs.size(), size_t(last >> shift) + 1);
    for (size_t r = size_t(first >> shift); r < run_end; ++r) {
        const Peak &p = runs[r];
        int a = p.lo_at, b = p.hi_at;
        if (a > b) std::swap(a, b);
        if (a > first && a < last) lineData->append(point(a));
        if (b != a && b > first && b < last) lineData->append(point(b));
    }
    lineData->append(point(last));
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
    // Sleeve fitting: the line from the last kept point (the anchor) to a
    // later one replaces the points between when it passes each of them
    // within the tolerance, vertically; [lo, hi] are the slopes that do.
    QVector<QCPGraphData> out;
    out.reserve(pts.size() / 4 + 2);
    out.append(pts[0]);
    double ax = dir * kx->coordToPixel(pts[0].key), ay = vy->coordToPixel(pts[0].value);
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
            out.append(pts[i]);
            ax = x;
            ay = y;
        }
    };
    for (qsizetype i = 1; i < pts.size(); ++i) {
        const double x = dir * kx->coordToPixel(pts[i].key);
        const double y = vy->coordToPixel(pts[i].value);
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
            out.append(pts[i]);
            ax = x;
            ay = y;
            lo = -open;
            hi = open;
            continue;
        }
        out.append(pts[cand]);
        ax = dir * kx->coordToPixel(pts[cand].key);
        ay = vy->coordToPixel(pts[cand].value);
        start_sleeve(i, x, y);
    }
    if (cand >= 0) out.append(pts[cand]);
    pts.swap(out);
}
