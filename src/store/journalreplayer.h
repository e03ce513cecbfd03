#pragma once
// Stores what the result journal kept of earlier runs (replay_journal_recs)
// for the worker that owns the journal. The first try runs on the owner's
// thread (the main worker's, before the tool server opens: those results are
// in their files before any tool sends more); while a file refuses them, the
// tries go on every few seconds on a thread of the replayer's own, so that the
// tool link never waits for them. A stop (the owner's cancel, or the
// replayer's end) ends a try between two groups of records or in a wait for
// a locked file; what is not stored stays in the journal's files for the
// next start, which passes over what is stored already. Once everything is
// stored and each year's log flushed, the owner lets go of the earlier runs'
// files (drop_recovered). A refused flush of a log ends the tries for the
// run (given_up): the files stay for the next start.
//
// Threads: construct, try_now, retry_later, done and destroy on the owner's
// thread; the cancel and `on_done` are called on the replayer's thread too.

#include "store/fasndb.h"
#include "store/fasnreplay.h"
#include "store/resjournal.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class JournalReplayer
{
public:
    // A file that refused the records is tried again this often.
    static constexpr int RETRY_MS = 5000;

    // `recs`: the earlier runs' records (the journal's recovered()), for the
    // yearly files in `folder`. `cancel` is asked between groups and in
    // waits for a lock; `on_done` is called once a try on the replayer's
    // thread has stored everything; the tries there are `retry_ms` apart.
    // `datasync` flushes the years' logs (fdatasync when unset).
    JournalReplayer(QList<JournalRec> recs, QString folder, FasnDbGuard &guard,
                    std::function<bool()> cancel, std::function<void()> on_done = {},
                    int retry_ms = RETRY_MS, FasnDataSync datasync = {});
    // Ends a try under way and the thread.
    ~JournalReplayer();
    JournalReplayer(const JournalReplayer &) = delete;
    JournalReplayer &operator=(const JournalReplayer &) = delete;

    // One try on the calling thread, before retry_later; true once
    // everything is stored.
    bool try_now();
    // Tries on the replayer's own thread, the first at once or after the
    // retry time, until everything is stored, the tries are given up or the
    // replayer ends. Once.
    void retry_later(bool at_once);
    // Everything is stored, and on disk.
    bool done() const { return m_done.load(); }
    // The last try was ended by the cancel.
    bool stopped() const { return m_stopped.load(); }
    // The disk refused to flush a year's log: no try in this run can tell
    // that what it stores is on disk.
    bool given_up() const { return m_given_up.load(); }

private:
    bool attempt();
    void loop(bool at_once);

    const QList<JournalRec> m_recs;
    const QString m_folder;
    FasnDbGuard &m_guard;
    const std::function<bool()> m_cancel;
    const std::function<void()> m_on_done;
    const int m_retry_ms;
    const FasnDataSync m_datasync;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_given_up{false};
    // Why the last try failed, for logging a change only (the trying thread).
    QString m_failure;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Set when the replayer ends: the thread's wait and its try end.
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
