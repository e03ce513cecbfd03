#pragma once
// The worker that stores the results a tool re-sends: results it failed to
// deliver earlier, which the main worker posts as `fasn_resent_data` and the
// GUI hands on unchanged as the request `data`. On its own thread it stores
// them in the current year's database, every row waiting in one
// transaction with one commit, skipping READY results, invalid date stamps
// and rows already stored (same data_sn and tool_sn), and posts every row it
// stored as `dr_fasn_data_stored`. A stored row leaves the result journal.
// While the year's file refuses the rows (full disk, read-only, damaged)
// they wait and are tried again every second (`store_state` tells the GUI
// when that begins and ends). It writes no curve file and changes no
// live tool state. Told to stop, it first stores everything it holds. When
// the current year's file cannot be opened at its start, its run ends
// (reported as the message `event`) and the owner stores re-sent results
// itself, taking over what was queued here (take_requests).
//
// Threads: construct, start, stop and wait from the owner's (GUI) thread;
// put_msg and take_requests from any thread; everything else on the
// worker's thread.
// signal_post carries the typed WorkerMsg.

#include "store/fasndb.h"
#include "store/store.h"
#include "workers/msgworker.h"
#include "workers/workermsg.h"
#include "workers/workermsgqueue.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>

class DataResyncWorker : public MsgWorker, public WorkerMsgSink
{
public:
    struct Options
    {
        // The yearly files' folder; empty: the store's.
        QString db_folder;
        // The calendar year now.
        std::function<int()> year_now = fasndb_current_year;
    };

    explicit DataResyncWorker(Store &store);
    DataResyncWorker(Store &store, Options opts);
    ~DataResyncWorker() override;

    void put_msg(const WorkerMsg &msg) override;
    // The requests not taken yet, oldest first; the queue is left empty.
    std::deque<WorkerMsg> take_requests();

protected:
    void run() override;
    void wake_for_stop() override;

private:
    void on_req(const WorkerMsg &msg);
    // Stores every waiting row; false (the rows wait) when the file refuses.
    bool store_all();
    void failed(const QString &why);

    // A row waiting to be stored, and its journal number.
    struct Waiting
    {
        QVariantList vals;
        quint64 jseq = 0;
    };

    Store &m_store;
    Options m_opts;
    WorkerMsgQueue m_mq;
    std::deque<Waiting> m_dq; // the worker's thread only
    std::unique_ptr<FasnDbConn> m_db;
    // Why the file refuses the rows; empty while it takes them.
    QString m_failure;
    double m_failure_logged = -1e9;
    QElapsedTimer m_clock;
};
