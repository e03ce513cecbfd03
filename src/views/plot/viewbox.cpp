/*
 * Holds the machinery every frame shares: range clamping, item classification, mapping between
 * data coordinates and widget pixels, and scans that find which plottables and items sit on this
 * frame's pair of axes. A frame keeps no list of its own; membership is whatever axes a plottable
 * or item position currently names, asked of QCustomPlot at each call. bounds_of turns a list of
 * layerables into x and y extents, which set_padded_range then widens into axis ranges.
 */
#include "views/plot/viewbox.h"

#include "views/plot/infline.h"
#include "views/plot/rangeclamp.h"
#include "views/plot/spotitem.h"
#include "views/plot/textitem.h"

#include <cmath>

QCPRange clamp_range(const QCPRange &r, const AxisLimits &lim)
{
    double lo = r.lower;
    double hi = r.upper;
    double span = hi - lo;
    const double centre = (lo + hi) / 2;
    if (lim.min_span && span < *lim.min_span) span = *lim.min_span;
    if (lim.max_span && span > *lim.max_span) span = *lim.max_span;
    // The range is re-centred only when a span limit changed it: 0 to 2 with a min span of 10
    // becomes -4 to 6.
    if (span != hi - lo) {
        lo = centre - span / 2;
        hi = centre + span / 2;
    }
    // When both bounds exist and are narrower than the span, no shift can fit, so the bounds
    // themselves are returned: span 10 with min 0 and max 4 gives 0 to 4.
    if (lim.min && lim.max && span > *lim.max - *lim.min) return QCPRange(*lim.min, *lim.max);
    if (lim.min && lo < *lim.min) {
        // Shifts keep the span: -4 to 6 with min 0 becomes 0 to 10. Since the span is at most max
        // minus min here, the max shift below cannot push lo back under min.
        hi += *lim.min - lo;
        lo = *lim.min;
    }
    if (lim.max && hi > *lim.max) {
        lo -= hi - *lim.max;
        hi = *lim.max;
    }
    return QCPRange(lo, hi);
}

ItemKinds item_kind(const QCPLayerable *item)
{
    // The first matching class decides; other classes give an empty set, so a fit that filters by
    // kind skips them.
    if (qobject_cast<const QCPGraph *>(item)) return ItemKind::Curve;
    if (qobject_cast<const InfLine *>(item)) return ItemKind::HLine;
    if (qobject_cast<const SpotItem *>(item)) return ItemKind::Scatter;
    if (qobject_cast<const TextItem *>(item)) return ItemKind::Text;
    return {};
}

ViewBox::ViewBox(QCPAxis *x, QCPAxis *y) : m_x(x), m_y(y) {}

QCPAxisRect *ViewBox::axis_rect() const
{
    return m_y->axisRect();
}

QCustomPlot *ViewBox::plot() const
{
    return m_y->parentPlot();
}

void ViewBox::set_limits(const ViewLimits &limits)
{
    m_limits = limits;
    RangeClamp::of(m_x)->set_limits(
        {limits.x_min, limits.x_max, limits.min_x_span, limits.max_x_span});
    RangeClamp::of(m_y)->set_limits(
        {limits.y_min, limits.y_max, limits.min_y_span, limits.max_y_span});
}

void ViewBox::set_x_range(double lower, double upper)
{
    m_x->setRange(lower, upper);
}

void ViewBox::set_y_range(double lower, double upper)
{
    m_y->setRange(lower, upper);
}

namespace {

QCPRange padded(QCPRange r, double padding)
{
    // A zero span would pad by zero, so a flat range gets a half-width of 0.5 at zero and 5% of
    // its value elsewhere: 0 to 0 gives -0.5 to 0.5, and 20 to 20 gives 19 to 21.
    if (r.size() == 0) {
        const double half = r.lower == 0 ? 0.5 : std::abs(r.lower) * 0.05;
        return QCPRange(r.lower - half, r.upper + half);
    }
    // Padding 0.02 on 0 to 100 adds 2 on each side, giving -2 to 102.
    const double pad = r.size() * padding;
    return QCPRange(r.lower - pad, r.upper + pad);
}

} // namespace

void ViewBox::set_padded_range(std::optional<QCPRange> x, std::optional<QCPRange> y, double padding)
{
    // An absent range leaves that axis untouched.
    if (x) m_x->setRange(padded(*x, padding));
    if (y) m_y->setRange(padded(*y, padding));
}

QPointF ViewBox::map_view_to_scene(QPointF view) const
{
    // Each axis maps its own coordinate, so points of frames sharing the x axis land on the same
    // pixel column.
    return QPointF(m_x->coordToPixel(view.x()), m_y->coordToPixel(view.y()));
}

QPointF ViewBox::map_scene_to_view(QPointF scene) const
{
    return QPointF(m_x->pixelToCoord(scene.x()), m_y->pixelToCoord(scene.y()));
}

QRectF ViewBox::scene_rect() const
{
    return QRectF(axis_rect()->rect());
}

QList<QCPAbstractPlottable *> ViewBox::frame_plottables() const
{
    QList<QCPAbstractPlottable *> out;
    QCustomPlot *p = plot();
    for (int i = 0; i < p->plottableCount(); ++i) {
        QCPAbstractPlottable *pl = p->plottable(i);
        // Both axes must match; a curve on this x axis but another y axis belongs to another
        // frame.
        if (pl->keyAxis() == m_x && pl->valueAxis() == m_y) out.append(pl);
    }
    return out;
}

QList<QCPAbstractItem *> ViewBox::frame_items() const
{
    QList<QCPAbstractItem *> out;
    QCustomPlot *p = plot();
    for (int i = 0; i < p->itemCount(); ++i) {
        QCPAbstractItem *it = p->item(i);
        const auto positions = it->positions();
        // Only the first position is checked, and an item without positions is in no frame.
        if (!positions.isEmpty() && positions.front()->keyAxis() == m_x &&
            positions.front()->valueAxis() == m_y)
            out.append(it);
    }
    return out;
}

void ViewBox::adopt(QCPAbstractItem *item) const
{
    for (QCPItemPosition *pos : item->positions()) {
        pos->setAxes(m_x, m_y);
        // The axis rect is set as well as the axes, since ratio-type positions, such as TextItem's
        // line drag, are measured against the axis rect.
        pos->setAxisRect(axis_rect());
    }
    item->setClipAxisRect(axis_rect());
    // Clipping keeps the item from drawing over the axes and margins when it lies outside the
    // range.
    item->setClipToAxisRect(true);
}

std::pair<std::optional<QCPRange>, std::optional<QCPRange>>
ViewBox::bounds_of(const QList<QCPLayerable *> &items)
{
    std::optional<QCPRange> xr, yr;
    // The first range is taken as it is and later ones only widen it, so a side stays empty until
    // some item adds to it.
    const auto add = [](std::optional<QCPRange> &to, const QCPRange &r) {
        if (to)
            to->expand(r);
        else
            to = r;
    };
    for (QCPLayerable *item : items) {
        // realVisibility also takes the layer's and parent's visibility into account, so items on
        // a hidden layer are left out.
        if (!item->realVisibility()) continue;
        if (auto *g = qobject_cast<QCPGraph *>(item)) {
            bool found = false;
            // found is false for a curve without data, which then adds nothing; sdBoth takes
            // values of both signs.
            const QCPRange kr = g->getKeyRange(found, QCP::sdBoth);
            if (found) add(xr, kr);
            const QCPRange vr = g->getValueRange(found, QCP::sdBoth);
            if (found) add(yr, vr);
        } else if (auto *line = qobject_cast<InfLine *>(item)) {
            // A horizontal line has no x extent, so it widens y only; a lone line gives a zero
            // span that padded() widens later.
            add(yr, QCPRange(line->value(), line->value()));
        } else if (auto *spot = qobject_cast<SpotItem *>(item)) {
            // A spot without a point adds nothing on either axis.
            if (!spot->has_point()) continue;
            const QPointF c = spot->position->coords();
            add(xr, QCPRange(c.x(), c.x()));
            add(yr, QCPRange(c.y(), c.y()));
        } else if (auto *text = qobject_cast<TextItem *>(item)) {
            // A text counts by its position point only, not by its box.
            const QPointF c = text->position->coords();
            add(xr, QCPRange(c.x(), c.x()));
            add(yr, QCPRange(c.y(), c.y()));
        }
    }
    return {xr, yr};
}
