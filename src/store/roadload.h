#pragma once
// What the station holds in memory of results on their road: rows waiting
// for the year's file and news waiting for the window, counted in bytes
// (estimated from the values held) against one bound. The thread that takes
// a result adds what it holds, whoever ends its road takes it off again;
// past the bound the station slows its acknowledgements until storing has
// caught up, so memory is bounded before the disk is. Any thread.

#include "core/record.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>

class RoadLoad
{
public:
    static constexpr qint64 DEFAULT_BOUND = qint64(64) * 1024 * 1024;

    void add(qint64 bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    // Sequentially consistent with wake_at: the taker's fall and the
    // waiter's mark are each seen by the other's next look, so a waiter is
    // never left armed below the mark with nobody to call it.
    void sub(qint64 bytes)
    {
        const qint64 left = m_bytes.fetch_sub(bytes) - bytes;
        if (left <= m_room_at.load()) room();
    }
    // News that waits only for the window (posts it has not taken): counted
    // in the load like the rest, and told apart, since holding the tools
    // back does not help the year's file with it.
    void add_window(qint64 bytes)
    {
        m_window.fetch_add(bytes, std::memory_order_relaxed);
        add(bytes);
    }
    void sub_window(qint64 bytes)
    {
        m_window.fetch_sub(bytes, std::memory_order_relaxed);
        sub(bytes);
    }
    qint64 bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    qint64 window_bytes() const { return m_window.load(std::memory_order_relaxed); }
    qint64 bound() const { return m_bound.load(std::memory_order_relaxed); }
    void set_bound(qint64 bytes) { m_bound.store(bytes, std::memory_order_relaxed); }

    // Who waits for room: `waker` is called (on the thread that took the
    // load off) once the load is down to the mark of the last wake_at. None:
    // nobody waits; returns once a call in progress has ended, so the waiter
    // may go.
    void set_waker(std::function<void()> waker);
    // Arms the waker for the load falling to `at` bytes or less; it fires
    // once. False (not armed) when the load is there already.
    bool wake_at(qint64 at);

private:
    static constexpr qint64 kUnarmed = std::numeric_limits<qint64>::min();
    void room();

    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_window{0};
    std::atomic<qint64> m_bound{DEFAULT_BOUND};
    std::atomic<qint64> m_room_at{kUnarmed};
    std::mutex m_waker_mutex;
    std::function<void()> m_waker;
};

// Estimates of the heap a value takes: the value itself and what it owns
// (texts and bytes counted whole, although copies share them). Keys of a
// record are not counted: every record of a layout shares them.
qint64 approx_bytes(const QVariant &v);
qint64 approx_bytes(const QVariantList &vals);
qint64 approx_bytes(const Record &rec);
// A curve's list of `chunks` chunks holding `bytes` bytes in all.
inline qint64 approx_curve_bytes(qint64 chunks, qint64 bytes)
{
    return 64 + 32 * chunks + bytes;
}
