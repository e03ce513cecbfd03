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
    if (m_commit_queued) return;
    m_commit_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_commit_queued = false;
            flush();
        },
        Qt::QueuedConnection);
}

void DispatchHarness::flush()
{
    const FasnCommit c = m_store.commit_fasn_recs();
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
    if (keep) msgs.append(m);

    using Id = WorkerMsgId;
    switch (m.id) {
    case Id::fasn_curve:
        for (const CurveChunkMsg &c : m.curves) {
            const CurveChunksPtr running = m_store.append_curve_rawdata(c.conn, c.chunk);
            if (on_curve) on_curve(c.conn->mid(), c.chunk, running);
        }
        break;
    case Id::fasn_data:
        if (const auto saved = m_store.queue_fasn_recs(m.conn, m.rec, m.jseq)) {
            if (keep) updates.append(saved->fasn);
            if (saved->pending) schedule_commit();
        }
        break;
    case Id::fasn_resent_data:
        if (m_resync)
            m_resync->put_msg({.id = Id::data, .conn = m.conn, .data = m.data, .jseq = m.jseq});
        break;
    case Id::dr_fasn_data_stored:
        if (keep) stored_rows.append(m.row);
        ++stored_resent;
        if (on_stored) on_stored(m.row);
        break;
    case Id::seq_onset:
        m_store.update_seq_onset(m.sn, m.rec);
        break;
    case Id::synmsg:
        m_store.update_synmsg(m.sn, m.flags, m.barcode);
        break;
    case Id::tool_conn:
        if (m.state == 1 || m.state == 2)
            m_store.renew_fasn_info(m.sn);
        else if (m.state == 0)
            m_store.preserve_fasn_info(m.sn, m.rec);
        break;
    default:
        break;
    }
}
