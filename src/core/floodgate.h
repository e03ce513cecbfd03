#pragma once
// Lets an event that can repeat under a flood (a refused connection, a
// failing accept) through at most once per period for each cause, and counts
// the ones held back in between, so that a flood gives one log line and one
// report a period, carrying the count, instead of thousands.
// Belongs to the thread of its owner.

#include <QHash>
#include <QString>

#include <optional>

class FloodGate
{
public:
    explicit FloodGate(double period_secs = 1.0) : m_period(period_secs) {}

    // Counts one event of `cause` at `now` (monotonic seconds). When it may
    // pass, returns how many events of that cause came since the last one
    // that passed, this one included; else nullopt.
    std::optional<qint64> pass(const QString &cause, double now);
    // Events of `cause` held back since the last one that passed.
    qint64 held(const QString &cause) const;

private:
    struct Cause
    {
        double last = 0;
        qint64 held = 0;
    };
    QHash<QString, Cause> m_causes;
    double m_period;
};
