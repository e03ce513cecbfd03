#pragma once
// A worker's request queue: first in, first out, any thread puts, the
// worker's own thread takes. A taker may wait a bounded time for the next
// message instead of sleeping, so that a message is served as soon as it
// comes; a taker that waits in poll() for other descriptors too watches
// wake_fd(), which becomes readable with every message put (the taker
// drains it).

#include "core/filefd.h"
#include "workers/workermsg.h"

#include <QMutex>
#include <QWaitCondition>

#include <deque>

class WorkerMsgQueue : public WorkerMsgSink
{
public:
    WorkerMsgQueue();

    void put_msg(const WorkerMsg &msg) override;
    // Everything queued, oldest first; the queue is left empty.
    std::deque<WorkerMsg> take_all();
    bool empty() const;
    // Returns when a message is queued or after `msecs`; true when one is.
    bool wait(int msecs);
    // Ends a wait now (a stop).
    void wake();
    // An eventfd written at every put and wake; -1 when none could be made.
    int wake_fd() const { return m_wake.get(); }

private:
    void signal_fd();

    mutable QMutex m_mutex;
    QWaitCondition m_cond;
    std::deque<WorkerMsg> m_q;
    FileFd m_wake;
};
