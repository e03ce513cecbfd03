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
// files (drop_recovered). Each year's log is held once, as the replayer is
// made, before its first try, and kept for every try: a failed writeback
// that one try's connection heard (and so no descriptor opened afterwards
// hears again) is still heard by it. A refused log (its flush refused, or an
// I/O error on its file, in a try or anywhere in the process before) ends
// the tries for the run (given_up, refusal() says why): the files stay for
// the next start.
//
// Threads: construct, try_now, retry_later, done, given_up, refusal and
// destroy on the owner's thread; the cancel and `on_end` are called on the
// replayer's thread too. The tries, on either thread, never overlap.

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
    // waits for a lock; `on_end` is called once the tries on the replayer's
    // thread end, everything stored or given up; the tries there are
    // `retry_ms` apart. `datasync` flushes the years' logs (fdatasync when
    // unset).
    JournalReplayer(QList<JournalRec> recs, QString folder, FasnDbGuard &guard,
                    std::function<bool()> cancel, std::function<void()> on_end = {},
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
    // A year's log is refused: no try in this run can tell that what it
    // stores is on disk.
    bool given_up() const { return m_given_up.load(); }
    // Once given up: which log, and why.
    QString refusal() const { return m_given_up.load() ? m_refusal : QString(); }

private:
    bool attempt();
    void loop(bool at_once);

    const QList<JournalRec> m_recs;
    const QString m_folder;
    FasnDbGuard &m_guard;
    const std::function<bool()> m_cancel;
    const std::function<void()> m_on_end;
    const int m_retry_ms;
    // Each year's log, held from before the first try (used by one try at
    // a time).
    FasnLogSync m_logs;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_given_up{false};
    // Why the last try failed, for logging a change only (the trying thread).
    QString m_failure;
    // Set before m_given_up, read after it.
    QString m_refusal;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Set when the replayer ends: the thread's wait and its try end.
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
