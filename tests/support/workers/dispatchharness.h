#pragma once
// Stands in for the GUI's worker-message dispatcher in tests and benchmarks:
// it takes the workers' posts (batches unpacked) on its own thread, queued,
// and calls the store's display operations the way the dispatcher does (a
// chunk to the displayed running curve, a result ending it, rows that no
// worker stores committed with every row waiting once the messages queued
// before are handled, re-sent results handed to the data-resync worker, a
// job reset, a tool's connection and disconnection). It keeps what it saw
// for the test to read. The thread it was made on only.

#include "store/store.h"
#include "workers/workermsg.h"

#include <QList>
#include <QObject>
#include <QVariantList>

#include <functional>

class MsgWorker;
class WorkerMsgSink;

class DispatchHarness : public QObject
{
    Q_OBJECT

public:
    DispatchHarness(Store &store, WorkerMsgSink *resync = nullptr);

    // Connects the worker's signal_post to on_worker_post.
    void attach(MsgWorker *worker);

    int count(WorkerMsgId id) const;
    // Commits the rows waiting now (a stopped station's last ones).
    void flush();
    // Called with each row committed, live or re-sent (a benchmark's clock).
    std::function<void(const QVariantList &row)> on_stored;
    // Called with each curve chunk once the running curve holds it, in the
    // order the chunks came (a message may carry several).
    std::function<void(const QString &sn, const QByteArray &chunk, const CurveChunksPtr &running)>
        on_curve;
    // Called with each post once the harness has taken all of it, in the
    // same event: what it calls sees the counts and the store as they stand
    // after that post.
    std::function<void(const WorkerMsg &batch)> after_post;
    // Commits that the file refused.
    int refused_commits = 0;
    QList<WorkerMsg> of(WorkerMsgId id) const;
    // The curve chunks of every fasn_curve message kept, in the order they came.
    QList<CurveChunkMsg> curve_chunks() const;

    // With keep false only the counts below are kept (a benchmark's choice).
    bool keep = true;
    // Every message, in the order taken.
    QList<WorkerMsg> msgs;
    // Results taken (the completed FasnData of each not dropped).
    QList<Record> updates;
    // Rows stored, live and re-sent, in the order their news came.
    QList<QVariantList> stored_rows;
    int stored_live = 0;
    int stored_resent = 0;

public slots:
    void on_worker_post(const WorkerMsg &m);

private:
    void take(const WorkerMsg &m);
    void schedule_commit();

    Store &m_store;
    WorkerMsgSink *m_resync;
    bool m_commit_queued = false;
};
