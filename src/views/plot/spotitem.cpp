/*
 * Draws one scatter symbol at a view position once set_point has given it one.
 */
#include "views/plot/spotitem.h"

SpotItem::SpotItem(QCustomPlot *plot)
    : QCPAbstractItem(plot), position(createPosition(QStringLiteral("position")))
{
    setSelectable(false);
}

void SpotItem::set_point(QPointF view)
{
    position->setCoords(view);
    m_has_point = true;
}

double SpotItem::selectTest(const QPointF &, bool, QVariant *) const
{
    // Minus one reports no hit at any distance, so clicks pass to whatever lies below.
    return -1;
}

void SpotItem::draw(QCPPainter *painter)
{
    if (!m_has_point) return;
    m_style.applyTo(painter, m_style.pen());
    m_style.drawShape(painter, position->pixelPosition());
}
