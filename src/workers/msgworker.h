#pragma once
// A worker that reports to the GUI with typed messages: signal_post carries
// the WorkerMsg itself, and the receiver dispatches on its id. A run that
// fails is reported as the message `event` (the failure text, level
// "error", 10 s in the status bar), so that the station never looks ready
// with a dead worker.
//
// Threads: as QThreadWorker; post() from the worker's thread, whose signal
// reaches a receiver on another thread queued, in the order posted.

#include "qtx/base/qthreadworker.h"
#include "workers/workermsg.h"

class MsgWorker : public QThreadWorker
{
    Q_OBJECT

public:
    explicit MsgWorker(const QString &name, bool auto_destroy = true);

signals:
    void signal_post(const WorkerMsg &msg);

protected:
    // What the worker holds back (flush_held) goes first, so that messages
    // arrive in the order the worker made them.
    void post(const WorkerMsg &msg)
    {
        flush_held();
        emit signal_post(msg);
    }
    // A worker that holds messages back to send several in one posts them
    // here, through post_held.
    virtual void flush_held() {}
    void post_held(const WorkerMsg &msg) { emit signal_post(msg); }
};
