#include "views/plot/plotwidget.h"

#include "qtx/fontset.h"
#include "views/plot/plotstyle.h"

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
    for (QCPAxis *axis : m_vb->axes()) {
        axis->setLabelFont(fontset()[10]);
        axis->setTickLabelFont(fontset()[9]);
    }
    apply_default_colors();
}

void PlotWidget::apply_default_colors()
{
    const QColor fg = default_foreground();
    setBackground(QBrush(default_background()));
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
