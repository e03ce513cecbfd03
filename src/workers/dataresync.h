#pragma once
// The worker that writes result rows into the year's database: the live
// results' row jobs that the main worker hands it (`fasn_rows`, with their
// curves) and the results a tool re-sends (`data`: results it failed to
// deliver earlier). On its own thread, with its own connection, it stores
// every row waiting in one transaction with one commit, on its own clock: as
// soon as rows wait, again while the previous commit brought more. Re-sent
// READY results, invalid date stamps and rows already stored (same data_sn
// and tool_sn) are skipped. A live result's curve file is written before
// the commit, and once stored the result gets its row id in the store's live
// maps. Every row stored is posted as `dr_fasn_data_stored` (batched). Its
// commits leave their log unflushed (the journal keeps what they hold): the
// log is flushed at most every LOG_FLUSH_MS, and then the records of the
// rows committed before are released from the result journal, so one flush
// covers many commits and the disk is left to the journal's flushes, which
// the tools wait for. Each year's log is flushed through a descriptor held
// from before the commits it covers (FasnDbConn::flush_log); once that log
// is refused (the disk refused its flush, or SQLite met an I/O error on the
// file, here or anywhere in the process), nothing committed to that file is
// taken for on disk in this run: those records stay in the journal and are
// stored at the next start (`store_state` 2 tells the GUI, for good). While
// the year's file refuses the rows (full disk, read-only, damaged) they wait
// and are tried again every second (`store_state` 1 and 0 tell the GUI when
// that begins and ends). Told to stop, it first stores everything it holds,
// for at most a second from then (waits for a lock on the file included);
// what is left stays in the result journal, for the next start. When the
// current year's file cannot be opened at its start, its run ends (reported
// as the message `event`) and the owner stores the rows itself: hand_over()
// then gives it what was queued here and sends it every later request.
//
// Threads: construct, start, stop and wait from the owner's (GUI) thread;
// put_msg, sink, hand_over and take_requests from any thread; everything
// else on the worker's thread. signal_post carries the typed WorkerMsg.

#include "store/fasndb.h"
#include "store/store.h"
#include "workers/msgworker.h"
#include "workers/stopdeadline.h"
#include "workers/workermsg.h"
#include "workers/workermsgqueue.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class DataResyncWorker : public MsgWorker, public WorkerMsgSink
{
public:
    // The longest a committed row waits for its log's flush, and so keeps
    // its journal record.
    static constexpr int LOG_FLUSH_MS = 100;

    struct Options
    {
        // The yearly files' folder; empty: the store's.
        QString db_folder;
        // The calendar year now.
        std::function<int()> year_now = fasndb_current_year;
        // How a year's log is made durable (0, or -1 with errno): fdatasync
        // when unset.
        FasnDataSync log_datasync;
    };

    explicit DataResyncWorker(Store &store);
    DataResyncWorker(Store &store, Options opts);
    ~DataResyncWorker() override;

    void put_msg(const WorkerMsg &msg) override;
    // The worker's request queue for other threads to keep (the main worker
    // puts the rows there): put_msg of this worker.
    std::shared_ptr<WorkerMsgSink> sink() const;
    // The requests not taken yet, oldest first; the queue is left empty.
    std::deque<WorkerMsg> take_requests();
    // From now on every request put here goes to `to`; returns those not
    // taken yet, oldest first.
    std::deque<WorkerMsg> hand_over(std::shared_ptr<WorkerMsgSink> to);

protected:
    void run() override;
    void wake_for_stop() override;

private:
    struct Inbox;
    void on_req(WorkerMsg &msg);
    // Stores every waiting row; false (the rows wait) when the file refuses.
    bool store_all();
    // Once the oldest commit not on disk is LOG_FLUSH_MS old (or `now`), the
    // logs of their years are flushed and their tickets' records released
    // (kept in the journal where the flush was refused).
    void flush_logs_when_due(bool now);
    // How long the loop may sleep, at most `cap_ms`, before
    // flush_logs_when_due has work.
    int sleep_ms(int cap_ms) const;
    void failed(const QString &why);
    // A year's log flush refused: told once per reason, kept for the run.
    void log_refused(const QString &why);
    // Rows given up at a stop: they stay in the result journal.
    void drop_waiting();

    Store &m_store;
    Options m_opts;
    std::shared_ptr<Inbox> m_inbox;
    std::vector<FasnRowJob> m_dq; // the worker's thread only
    // The tickets of rows committed and not yet on disk, and since when
    // (m_clock) the oldest waits.
    std::vector<RoadTicket> m_unflushed;
    qint64 m_unflushed_since = 0;
    std::unique_ptr<FasnDbConn> m_db;
    // Why the file refuses the rows; empty while it takes them.
    QString m_failure;
    // Why a log flush was refused, as the GUI was told; once set, for the run.
    QString m_log_refused;
    double m_failure_logged = -1e9;
    QElapsedTimer m_clock;
    // Armed by stop(): how long the rows still waiting may take.
    StopDeadline m_stop;
};
