/*
 * Gives each named secondary right-hand axis a view box that shares the main x axis, and makes its
 * y range follow the main y range through its range_trans. The sync runs on every change of the
 * main y range and after each add. In turn, the main view box's linked_bounds asks for the
 * secondary items' bounds, mapped back into main y coordinates, so a fit of the main box takes
 * them in. The destructor unhooks that callback because it captures this.
 */
#include "views/plot/syncaxisview.h"

#include "core/debug.h"
#include "views/plot/ploterror.h"
#include "views/plot/plotwidget.h"

#include <cmath>

SyncAxisView::SyncAxisView(PlotWidget *plot) : m_plot(plot), m_main_vb(plot->vb())
{
    connect(m_main_vb->y_axis(), qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            &SyncAxisView::on_range_changed);
    m_main_vb->linked_bounds = [this](ItemKinds kinds, const QStringList &ignored) {
        return main_bounds_of(kinds, ignored);
    };
}

SyncAxisView::~SyncAxisView()
{
    m_main_vb->linked_bounds = nullptr;
}

AxisView *SyncAxisView::add_axis(const QString &name, int column, RangeTrans range_trans)
{
    QCPAxis *axis = nullptr;
    // Column zero or below reuses the main box's built-in right axis and shows it with tick
    // labels; any other column adds a new right axis without grid lines.
    if (column <= 0) {
        axis = m_main_vb->axis(QCPAxis::atRight);
        axis->setVisible(true);
        axis->setTickLabels(true);
    } else {
        axis = m_main_vb->addAxis(QCPAxis::atRight);
        axis->grid()->setVisible(false);
    }
    auto av = std::make_unique<AxisView>();
    av->axis = axis;
    av->vb = std::make_unique<ViewBox>(m_main_vb->x_axis(), axis);
    av->range_trans = std::move(range_trans);
    AxisView *made = av.get();
    // A name already present keeps its place in the order; its old AxisView, and with it the old
    // view box, is destroyed when the new one takes over.
    for (auto &entry : m_avs) {
        if (entry.first == name) {
            entry.second = std::move(av);
            sync_now();
            return made;
        }
    }
    m_avs.emplace_back(name, std::move(av));
    sync_now();
    return made;
}

void SyncAxisView::remove_axis(const QString &name)
{
    const auto it = std::find_if(m_avs.begin(), m_avs.end(),
                                 [&](const auto &entry) { return entry.first == name; });
    if (it == m_avs.end())
        throw PlotLookupError(QStringLiteral("no secondary axis named '%1'").arg(name));
    // The entry owns the view box, so its plottables and items leave the plot before the entry is
    // erased.
    QCPAxis *axis = it->second->axis;
    const ViewBox &vb = *it->second->vb;
    for (QCPAbstractPlottable *p : vb.frame_plottables())
        m_plot->removePlottable(p);
    for (QCPAbstractItem *item : vb.frame_items())
        m_plot->removeItem(item);
    m_avs.erase(it);
    // The built-in right axis is hidden again rather than removed; added axes are removed from the
    // main box.
    if (axis == m_main_vb->axis(QCPAxis::atRight))
        axis->setVisible(false);
    else
        m_main_vb->removeAxis(axis);
}

AxisView *SyncAxisView::get_axisview(const QString &name) const
{
    for (const auto &entry : m_avs)
        if (entry.first == name) return entry.second.get();
    throw PlotLookupError(QStringLiteral("no secondary axis named '%1'").arg(name));
}

QCPAxis *SyncAxisView::get_axis(const QString &name) const
{
    return get_axisview(name)->axis;
}

ViewBox *SyncAxisView::get_viewbox(const QString &name) const
{
    return get_axisview(name)->vb.get();
}

AxisView *SyncAxisView::find_by_yaxis(const QCPAxis *y) const
{
    for (const auto &entry : m_avs)
        if (entry.second->axis == y) return entry.second.get();
    return nullptr;
}

void SyncAxisView::sync_now()
{
    on_range_changed();
}

std::pair<std::optional<QCPRange>, std::optional<QCPRange>>
SyncAxisView::main_bounds_of(ItemKinds kinds, const QStringList &ignored) const
{
    std::optional<QCPRange> xr, yr;
    for (const auto &entry : m_avs) {
        const AxisView &av = *entry.second;
        if (!av.range_trans) continue;
        QList<QCPLayerable *> chosen;
        const auto take = [&](QCPLayerable *item) {
            if ((item_kind(item) & kinds) && !ignored.contains(item->objectName()))
                chosen.append(item);
        };
        for (QCPAbstractPlottable *p : av.vb->frame_plottables())
            take(p);
        for (QCPAbstractItem *it : av.vb->frame_items())
            take(it);
        const auto [fx, fy] = ViewBox::bounds_of(chosen);
        if (fx) {
            if (xr)
                xr->expand(*fx);
            else
                xr = fx;
        }
        // y = scale * main + offset, taken back; a flat transform maps
        // nothing back.
        const double offset = av.range_trans(0);
        // Two samples of the transform give its offset and slope: for y = 2*main + 5, offset is 5
        // and scale is 2, so fy [7, 9] maps back to [1, 2].
        const double scale = av.range_trans(1) - offset;
        if (!fy || !(std::abs(scale) > 0) || !std::isfinite(scale)) continue;
        QCPRange back((fy->lower - offset) / scale, (fy->upper - offset) / scale);
        // A negative scale swaps the ends; normalize puts the lower one first again.
        back.normalize();
        if (yr)
            yr->expand(back);
        else
            yr = back;
    }
    return {xr, yr};
}

void SyncAxisView::on_range_changed()
{
    // A nested call only warns and returns; the Reset guard clears the flag on every exit,
    // exceptions included.
    if (range_syncing) {
        peekwarn("warning: on_range_changed reenter");
        return;
    }
    range_syncing = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{range_syncing};
    const QCPRange main = m_main_vb->y_range();
    for (const auto &entry : m_avs) {
        const AxisView &av = *entry.second;
        if (!av.range_trans) continue;
        // Each end of the main range is mapped on its own; axes without a transform keep their
        // range.
        const double lo = av.range_trans(main.lower);
        const double hi = av.range_trans(main.upper);
        av.vb->set_y_range(lo, hi);
    }
}
