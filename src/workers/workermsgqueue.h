#pragma once
// A worker's request queue: first in, first out, any thread puts, the
// worker's own thread takes. A taker may wait a bounded time for the next
// message instead of sleeping, so that a message is served as soon as it
// comes; a taker that waits in poll() for other descriptors too watches
// wake_fd(), which becomes readable when a message is put in the empty queue
// (the taker drains it, and takes everything queued before it waits again).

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
    // A wake ends it too.
    bool wait(int msecs);
    // Returns after `msecs` whatever is put meanwhile, or at a wake.
    void pause(int msecs);
    // Ends a wait or a pause now (a stop); made while the taker is not
    // waiting, it ends the taker's next wait or pause at once: a stop or a
    // taken batch is never slept through.
    void wake();
    // An eventfd written at a put in the empty queue and at every wake; -1
    // when none could be made.
    int wake_fd() const { return m_wake.get(); }

private:
    void signal_fd();

    mutable QMutex m_mutex;
    QWaitCondition m_cond;
    QWaitCondition m_pause_cond;
    std::deque<WorkerMsg> m_q;
    FileFd m_wake;
    // A wake not yet seen by a wait or a pause.
    bool m_woken = false;
};
