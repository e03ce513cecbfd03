#pragma once
// Timers run by polling: a one-shot or repeating timer on the monotonic clock
// fires when its owner runs it and its time has passed; a bounded queue runs
// all due timers (digest) or one per call in turn (poll). Used by the tool
// server and the Modbus server, which have no event loop. One thread only
// (the one that runs its owner's passes).

#include "core/error.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

// Monotonic seconds; injectable so tests drive time by hand.
using MonoClock = std::function<double()>;
MonoClock steady_mono_clock();

class McTimer
{
public:
    // The operation; answering true ends the timer (a repeating one before
    // its count is used up).
    using Func = std::function<bool()>;

    explicit McTimer(MonoClock clock = steady_mono_clock());

    static std::shared_ptr<McTimer> timeout(const QString &name, Func func, double delay,
                                            const QVariantList &args = {},
                                            MonoClock clock = steady_mono_clock());
    // cnt: the number of runs; none or 0 for endless.
    static std::shared_ptr<McTimer> repeat(const QString &name, Func func, double delay,
                                           std::optional<int> cnt = std::nullopt,
                                           const QVariantList &args = {},
                                           MonoClock clock = steady_mono_clock());

    McTimer &set_timeout(const QString &name, Func func, double delay,
                         const QVariantList &args = {});
    McTimer &set_repeat(const QString &name, Func func, double delay,
                        std::optional<int> cnt = std::nullopt, const QVariantList &args = {});

    // When still pending, ends the timer with the reason (default "canceled").
    void cancel(const QString &reason = QString());
    // A repeating timer with a short delay that has nothing to do most of
    // the time (the request pump) tells when it next has: its owner then
    // need not wake for it before. The hint answers monotonic seconds
    // (infinity: nothing to do until something else happens).
    void set_due_hint(std::function<double()> hint) { m_due_hint = std::move(hint); }
    // The monotonic time after which a pending timer has work to do: its
    // expiry, or later as its hint says; infinity once it ended.
    double next_run() const;

    // Runs the timer when it is due; returns done() afterwards.
    QVariant rundone();

    bool pending() const { return !m_ended; }
    // false while pending; else why it ended: true (the operation answered
    // true), "timeout", "endcount", "canceled" or the reason given to cancel.
    QVariant done() const { return m_ended ? m_done : QVariant(false); }
    double delay() const { return m_delay; }
    double expiry() const { return m_expiry; }
    int repeating() const { return m_repeating; }
    const QString &name() const { return m_name; }
    const QVariantList &args() const { return m_args; }

    // "<name>, done=<done>, delay=<delay>, repeating=<n>[, <args>]".
    QString text() const;
    QString debug_text() const { return QStringLiteral("McTimer(%1)").arg(text()); }

private:
    void finish(const QVariant &why);

    MonoClock m_clock;
    QString m_name;
    Func m_func;
    std::function<double()> m_due_hint;
    QVariantList m_args;
    double m_delay = 0;
    double m_expiry = 0;
    int m_repeating = 0;
    bool m_ended = true;
    QVariant m_done;
};

using McTimerPtr = std::shared_ptr<McTimer>;

// Adding to a full queue.
class McTimerQueueFull : public TavoError
{
public:
    McTimerQueueFull() : TavoError(QStringLiteral("McTimerQueue 已滿")) {}
};

class McTimerQueue
{
public:
    static constexpr int MAX_TIMERQUEUE_TIMERS = 256;

    explicit McTimerQueue(MonoClock clock = steady_mono_clock());

    // Adds at the end, or to the silo while the queue runs its timers. Throws
    // McTimerQueueFull when 256 timers are already held (list and silo).
    McTimerPtr add(McTimerPtr timer);
    McTimerPtr add_timeout(const QString &name, McTimer::Func func, double delay,
                           const QVariantList &args = {});
    McTimerPtr add_repeat(const QString &name, McTimer::Func func, double delay,
                          std::optional<int> cnt = std::nullopt, const QVariantList &args = {});

    // Runs every timer in order; returns those that ended during this call.
    QList<McTimerPtr> digest(bool remove_done = true);
    // Runs the next timer in turn; returns it, or null when the queue is empty.
    McTimerPtr poll(bool remove_done = true);
    // The earliest next_run() of its timers (the silo's included); infinity
    // when none is pending.
    double next_run() const;

    // Not allowed while the queue runs its timers.
    void remove_many(const QList<McTimerPtr> &timers);
    void clear();

    const QList<McTimerPtr> &timers() const { return m_timers; }
    const QList<McTimerPtr> &silo() const { return m_silo; }
    // Empty, or "digest" / "poll" while running its timers.
    const QString &flushing() const { return m_flushing; }
    int polling_cnt() const { return m_polling_cnt; }
    const MonoClock &clock() const { return m_clock; }

private:
    void merge_silo();

    MonoClock m_clock;
    QList<McTimerPtr> m_timers;
    QList<McTimerPtr> m_silo;
    QString m_flushing;
    int m_polling_cnt = 0;
};
