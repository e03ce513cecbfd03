/*
 * Implements timers driven by polling. A McTimer holds an operation, a delay and an expiry read
 * from its injected monotonic clock. Nothing happens until its owner calls rundone, which runs the
 * operation once the clock has passed the expiry and records why the timer ended. McTimerQueue
 * holds up to 256 timers and runs either all of them (digest) or one per call in turn (poll).
 * While a pass runs, new timers go to a side list, the silo, which is appended afterwards, so the
 * list being walked never changes under an operation that adds timers.
 */
#include "link/mctimer.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>

MonoClock steady_mono_clock()
{
    // Seconds since steady_clock's arbitrary epoch, so only differences between readings mean
    // anything.
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

McTimer::McTimer(MonoClock clock) : m_clock(std::move(clock)) {}

McTimerPtr McTimer::timeout(const QString &name, Func func, double delay, const QVariantList &args,
                            MonoClock clock)
{
    auto t = std::make_shared<McTimer>(std::move(clock));
    t->set_timeout(name, std::move(func), delay, args);
    return t;
}

McTimerPtr McTimer::repeat(const QString &name, Func func, double delay, std::optional<int> cnt,
                           const QVariantList &args, MonoClock clock)
{
    auto t = std::make_shared<McTimer>(std::move(clock));
    t->set_repeat(name, std::move(func), delay, cnt, args);
    return t;
}

McTimer &McTimer::set_timeout(const QString &name, Func func, double delay,
                              const QVariantList &args)
{
    m_name = name;
    m_func = std::move(func);
    m_args = args;
    m_delay = delay;
    m_ended = false;
    m_done = QVariant();
    m_repeating = 0;
    // The expiry counts from the clock at setting time, so setting a timer that is still pending
    // restarts it and clears any earlier result.
    m_expiry = m_clock() + delay;
    return *this;
}

McTimer &McTimer::set_repeat(const QString &name, Func func, double delay, std::optional<int> cnt,
                             const QVariantList &args)
{
    set_timeout(name, std::move(func), delay, args);
    // m_repeating holds the mode: 0 is one-shot, a positive value is the runs left, -1 is endless.
    // For example, cnt 3 gives 3, while none or 0 gives -1.
    m_repeating = (cnt && *cnt != 0) ? *cnt : -1;
    return *this;
}

void McTimer::cancel(const QString &reason)
{
    // A timer that has already ended keeps its first reason.
    if (m_ended) return;
    finish(reason.isEmpty() ? QStringLiteral("canceled") : reason);
}

void McTimer::finish(const QVariant &why)
{
    m_ended = true;
    m_done = why;
}

QVariant McTimer::rundone()
{
    if (m_ended) return m_done;
    const double now = m_clock();
    // Strictly later: a zero delay never fires in the instant it was set.
    if (!(now > m_expiry)) return done();
    if (m_repeating != 0) {
        // The count is taken before the run. With cnt 2, the first run leaves 1; the second takes
        // it to 0 and records "endcount", and the operation still runs that last time. If it
        // answers true, finish overwrites the reason with true.
        if (m_repeating > 0 && --m_repeating == 0) finish(QStringLiteral("endcount"));
        if (m_func && m_func()) finish(true);
        // The next expiry counts from this run's clock reading, not from the old expiry, so a late
        // run delays later ones instead of catching up. With delay 1 and expiry 10, a run at 10.4
        // sets the next expiry to 11.4.
        if (!m_ended) m_expiry = now + m_delay;
    } else {
        const bool r = m_func && m_func();
        // A one-shot ends after its single run either way, also when no operation is set.
        finish(r ? QVariant(true) : QVariant(QStringLiteral("timeout")));
    }
    return done();
}

double McTimer::next_run() const
{
    if (m_ended) return std::numeric_limits<double>::infinity();
    // The hint can only postpone the expiry, never bring it forward.
    return m_due_hint ? std::max(m_expiry, m_due_hint()) : m_expiry;
}

QString McTimer::text() const
{
    const QVariant d = done();
    // Bools print as True or False; every other value prints through QVariant::toString.
    QString dtext = d.typeId() == QMetaType::Bool
                        ? (d.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                        : d.toString();
    QStringList parts{m_name, QStringLiteral("done=%1").arg(dtext),
                      QStringLiteral("delay=%1").arg(m_delay),
                      QStringLiteral("repeating=%1").arg(m_repeating)};
    for (const QVariant &a : m_args)
        parts.append(a.toString());
    return parts.join(QStringLiteral(", "));
}

McTimerQueue::McTimerQueue(MonoClock clock) : m_clock(std::move(clock)) {}

McTimerPtr McTimerQueue::add(McTimerPtr timer)
{
    // The silo counts too, so timers added during a pass cannot push the total past the limit.
    if (m_timers.size() + m_silo.size() >= MAX_TIMERQUEUE_TIMERS) throw McTimerQueueFull();
    // A non-empty m_flushing means digest or poll is running.
    if (m_flushing.isEmpty())
        m_timers.append(timer);
    else
        m_silo.append(timer);
    return timer;
}

McTimerPtr McTimerQueue::add_timeout(const QString &name, McTimer::Func func, double delay,
                                     const QVariantList &args)
{
    return add(McTimer::timeout(name, std::move(func), delay, args, m_clock));
}

McTimerPtr McTimerQueue::add_repeat(const QString &name, McTimer::Func func, double delay,
                                    std::optional<int> cnt, const QVariantList &args)
{
    return add(McTimer::repeat(name, std::move(func), delay, cnt, args, m_clock));
}

void McTimerQueue::merge_silo()
{
    m_timers += m_silo;
    m_silo.clear();
}

QList<McTimerPtr> McTimerQueue::digest(bool remove_done)
{
    QList<McTimerPtr> ended;
    m_flushing = QStringLiteral("digest");
    // A copy: an operation may clear the queue while it runs.
    const QList<McTimerPtr> run = m_timers;
    // Timers added during this loop are in the silo and first run on the next call.
    for (const McTimerPtr &t : run) {
        t->rundone();
        if (!t->pending()) ended.append(t);
    }
    m_flushing.clear();
    if (remove_done && !ended.isEmpty())
        m_timers.removeIf([&](const McTimerPtr &t) { return ended.contains(t); });
    // The silo is merged after the ended timers are removed, so new timers come after the
    // survivors.
    merge_silo();
    return ended;
}

McTimerPtr McTimerQueue::poll(bool remove_done)
{
    if (m_timers.isEmpty()) return nullptr;
    // m_polling_cnt is the next index, wrapped by the current size. With 3 timers and a count of
    // 5, index 2 runs.
    const int idx = m_polling_cnt % int(m_timers.size());
    m_flushing = QStringLiteral("poll");
    McTimerPtr t = m_timers.at(idx);
    t->rundone();
    const bool ended = !t->pending();
    // The operation may have cleared the queue; only remove what is still there.
    if (ended && remove_done && idx < m_timers.size() && m_timers.at(idx) == t)
        m_timers.removeAt(idx), m_polling_cnt = idx;
    else
        m_polling_cnt = idx + 1;
    m_flushing.clear();
    merge_silo();
    return t;
}

double McTimerQueue::next_run() const
{
    double t = std::numeric_limits<double>::infinity();
    for (const auto *list : {&m_timers, &m_silo})
        for (const McTimerPtr &timer : *list)
            t = std::min(t, timer->next_run());
    return t;
}

void McTimerQueue::remove_many(const QList<McTimerPtr> &timers)
{
    // Removing while a pass runs would change the list that digest or poll relies on.
    if (!m_flushing.isEmpty()) throw TavoError(QStringLiteral("remove_many during queue flushing"));
    m_timers.removeIf([&](const McTimerPtr &t) { return timers.contains(t); });
}

void McTimerQueue::clear()
{
    m_timers.clear();
    m_silo.clear();
    m_flushing.clear();
    m_polling_cnt = 0;
}
