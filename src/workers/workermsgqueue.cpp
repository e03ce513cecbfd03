#include "workers/workermsgqueue.h"

#include <QMutexLocker>

void WorkerMsgQueue::put_msg(const WorkerMsg &msg)
{
    QMutexLocker lock(&m_mutex);
    m_q.push_back(msg);
    m_cond.wakeAll();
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
    if (m_q.empty()) m_cond.wait(&m_mutex, QDeadlineTimer(msecs));
    return !m_q.empty();
}
