#pragma once
// Keeps one axis within its limits: every range change is clamped at once,
// which QCustomPlot itself does not offer. Owned by its axis. GUI thread.

#include "views/plot/viewbox.h"

#include <QObject>

class RangeClamp : public QObject
{
    Q_OBJECT

public:
    // The clamp of `axis`, made on first use.
    static RangeClamp *of(QCPAxis *axis);

    // New limits; the current range is clamped at once.
    void set_limits(const AxisLimits &limits);
    const AxisLimits &limits() const { return m_limits; }

private:
    explicit RangeClamp(QCPAxis *axis);
    void apply();

    QCPAxis *m_axis;
    AxisLimits m_limits;
};
