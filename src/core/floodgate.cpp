#include "core/floodgate.h"

std::optional<qint64> FloodGate::pass(const QString &cause, double now)
{
    const auto it = m_causes.find(cause);
    if (it == m_causes.end()) {
        m_causes.insert(cause, Cause{now, 0});
        return 1;
    }
    // A clock that went back lets the next event through rather than none.
    if (now - it->last < m_period && now >= it->last) {
        ++it->held;
        return std::nullopt;
    }
    const qint64 count = it->held + 1;
    it->last = now;
    it->held = 0;
    return count;
}

qint64 FloodGate::held(const QString &cause) const
{
    const auto it = m_causes.constFind(cause);
    return it == m_causes.cend() ? 0 : it->held;
}
