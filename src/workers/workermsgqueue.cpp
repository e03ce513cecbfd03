#include "workers/workermsgqueue.h"

#include <QMutexLocker>

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

WorkerMsgQueue::WorkerMsgQueue() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WorkerMsgQueue::signal_fd()
{
    if (!m_wake.valid()) return;
    const uint64_t one = 1;
    // A full counter already wakes the reader: nothing to retry.
    [[maybe_unused]] const ssize_t n = ::write(m_wake.get(), &one, sizeof one);
}

void WorkerMsgQueue::wake()
{
    QMutexLocker lock(&m_mutex);
    m_woken = true;
    m_cond.wakeAll();
    m_pause_cond.wakeAll();
    signal_fd();
}

void WorkerMsgQueue::put_msg(const WorkerMsg &msg)
{
    QMutexLocker lock(&m_mutex);
    const bool was_empty = m_q.empty();
    m_q.push_back(msg);
    // A queue that already held a message has woken its taker, who takes
    // everything queued before it sleeps again: a wake-up for each message
    // would cost the putting thread a system call, and the taker one more
    // turn, for nothing.
    if (!was_empty) return;
    m_cond.wakeAll();
    signal_fd();
}

std::deque<WorkerMsg> WorkerMsgQueue::take_all()
{
    QMutexLocker lock(&m_mutex);
    std::deque<WorkerMsg> out;
    out.swap(m_q);
    return out;
}

bool WorkerMsgQueue::empty() const
{
    QMutexLocker lock(&m_mutex);
    return m_q.empty();
}

bool WorkerMsgQueue::wait(int msecs)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer until(msecs);
    while (m_q.empty() && !m_woken && !until.hasExpired())
        m_cond.wait(&m_mutex, until);
    m_woken = false;
    return !m_q.empty();
}

void WorkerMsgQueue::pause(int msecs)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer until(msecs);
    // Its own condition: a put does not wake a pause.
    while (!m_woken && !until.hasExpired())
        m_pause_cond.wait(&m_mutex, until);
    m_woken = false;
}
