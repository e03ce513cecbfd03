#include "workers/newslane.h"

#include "core/debug.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include <pthread.h>

NewsLane::NewsLane(QString name, std::chrono::microseconds pace,
                   std::chrono::microseconds stream_gap)
    : m_name(std::move(name)), m_pace(pace), m_stream_gap(stream_gap)
{
}

NewsLane::~NewsLane()
{
    finish();
}

void NewsLane::start(Idle idle)
{
    if (running()) return;
    m_idle = std::move(idle);
    m_finish = false;
    m_woken = false;
    m_pacing = false;
    m_running.store(true, std::memory_order_release);
    m_thread = std::thread([this] { run(); });
}

void NewsLane::finish(Task last)
{
    if (!running()) {
        if (last) run_task(last);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_last = std::move(last);
        m_finish = true;
    }
    m_cond.notify_one();
    m_thread.join();
    m_running.store(false, std::memory_order_release);
}

void NewsLane::put(Task task)
{
    if (!running()) {
        run_task(task);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty() && !m_pacing) m_owed = true;
    m_tasks.push_back(std::move(task));
}

void NewsLane::kick()
{
    if (!std::exchange(m_owed, false)) return;
    // While the lane works through a run the notification finds no sleeper
    // and costs no system call.
    m_cond.notify_one();
}

void NewsLane::fence()
{
    if (!running()) return;
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    put([&done] { done.set_value(); });
    // A wake, not a kick: it also ends a pause.
    m_owed = false;
    wake();
    ran.wait();
}

void NewsLane::wake()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_cond.notify_one();
}

void NewsLane::run_task(const Task &task) const
{
    try {
        task();
    } catch (const std::exception &e) {
        peekerr(m_name, "error:", e);
    }
}

int NewsLane::run_idle() const
{
    if (!m_idle) return -1;
    try {
        return m_idle();
    } catch (const std::exception &e) {
        peekerr(m_name, "error:", e);
        return -1;
    }
}

void NewsLane::run()
{
    pthread_setname_np(pthread_self(), m_name.left(15).toUtf8().constData());
    using Clock = std::chrono::steady_clock;
    std::vector<Task> batch;
    int wait_ms = -1;
    Clock::time_point paced_until;
    // When the lane last took tasks: a take soon after it means tasks keep
    // coming, and the lane then pauses after its run.
    Clock::time_point last_take = Clock::now() - m_stream_gap;
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_pacing) {
                Clock::time_point until = paced_until;
                if (wait_ms >= 0)
                    until = std::min(until, Clock::now() + std::chrono::milliseconds(wait_ms));
                m_cond.wait_until(lock, until, [this] { return m_woken || m_finish; });
            } else {
                const auto ready = [this] { return !m_tasks.empty() || m_woken || m_finish; };
                if (wait_ms < 0)
                    m_cond.wait(lock, ready);
                else if (wait_ms > 0)
                    m_cond.wait_for(lock, std::chrono::milliseconds(wait_ms), ready);
            }
            // The emptied list goes back with its room: the next run's
            // puts do not grow it again from nothing.
            batch.swap(m_tasks);
            m_woken = false;
            // Tasks keep coming: the next ones wait for the pause's end. A
            // take long after the last one (a live curve's news every few
            // tens of ms) needs no pause: the lane sleeps until the next
            // kick instead of waking once more at the pause's end.
            m_pacing = false;
            if (!batch.empty()) {
                const Clock::time_point now = Clock::now();
                m_pacing = now - last_take < m_stream_gap;
                last_take = now;
                if (m_pacing) paced_until = now + m_pace;
            }
            finishing = m_finish && batch.empty();
        }
        for (const Task &t : batch)
            run_task(t);
        batch.clear();
        wait_ms = run_idle();
        if (finishing) break;
    }
    if (m_last) run_task(m_last);
}
