/*
 * Drives replay_journal_recs for the earlier runs' records. attempt runs one replay with the
 * pre-held year logs and a cancel that also sees the replayer's quit flag, then sorts the outcome
 * into given up, stopped, a failed group to retry, or done. try_now makes one try on the caller's
 * thread. retry_later starts a single thread whose loop repeats the try every m_retry_ms until it
 * is done, given up or quit.
 */
#include "store/journalreplayer.h"

#include "store/storelog.h"

#include <QSet>

#include <chrono>

JournalReplayer::JournalReplayer(QList<JournalRec> recs, QString folder, FasnDbGuard &guard,
                                 std::function<bool()> cancel, std::function<void()> on_end,
                                 int retry_ms, FasnDataSync datasync)
    : m_recs(std::move(recs)), m_folder(std::move(folder)), m_guard(guard),
      m_cancel(std::move(cancel)), m_on_end(std::move(on_end)), m_retry_ms(retry_ms),
      m_logs(m_folder, std::move(datasync))
{
    // The logs as the earlier runs left them, before any try's connection
    // can merge them or hear of their failures.
    QSet<int> years;
    // Each distinct year is held once, here, so that a writeback failure heard by an earlier try's
    // connection still reaches a later try's flush.
    for (const JournalRec &r : m_recs)
        if (!years.contains(r.year)) {
            years.insert(r.year);
            m_logs.hold(r.year);
        }
}

JournalReplayer::~JournalReplayer()
{
    {
        // m_quit is set under the mutex so the waiting thread cannot miss it between checking its
        // predicate and starting to wait. The notify then ends that wait at once, before the join.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool JournalReplayer::try_now()
{
    return attempt();
}

void JournalReplayer::retry_later(bool at_once)
{
    // Starts at most one thread, and none once everything is stored or the tries are given up.
    if (m_thread.joinable() || m_done.load() || m_given_up.load()) return;
    m_thread = std::thread([this, at_once] { loop(at_once); });
}

void JournalReplayer::loop(bool at_once)
{
    bool first = at_once;
    while (!m_quit.load()) {
        if (!first) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(m_retry_ms),
                            [this] { return m_quit.load(); });
            if (m_quit.load()) return;
        }
        first = false;
        const bool done = attempt();
        // A try ended by the owner's cancel or by a refused group leaves the loop running until
        // the next wait. Only done or given up calls on_end; quitting returns without calling it.
        if (done || m_given_up.load()) {
            if (m_on_end) m_on_end();
            return;
        }
    }
}

bool JournalReplayer::attempt()
{
    if (m_done.load()) return true;
    if (m_given_up.load()) return false;
    JournalReplayOptions opts;
    opts.cancel = [this] { return m_quit.load() || (m_cancel && m_cancel()); };
    opts.logs = &m_logs;
    const JournalReplay r = replay_journal_recs(m_recs, m_folder, m_guard, opts);
    m_stopped = r.stopped;
    // Once given up, every later attempt returns false at once, and retry_later starts no thread.
    if (r.refused) {
        m_refusal = r.error.value_or(QString());
        store_peekerr(QStringLiteral("result journal: %1 results of earlier runs are not known "
                                     "to be on disk (%2); their journal files stay for the next "
                                     "start")
                          .arg(m_recs.size())
                          .arg(r.error.value_or(QString())));
        m_given_up = true;
        return false;
    }
    if (r.stopped) {
        store_peekwarn(QStringLiteral("result journal: storing %1 results of earlier runs stopped "
                                      "(%2 stored); the rest waits for the next start")
                           .arg(m_recs.size())
                           .arg(r.stored));
        return false;
    }
    if (r.error) {
        // Only a changed error is logged, so a file that keeps refusing for the same reason is
        // reported once, not on every retry.
        if (*r.error != m_failure)
            store_peekerr(QStringLiteral("result journal: %1 results of earlier runs are not "
                                         "stored yet (tried again every %2 s): %3")
                              .arg(m_recs.size())
                              .arg(double(m_retry_ms) / 1000.0)
                              .arg(*r.error));
        m_failure = *r.error;
        return false;
    }
    store_peek(QStringLiteral("result journal: results of earlier runs stored: %1, stored "
                              "before: %2, not to be stored: %3")
                   .arg(r.stored)
                   .arg(r.already)
                   .arg(r.skipped));
    m_done = true;
    return true;
}
