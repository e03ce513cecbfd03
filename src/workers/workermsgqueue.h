#pragma once
// A worker's request queue: first in, first out, any thread puts, the
// worker's own thread takes. A taker may wait a bounded time for the next
// message instead of sleeping, so that a message is served as soon as it
// comes.

#include "workers/workermsg.h"

#include <QMutex>
#include <QWaitCondition>

#include <deque>

class WorkerMsgQueue : public WorkerMsgSink
{
public:
    void put_msg(const WorkerMsg &msg) override;
    // Everything queued, oldest first; the queue is left empty.
    std::deque<WorkerMsg> take_all();
    bool empty() const;
    // Returns when a message is queued or after `msecs`; true when one is.
    bool wait(int msecs);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_cond;
    std::deque<WorkerMsg> m_q;
};
