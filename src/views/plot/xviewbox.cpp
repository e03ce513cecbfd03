/*
 * Drives the main frame's automatic ranging and its mouse handling. The constructor hooks
 * beforeReplot, so every redraw calls apply_auto_range, which fits the frame's curves on the axes
 * flagged in m_auto; wheel zooms, drags and one-off fits clear those flags, and enable_auto_range
 * sets both again. Grow-ahead mode, set through set_grow_ahead and keep_frame, shares m_grown with
 * keeps_range, so a caller can tell whether new data will move the axes. auto_items_range merges
 * this frame's chosen items with linked_bounds from the secondary axes before padding.
 */
#include "views/plot/xviewbox.h"

#include "views/plot/legend.h"

#include <algorithm>
#include <cmath>

XViewBox::XViewBox(QCustomPlot *plot)
    : QCPAxisRect(plot, true), ViewBox(axis(QCPAxis::atBottom), axis(QCPAxis::atLeft))
{
    connect(plot, &QCustomPlot::beforeReplot, this, &XViewBox::apply_auto_range);
}

void XViewBox::auto_items_range(std::optional<ItemKinds> kinds)
{
    if (before_auto_items_range) before_auto_items_range();
    // An explicit argument wins over the setting, and an unset setting means curves only.
    const ItemKinds wanted = kinds ? *kinds : auto_range_item_types.value_or(ItemKind::Curve);
    QList<QCPLayerable *> chosen;
    const auto take = [&](QCPLayerable *item) {
        if ((item_kind(item) & wanted) && !auto_range_ignored_names.contains(item->objectName()))
            chosen.append(item);
    };
    for (QCPAbstractPlottable *p : frame_plottables())
        take(p);
    for (QCPAbstractItem *it : frame_items())
        take(it);
    auto [xr, yr] = bounds_of(chosen);
    if (linked_bounds) {
        // The ignored names are passed on so the secondary frames skip the same items.
        const auto [lx, ly] = linked_bounds(wanted, auto_range_ignored_names);
        const auto join = [](std::optional<QCPRange> &to, const std::optional<QCPRange> &r) {
            if (!r) return;
            if (to)
                to->expand(*r);
            else
                to = r;
        };
        join(xr, lx);
        join(yr, ly);
    }
    // Both axes leave automatic ranging before the fit, so the next redraw does not replace it
    // with a curves-only fit.
    m_auto = {};
    set_padded_range(xr, yr, default_padding());
    parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

void XViewBox::enable_auto_range()
{
    m_auto = Qt::Horizontal | Qt::Vertical;
    // A zoomed range is no frame to keep: the curves are fitted again.
    m_grown = false;
    parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

void XViewBox::disable_auto_range(Qt::Orientations axes)
{
    // Only the given flags are cleared: turning off Horizontal with both set leaves Vertical on.
    m_auto &= ~axes;
}

bool XViewBox::auto_range_enabled(Qt::Orientation axis) const
{
    return m_auto.testFlag(axis);
}

void XViewBox::set_grow_ahead(double share)
{
    if (share == m_ahead) return;
    // A negative share counts as 0, which turns grow ahead off.
    m_ahead = std::max(0.0, share);
    // A frame kept by keep_frame becomes an already grown state, so the current range holds until
    // the curves leave it; otherwise the next redraw makes a fresh fit. Setting the same share
    // again returns above without using up m_frame_kept.
    m_grown = m_ahead > 0 && m_frame_kept;
    m_frame_kept = false;
}

bool XViewBox::keeps_range(const QCPRange &keys, const QCPRange &values) const
{
    // With automatic ranging off, the axes never move on their own.
    if (!m_auto) return true;
    // Without grow ahead, or before a first grown fit, every redraw fits again, so the range is
    // not kept.
    if (m_ahead <= 0 || !m_grown) return false;
    const auto inside = [](const QCPRange &r, const QCPRange &in) {
        return r.contains(in.lower) && r.contains(in.upper);
    };
    // Only the axes still under automatic ranging must contain the new data.
    return (!m_auto.testFlag(Qt::Horizontal) || inside(x_axis()->range(), keys)) &&
           (!m_auto.testFlag(Qt::Vertical) || inside(y_axis()->range(), values));
}

void XViewBox::apply_auto_range()
{
    if (!m_auto) return;
    QList<QCPLayerable *> curves;
    for (QCPAbstractPlottable *p : frame_plottables())
        curves.append(p);
    auto [xr, yr] = bounds_of(curves);
    if (m_ahead > 0) {
        // Room to spare on the side the curves left the range by (keys
        // only grow); a range that still holds them stays.
        const auto grown = [this](std::optional<QCPRange> &fit, const QCPRange &cur, bool keys) {
            if (!fit) return;
            // Once grown, a fit that still lies inside the current range is dropped, so that axis
            // is left alone.
            if (m_grown && cur.contains(fit->lower) && cur.contains(fit->upper)) {
                fit.reset();
                return;
            }
            QCPRange r = *fit;
            // The margin is the one padded() gives.
            const double pad = r.size() > 0 ? r.size() * default_padding()
                                            : (r.lower == 0 ? 0.5 : std::abs(r.lower) * 0.05);
            r.lower -= pad;
            r.upper += pad;
            const double room = r.size() * m_ahead;
            // Keys 0 to 100 with padding 0.02 become -2 to 102 (span 104); with m_ahead 0.5 the
            // room is 52, so the upper end is 154. Values gain room at the top on the first fit or
            // when they pass the top, and at the bottom only once grown and below it.
            if (keys || !m_grown || r.upper > cur.upper) r.upper += room;
            if (!keys && m_grown && r.lower < cur.lower) r.lower -= room;
            fit = r;
        };
        grown(xr, x_axis()->range(), true);
        grown(yr, y_axis()->range(), false);
        // Set after both axes, so the first fit with room counts for both.
        m_grown = true;
        // Room is worked out for both axes, but it is applied only to the ones still under
        // automatic ranging.
        if (m_auto.testFlag(Qt::Horizontal) && xr) x_axis()->setRange(*xr);
        if (m_auto.testFlag(Qt::Vertical) && yr) y_axis()->setRange(*yr);
        return;
    }
    // Without grow ahead, each redraw makes a plain padded fit; an axis not under automatic
    // ranging is passed as absent and left alone.
    set_padded_range(m_auto.testFlag(Qt::Horizontal) ? xr : std::nullopt,
                     m_auto.testFlag(Qt::Vertical) ? yr : std::nullopt, default_padding());
}

void XViewBox::wheelEvent(QWheelEvent *event)
{
    // The configured zoom axes are restored afterwards, so the modifier's choice lasts for this
    // event only.
    const Qt::Orientations saved = rangeZoom();
    const Qt::KeyboardModifiers mods = event->modifiers();
    Qt::Orientations zoom = Qt::Horizontal | Qt::Vertical;
    if (mods == Qt::ControlModifier)
        zoom = Qt::Horizontal;
    else if (mods == Qt::ShiftModifier)
        zoom = Qt::Vertical;
    // Off before the zoom: the zoom replots at once, and the redraw would
    // fit the view again.
    disable_auto_range(zoom);
    setRangeZoom(zoom);
    QCPAxisRect::wheelEvent(event);
    setRangeZoom(saved);
}

void XViewBox::mouseDoubleClickEvent(QMouseEvent *event, const QVariant &details)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons keep QCustomPlot's default handling.
        QCPAxisRect::mouseDoubleClickEvent(event, details);
        return;
    }
    if (use_auto_range_toggle)
        enable_auto_range();
    else
        auto_items_range();
    // Accepted, so the double-click is not handled any further.
    event->accept();
}

void XViewBox::mouseMoveEvent(QMouseEvent *event, const QPointF &startPos)
{
    // mDragging is set by the base class's press handling; only the axes rangeDrag moves lose
    // automatic ranging, and only once the mouse moves, so a bare click keeps it.
    if (mDragging) disable_auto_range(rangeDrag());
    QCPAxisRect::mouseMoveEvent(event, startPos);
}

void XViewBox::update(UpdatePhase phase)
{
    // The legend sits at a pixel offset from the top-left corner, which the
    // inset layout only knows as a fraction of the rect: renew the fraction
    // before each layout.
    if (phase == upLayout && width() > 0 && height() > 0) {
        // The size check above keeps the divisions below away from a zero-sized rect.
        QCPLayoutInset *inset = insetLayout();
        for (int i = 0; i < inset->elementCount(); ++i) {
            if (auto *legend = qobject_cast<Legend *>(inset->elementAt(i))) {
                inset->setInsetPlacement(i, QCPLayoutInset::ipFree);
                // An offset of (10, 20) in a 500×400 rect gives the fractions 0.02 and 0.05.
                inset->setInsetRect(i, QRectF(double(legend->offset().x()) / width(),
                                              double(legend->offset().y()) / height(), 0, 0));
            }
        }
    }
    QCPAxisRect::update(phase);
}
