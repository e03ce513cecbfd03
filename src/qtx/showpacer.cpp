#include "qtx/showpacer.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 pacer_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ShowPacer::ShowPacer(std::function<void()> show, int interval_ms, QObject *parent)
    : QObject(parent), m_show(std::move(show)), m_interval_ms(std::max(1, interval_ms))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ShowPacer::run);
}

void ShowPacer::request()
{
    if (m_timer.isActive()) return;
    // The next tick of a clock shared by every pacer of this interval, an
    // interval after the last show at the earliest: the views of a page
    // show their news in the same turn of the event loop, so that the
    // layouts and paints they ask for are made once for all of them.
    const qint64 now = pacer_now_ms();
    const qint64 earliest = m_last_ms ? std::max(now, m_last_ms + m_interval_ms) : now;
    const qint64 due = (earliest / m_interval_ms + 1) * m_interval_ms;
    m_timer.start(int(due - now));
}

void ShowPacer::flush()
{
    if (!m_timer.isActive()) return;
    m_timer.stop();
    run();
}

void ShowPacer::run()
{
    m_last_ms = pacer_now_ms();
    if (m_show) m_show();
}
