#include "views/plot/plotwidget.h"

#include "qtx/fontset.h"
#include "views/plot/plotcurve.h"
#include "views/plot/plotstyle.h"

#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

PlotWidget::PlotWidget(QWidget *parent) : QCustomPlot(parent)
{
    // Replace the default axis rect (and its legend) with our view box.
    plotLayout()->clear();
    m_vb = new XViewBox(this);
    plotLayout()->addElement(0, 0, m_vb);
    xAxis = m_vb->axis(QCPAxis::atBottom);
    yAxis = m_vb->axis(QCPAxis::atLeft);
    xAxis2 = m_vb->axis(QCPAxis::atTop);
    yAxis2 = m_vb->axis(QCPAxis::atRight);
    setAutoAddPlottableToLegend(false);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Curves of width 2 are stroked as one polyline: a quarter of the cost
    // of the default segment-wise stroke, which dominates a live redraw.
    setPlottingHint(QCP::phFastPolylines, true);
    m_zlayers.insert(0, layer(QStringLiteral("main")));
    // The curves' layer in a buffer of its own, so that appended points can
    // be drawn onto it; the selection rectangle's layer, never used here,
    // would only cost a buffer more to clear and show on every redraw.
    layer(QStringLiteral("main"))->setMode(QCPLayer::lmBuffered);
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    for (QCPAxis *axis : m_vb->axes()) {
        axis->setLabelFont(fontset()[10]);
        axis->setTickLabelFont(fontset()[9]);
    }
    apply_default_colors();
    m_replot_timer = new QTimer(this);
    m_replot_timer->setSingleShot(true);
    m_replot_timer->setTimerType(Qt::PreciseTimer);
    connect(m_replot_timer, &QTimer::timeout, this, [this] { replot(); });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        // A redraw made meanwhile (an immediate one) answers a waiting
        // request: it drew what the request would.
        m_replot_timer->stop();
        m_last_replot.start();
        m_drawn_ranges = axis_ranges();
    });
}

void PlotWidget::resizeEvent(QResizeEvent *event)
{
    if (event->size().isEmpty()) {
        // The last area stays the plot's own (at first the one a new widget
        // has): redraws asked for meanwhile, queued ones too, paint into
        // buffers of that size instead of empty ones.
        QWidget::resizeEvent(event);
        return;
    }
    QCustomPlot::resizeEvent(event);
}

void PlotWidget::request_replot()
{
    // Requests within one frame of the screen make one redraw at its end:
    // a tool's chunks may come faster than anyone sees them.
    if (m_replot_timer->isActive()) return;
    const QScreen *scr = screen();
    const double hz = scr && scr->refreshRate() > 1 ? scr->refreshRate() : 60;
    const qint64 frame_ms = qint64(std::ceil(1000 / hz));
    const qint64 since = m_last_replot.isValid() ? m_last_replot.elapsed() : frame_ms;
    m_replot_timer->start(int(std::max<qint64>(0, frame_ms - since)));
}

namespace {

constexpr QCPAxis::AxisType PLOTWIDGET_AXIS_TYPES[] = {QCPAxis::atLeft, QCPAxis::atRight,
                                                       QCPAxis::atTop, QCPAxis::atBottom};

} // namespace

bool PlotWidget::ranges_as_drawn() const
{
    // Compared in place, without lists: this runs for every chunk a live
    // curve draws.
    qsizetype at = 0;
    for (QCPAxis::AxisType type : PLOTWIDGET_AXIS_TYPES) {
        for (int i = 0; i < m_vb->axisCount(type); ++i) {
            const QCPAxis *axis = m_vb->axis(type, i);
            if (at >= m_drawn_ranges.size()) return false;
            const auto &[drawn_axis, drawn_range] = m_drawn_ranges.at(at++);
            if (drawn_axis != axis || drawn_range != axis->range()) return false;
        }
    }
    return at == m_drawn_ranges.size();
}

QList<QPair<QCPAxis *, QCPRange>> PlotWidget::axis_ranges() const
{
    QList<QPair<QCPAxis *, QCPRange>> out;
    for (QCPAxis::AxisType type : PLOTWIDGET_AXIS_TYPES)
        for (int i = 0; i < m_vb->axisCount(type); ++i)
            out.append({m_vb->axis(type, i), m_vb->axis(type, i)->range()});
    return out;
}

QCPAbstractPaintBuffer *PlotWidget::buffer_of(const QCPLayer *target) const
{
    // The buffers as setupPaintBuffers hands them out: logical layers share
    // the current one, a buffered layer takes the next one alone.
    int index = 0;
    for (int i = 0; i < mLayers.size(); ++i) {
        const QCPLayer *l = mLayers.at(i);
        if (l->mode() == QCPLayer::lmBuffered) {
            ++index;
            if (l == target)
                return index < mPaintBuffers.size() ? mPaintBuffers.at(index).data() : nullptr;
            if (i < mLayers.size() - 1 && mLayers.at(i + 1)->mode() == QCPLayer::lmLogical) ++index;
        }
    }
    return nullptr;
}

bool PlotWidget::draw_appended(PlotCurve *curve, int from)
{
    if (!curve || from < 1 || !isVisible() || m_replot_timer->isActive()) return false;
    QCPLayer *lay = curve->layer();
    if (!lay || lay->mode() != QCPLayer::lmBuffered || !curve->realVisibility()) return false;
    if (hasInvalidatedPaintBuffers() || !ranges_as_drawn()) return false;
    QCPAxis *kx = curve->keyAxis();
    QCPAxis *vy = curve->valueAxis();
    if (kx != m_vb->x_axis() || vy != m_vb->y_axis()) return false;
    // The new points with the one they join, as a redraw would stroke them.
    QCPRange keys, values;
    const QPolygonF line = curve->pixel_line(from, keys, values);
    if (line.isEmpty()) return false;
    if (!kx->range().contains(keys.lower) || !kx->range().contains(keys.upper) ||
        !vy->range().contains(values.lower) || !vy->range().contains(values.upper) ||
        !m_vb->keeps_range(keys, values))
        return false;
    QCPAbstractPaintBuffer *buffer = buffer_of(lay);
    if (!buffer) return false;
    QCPPainter *painter = buffer->startPainting();
    if (!painter) return false;
    if (painter->isActive()) {
        painter->setClipRect(m_vb->rect());
        painter->setAntialiasing(curve->antialiased());
        painter->setPen(curve->pen());
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(line);
    }
    delete painter;
    buffer->donePainting();
    const double grow = std::max(2.0, curve->pen().widthF()) + 2;
    update(line.boundingRect().adjusted(-grow, -grow, grow, grow).toAlignedRect() & m_vb->rect());
    return true;
}

void PlotWidget::apply_default_colors()
{
    const QColor fg = default_foreground();
    const QColor bg = default_background();
    setBackground(QBrush(bg));
    // An opaque background covers the whole widget at every paint: the page
    // under it is then not painted again for each redraw of a live curve.
    setAttribute(Qt::WA_OpaquePaintEvent, bg.alpha() == 255);
    for (QCPAxis *axis : m_vb->axes()) {
        axis->setBasePen(QPen(fg));
        axis->setTickPen(QPen(fg));
        axis->setSubTickPen(QPen(fg));
        axis->setTickLabelColor(fg);
        axis->setLabelColor(fg);
        QColor grid = fg;
        grid.setAlphaF(0.1f);
        axis->grid()->setPen(QPen(grid, 1, Qt::SolidLine));
        axis->grid()->setSubGridVisible(false);
    }
    if (legend) legend->setTextColor(fg);
}

QCPLayer *PlotWidget::layer_for(double z)
{
    if (QCPLayer *l = m_zlayers.value(z)) return l;
    const QString name = QStringLiteral("z%1").arg(z);
    // Layers in the order of their z, between the grid and the axes: the
    // legend stays readable above every item.
    QCPLayer *below = nullptr;
    for (auto it = m_zlayers.cbegin(); it != m_zlayers.cend() && it.key() < z; ++it)
        below = it.value();
    if (below)
        addLayer(name, below, limAbove);
    else
        addLayer(name, layer(QStringLiteral("grid")), limAbove);
    QCPLayer *made = layer(name);
    m_zlayers.insert(z, made);
    return made;
}

void PlotWidget::set_z(QCPLayerable *item, double z)
{
    item->setLayer(layer_for(z));
}
