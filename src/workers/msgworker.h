#pragma once
// A worker that reports to the GUI with typed messages: signal_post carries
// the WorkerMsg itself, and the receiver dispatches on its id. A run that
// fails is reported as the message `event` (the failure text, level
// "error", 10 s in the status bar), so that the station never looks ready
// with a dead worker.
//
// A worker that posts much may batch its posts: they wait in an outbox and
// leave as one message `batch` once the receivers have let go of the
// previous one (the last reference to a batch dropped tells the worker, on
// whatever thread drops it, and wakes it). However slow the receivers are,
// their queue holds at most one batch of this worker and one message it
// posts at once (post_now); what waits meanwhile goes with the next batch,
// counted in the store's road load, and merged by a worker that posts more
// than the receivers need (held_posts).
//
// Threads: as QThreadWorker; post(), post_now() and flush_posts() from the
// worker's thread, whose signal reaches a receiver on another thread queued,
// in the order posted.

#include "qtx/base/qthreadworker.h"
#include "workers/workermsg.h"

#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

class RoadLoad;

class MsgWorker : public QThreadWorker
{
    Q_OBJECT

public:
    explicit MsgWorker(const QString &name, bool auto_destroy = true);
    ~MsgWorker() override;

signals:
    void signal_post(const WorkerMsg &msg);

protected:
    // What the worker holds back (flush_held) goes first, so that messages
    // arrive in the order the worker made them. Batching: into the outbox.
    void post(const WorkerMsg &msg)
    {
        flush_held();
        put_out(msg);
    }
    // The outbox, then `msg`, at once, whether or not a batch is out: news
    // that must not wait (the station is stopping, or ready).
    void post_now(const WorkerMsg &msg);
    // A worker that holds messages back to send several in one posts them
    // here, through post_held.
    virtual void flush_held() {}
    void post_held(const WorkerMsg &msg) { put_out(msg); }

    // Posts are batched from now on: `wake` is called (from any thread) when
    // the receivers took a batch, and `load` (may be null) counts what the
    // outbox and the batch out hold. With `only_for_held`, `wake` is called
    // only when posts wait in the outbox, the one thing a taken batch lets
    // the worker do; a worker that posts nothing meanwhile sleeps on.
    void set_batching(std::function<void()> wake, RoadLoad *load, bool only_for_held = false);
    // No batch taken later wakes the worker (its destructor, before the
    // members `wake` uses go).
    void end_batching();
    // Sends the outbox as one batch unless the previous one is still out;
    // true when nothing is left waiting.
    bool flush_posts();
    // What is held back and the outbox, at once (the run's end).
    void send_posts_now();
    bool posts_waiting() const { return !m_outbox.isEmpty(); }
    bool batch_out() const;
    // Monotonic seconds when the oldest message of the outbox was posted.
    double oldest_post() const { return m_oldest; }
    // The outbox, for a worker that merges what waits in it; once it has
    // changed it, recount_held() counts it again in the road load.
    QList<WorkerMsg> &held_posts() { return m_outbox; }
    void recount_held();

private:
    struct Gate;
    void put_out(const WorkerMsg &msg);
    void send_outbox();

    std::shared_ptr<Gate> m_gate; // set when batching
    RoadLoad *m_load = nullptr;
    QList<WorkerMsg> m_outbox;
    qint64 m_outbox_bytes = 0;
    double m_oldest = 0;
};
