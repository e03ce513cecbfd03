#include "views/plot/xviewbox.h"

#include "views/plot/legend.h"

XViewBox::XViewBox(QCustomPlot *plot)
    : QCPAxisRect(plot, true), ViewBox(axis(QCPAxis::atBottom), axis(QCPAxis::atLeft))
{
    connect(plot, &QCustomPlot::beforeReplot, this, &XViewBox::apply_auto_range);
}

void XViewBox::auto_items_range(std::optional<ItemKinds> kinds)
{
    if (before_auto_items_range) before_auto_items_range();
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
    const auto [xr, yr] = bounds_of(chosen);
    m_auto = {};
    set_padded_range(xr, yr, default_padding());
    parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

void XViewBox::enable_auto_range()
{
    m_auto = Qt::Horizontal | Qt::Vertical;
    parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

void XViewBox::disable_auto_range(Qt::Orientations axes)
{
    m_auto &= ~axes;
}

bool XViewBox::auto_range_enabled(Qt::Orientation axis) const
{
    return m_auto.testFlag(axis);
}

void XViewBox::apply_auto_range()
{
    if (!m_auto) return;
    QList<QCPLayerable *> curves;
    for (QCPAbstractPlottable *p : frame_plottables())
        curves.append(p);
    const auto [xr, yr] = bounds_of(curves);
    set_padded_range(m_auto.testFlag(Qt::Horizontal) ? xr : std::nullopt,
                     m_auto.testFlag(Qt::Vertical) ? yr : std::nullopt, default_padding());
}

void XViewBox::wheelEvent(QWheelEvent *event)
{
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
        QCPAxisRect::mouseDoubleClickEvent(event, details);
        return;
    }
    if (use_auto_range_toggle)
        enable_auto_range();
    else
        auto_items_range();
    event->accept();
}

void XViewBox::mouseMoveEvent(QMouseEvent *event, const QPointF &startPos)
{
    if (mDragging) disable_auto_range(rangeDrag());
    QCPAxisRect::mouseMoveEvent(event, startPos);
}

void XViewBox::update(UpdatePhase phase)
{
    // The legend sits at a pixel offset from the top-left corner, which the
    // inset layout only knows as a fraction of the rect: renew the fraction
    // before each layout.
    if (phase == upLayout && width() > 0 && height() > 0) {
        QCPLayoutInset *inset = insetLayout();
        for (int i = 0; i < inset->elementCount(); ++i) {
            if (auto *legend = qobject_cast<Legend *>(inset->elementAt(i))) {
                inset->setInsetPlacement(i, QCPLayoutInset::ipFree);
                inset->setInsetRect(i, QRectF(double(legend->offset().x()) / width(),
                                              double(legend->offset().y()) / height(), 0, 0));
            }
        }
    }
    QCPAxisRect::update(phase);
}
