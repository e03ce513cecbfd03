/*
 * Stands in for the GUI's dispatcher. Each worker post is unpacked by for_each_msg into take,
 * which keeps the message when keep is set and calls the store operation that matches its id. Rows
 * queued for the store are committed by one queued flush that covers every fasn_rows message taken
 * before it runs. Stored-row counts come from two paths: flush, for rows this harness commits, and
 * dr_fasn_data_stored messages, for rows a worker stored.
 */
#include "support/workers/dispatchharness.h"

#include "workers/msgworker.h"

#include <algorithm>

DispatchHarness::DispatchHarness(Store &store, WorkerMsgSink *resync)
    : m_store(store), m_resync(resync)
{
}

void DispatchHarness::attach(MsgWorker *worker)
{
    connect(worker, &MsgWorker::signal_post, this, &DispatchHarness::on_worker_post);
}

void DispatchHarness::schedule_commit()
{
    // While a commit is already queued, further fasn_rows messages add rows to the store's queue
    // only; the pending flush commits them all.
    if (m_commit_queued) return;
    m_commit_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before flushing, so a fasn_rows message taken after this point
            // queues a new commit.
            m_commit_queued = false;
            flush();
        },
        Qt::QueuedConnection);
}

void DispatchHarness::flush()
{
    const FasnCommit c = m_store.commit_fasn_recs();
    // A refused commit is counted, yet every row it returns is still tallied below.
    if (c.error) ++refused_commits;
    for (const FasnCommitted &r : c.rows) {
        if (keep) stored_rows.append(r.row);
        if (r.resent)
            ++stored_resent;
        else
            ++stored_live;
        if (on_stored) on_stored(r.row);
    }
}

int DispatchHarness::count(WorkerMsgId id) const
{
    return int(
        std::count_if(msgs.begin(), msgs.end(), [id](const WorkerMsg &m) { return m.id == id; }));
}

QList<WorkerMsg> DispatchHarness::of(WorkerMsgId id) const
{
    QList<WorkerMsg> out;
    for (const WorkerMsg &m : msgs)
        if (m.id == id) out.append(m);
    return out;
}

QList<CurveChunkMsg> DispatchHarness::curve_chunks() const
{
    QList<CurveChunkMsg> out;
    for (const WorkerMsg &m : msgs)
        if (m.id == WorkerMsgId::fasn_curve) out.append(m.curves);
    return out;
}

void DispatchHarness::on_worker_post(const WorkerMsg &m)
{
    // after_post runs once per post, only after every message in the batch has been taken.
    for_each_msg(m, [this](const WorkerMsg &x) { take(x); });
    if (after_post) after_post(m);
}

void DispatchHarness::take(const WorkerMsg &m)
{
    if (keep) msgs.append(m);

    using Id = WorkerMsgId;
    switch (m.id) {
    case Id::fasn_curve:
        for (const CurveChunkMsg &c : m.curves) {
            const CurveChunksPtr running = m_store.append_curve_rawdata(
                c.conn, c.chunk, c.time > 0 ? std::optional<double>(c.time) : std::nullopt);
            if (on_curve) on_curve(c.conn->mid(), c.chunk, running);
        }
        break;
    case Id::fasn_data:
        m_store.turn_fasn_curve(m.conn->mid());
        if (keep) updates.append(m.rec);
        break;
    case Id::fasn_rows:
        m_store.queue_row_jobs(std::vector<FasnRowJob>(m.rows.cbegin(), m.rows.cend()));
        schedule_commit();
        break;
    case Id::fasn_resent_data:
        // With no resync sink, re-sent data is dropped; with one, it is re-posted as a plain data
        // message with the same connection, data and ticket.
        if (m_resync)
            m_resync->put_msg({.id = Id::data, .conn = m.conn, .data = m.data, .ticket = m.ticket});
        break;
    case Id::dr_fasn_data_stored:
        if (keep) stored_rows.append(m.row);
        if (m.resent)
            ++stored_resent;
        else
            ++stored_live;
        if (on_stored) on_stored(m.row);
        break;
    case Id::seq_onset:
        if (m.rec.value(QStringLiteral("job_reset")).toLongLong() != 0)
            m_store.renew_fasn_info(m.sn);
        break;
    case Id::tool_conn:
        // States 1 and 2 renew the tool's info, state 0 preserves it with its left value or a
        // default LiveLeft, and any other state does nothing.
        if (m.state == 1 || m.state == 2)
            m_store.renew_fasn_info(m.sn);
        else if (m.state == 0)
            m_store.preserve_fasn_info(m.sn, m.rec, m.left ? *m.left : LiveLeft());
        break;
    default:
        break;
    }
}
