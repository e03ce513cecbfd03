#include "views/plot/rangeclamp.h"

RangeClamp *RangeClamp::of(QCPAxis *axis)
{
    if (auto *c = axis->findChild<RangeClamp *>(QString(), Qt::FindDirectChildrenOnly)) return c;
    return new RangeClamp(axis);
}

RangeClamp::RangeClamp(QCPAxis *axis) : QObject(axis), m_axis(axis)
{
    // Reads the axis's range rather than the signal's argument: a nested
    // change made by another receiver may already have replaced it.
    connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, &RangeClamp::apply);
}

void RangeClamp::set_limits(const AxisLimits &limits)
{
    m_limits = limits;
    apply();
}

void RangeClamp::apply()
{
    const QCPRange clamped = clamp_range(m_axis->range(), m_limits);
    if (clamped != m_axis->range()) m_axis->setRange(clamped);
}
