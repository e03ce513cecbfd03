/*
 * Keeps a straight line's two points at the same y so that it runs horizontally at the value,
 * moves the label's y along with it, and reports no hit so clicks pass to items beneath.
 */
#include "views/plot/infline.h"

InfLine::InfLine(QCustomPlot *plot, double value) : QCPItemStraightLine(plot), m_value(value)
{
    setSelectable(false);
    set_value(value);
}

void InfLine::set_value(double value)
{
    m_value = value;
    point1->setCoords(0, value);
    point2->setCoords(1, value);
    if (m_label) m_label->position->setCoords(m_label->position->coords().x(), value);
}

double InfLine::selectTest(const QPointF &, bool, QVariant *) const
{
    return -1;
}
