#include "workers/dataresync.h"

#include "core/debug.h"
#include "core/error.h"
#include "store/roadload.h"
#include "tooldata/tool_mdata.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace {

// While the year's file cannot be written: a try at most this often.
constexpr int kRetryMsecs = 1000;
// Once told to stop, the worker stores what it holds for at most this long
// from that moment, every wait for the file's lock included; what is left
// then stays in the result journal (stored at the next start). The station
// ends within 2 s of a SIGTERM: the main worker stops before this one, and
// the window closes after it.
constexpr int kStopTryMsecs = 1000;
// The longest the idle loop waits for a request; a stop wakes it at once.
constexpr int kIdleMsecs = 1000;
// A commit starts at most this often: under a steady stream of results the
// writer commits them in groups and sleeps between, instead of waking (and
// being woken by the thread that acknowledges them) for every result. A
// commit that took longer is followed at once by the next (a burst is
// stored at the writer's full pace); a stop ends the pause at once, and so
// does the window taking the writer's last batch of news. That keeps the
// groups (and the window's work on each) small under load: a pause held to
// its end halved the commits but doubled the bursts, and the acknowledging
// thread's longest waits for its CPU grew with them.
constexpr qint64 kCommitGapMsecs = 5;
// A failure that lasts is logged again at most this often.
constexpr double kFailLogSecs = 60;

} // namespace

// The request queue, and where requests go once handed over.
struct DataResyncWorker::Inbox : WorkerMsgSink
{
    WorkerMsgQueue queue;
    QMutex mutex;
    std::shared_ptr<WorkerMsgSink> to;

    void put_msg(const WorkerMsg &msg) override
    {
        QMutexLocker lock(&mutex);
        if (!to) {
            queue.put_msg(msg);
            return;
        }
        const std::shared_ptr<WorkerMsgSink> next = to;
        lock.unlock();
        next->put_msg(msg);
    }
};

DataResyncWorker::DataResyncWorker(Store &store) : DataResyncWorker(store, Options()) {}

DataResyncWorker::DataResyncWorker(Store &store, Options opts)
    : MsgWorker(QStringLiteral("dataresyncworker"), false), m_store(store), m_opts(std::move(opts)),
      m_inbox(std::make_shared<Inbox>()), m_stop(kStopTryMsecs)
{
    worker_thread()->setObjectName(QStringLiteral("DataResyncThread"));
    // The queue outlives the worker when another thread keeps it.
    set_batching([inbox = m_inbox] { inbox->queue.wake(); }, &m_store.road_load);
}

DataResyncWorker::~DataResyncWorker()
{
    end_batching();
    // What was never taken or stored stays in the result journal; its
    // tickets leave the road with the requests.
    m_inbox->queue.take_all();
    drop_waiting();
}

std::shared_ptr<WorkerMsgSink> DataResyncWorker::sink() const
{
    return m_inbox;
}

void DataResyncWorker::put_msg(const WorkerMsg &msg)
{
    m_inbox->put_msg(msg);
}

void DataResyncWorker::wake_for_stop()
{
    // The stop's time counts from now, whatever the worker is doing.
    m_stop.arm();
    m_inbox->queue.wake();
}

std::deque<WorkerMsg> DataResyncWorker::take_requests()
{
    return m_inbox->queue.take_all();
}

std::deque<WorkerMsg> DataResyncWorker::hand_over(std::shared_ptr<WorkerMsgSink> to)
{
    QMutexLocker lock(&m_inbox->mutex);
    m_inbox->to = std::move(to);
    return m_inbox->queue.take_all();
}

void DataResyncWorker::run()
{
    peek("DataResyncWorker mainloop starting", curr_thread());
    m_clock.start();
    const QString folder = m_opts.db_folder.isEmpty() ? m_store.fasn_db_folder() : m_opts.db_folder;
    m_db = std::make_unique<FasnDbConn>(m_store.fasndb_guard, folder, m_opts.year_now);
    // A wait for a lock that another program holds on the file (a try, the
    // merge of the log at close) ends once the stop's time is up.
    m_db->set_busy_cancel([this] { return m_stop.passed(); });
    m_db->set_lazy_commits(true);
    if (m_opts.log_datasync) m_db->set_log_datasync(m_opts.log_datasync);
    m_db->acquire();

    // Once stopped, the loop still runs until both queues are empty: every
    // result a tool was told was received gets stored, unless the stop's
    // time is up first (the year's file refuses writes, or is slow); then
    // the rows stay in the result journal.
    WorkerMsgQueue &mq = m_inbox->queue;
    while (is_running() || !mq.empty() || !m_dq.empty()) {
        for (WorkerMsg &msg : mq.take_all()) {
            try {
                on_req(msg);
            } catch (const std::exception &e) {
                peekerr("DataResyncWorker on_req error:", e);
            }
        }
        if (m_dq.empty()) {
            flush_posts();
            flush_logs_when_due(!is_running());
            mq.wait(sleep_ms(kIdleMsecs));
            continue;
        }
        if (m_stop.passed()) {
            peekerr(QStringLiteral("DataResyncWorker: %1 re-sent results left to the result "
                                   "journal: %2")
                        .arg(m_dq.size())
                        .arg(m_failure.isEmpty() ? QStringLiteral("the stop's time is up")
                                                 : m_failure));
            drop_waiting();
            break;
        }
        const qint64 began = m_clock.elapsed();
        const bool stored = store_all();
        flush_posts();
        flush_logs_when_due(false);
        if (stored) {
            const qint64 rest = kCommitGapMsecs - (m_clock.elapsed() - began);
            if (rest > 0 && is_running()) mq.pause(int(rest));
            continue;
        }
        // A stop asked meanwhile cuts the wait to what is left of its time.
        mq.wait(sleep_ms(m_stop.left_ms(kRetryMsecs)));
    }
    flush_logs_when_due(true);
    send_posts_now();
    m_db->close();
    peek("DataResyncWorker mainloop ended");
}

void DataResyncWorker::flush_logs_when_due(bool now)
{
    if (m_unflushed.empty()) return;
    if (!now && m_clock.elapsed() - m_unflushed_since < LOG_FLUSH_MS) return;
    // Each year's log once. A ticket of a year whose log the disk refused
    // (now or earlier in the run) is dropped with its records kept in the
    // journal: the next start stores them, passing over what is stored.
    std::vector<std::pair<int, bool>> years;
    for (RoadTicket &t : m_unflushed) {
        if (!t) continue;
        auto it = std::find_if(years.begin(), years.end(),
                               [&](const auto &y) { return y.first == t.year(); });
        if (it == years.end()) {
            QString why;
            years.emplace_back(t.year(), m_db->flush_log(t.year(), &why));
            it = years.end() - 1;
            if (!it->second) log_refused(why);
        }
        if (it->second) t.release_records();
    }
    m_unflushed.clear();
    m_unflushed_since = m_clock.elapsed();
}

void DataResyncWorker::log_refused(const QString &why)
{
    if (why == m_log_refused) return;
    m_log_refused = why;
    peekerr(QStringLiteral("DataResyncWorker: a log flush refused: %1: results stored since stay "
                           "in the result journal until the station starts again")
                .arg(why));
    post({.id = WorkerMsgId::store_state, .text = why, .state = 2});
}

int DataResyncWorker::sleep_ms(int cap_ms) const
{
    if (m_unflushed.empty()) return cap_ms;
    const qint64 due = m_unflushed_since + LOG_FLUSH_MS - m_clock.elapsed();
    return int(std::clamp<qint64>(due, 1, cap_ms));
}

void DataResyncWorker::drop_waiting()
{
    m_dq.clear();
}

void DataResyncWorker::on_req(WorkerMsg &msg)
{
    if (msg.id == WorkerMsgId::fasn_rows) {
        // Moved: the message is dropped once handled.
        m_dq.reserve(m_dq.size() + std::size_t(msg.rows.size()));
        for (FasnRowJob &j : msg.rows)
            m_dq.push_back(std::move(j));
        return;
    }
    if (msg.id != WorkerMsgId::data || !msg.conn) {
        peekerr("uknown on_req msg", msg.text_form());
        return;
    }
    const QByteArray &raw = msg.data;
    const qsizetype whole = raw.size() / BLK_FASN_DATA_SIZE * BLK_FASN_DATA_SIZE;
    const int n = int(whole / BLK_FASN_DATA_SIZE);
    // Received here when it came without a ticket.
    RoadTicket ticket = std::exchange(msg.ticket, {});
    if (!ticket) ticket = m_store.road_ticket(0, n + (raw.size() > whole), m_opts.year_now());
    // The whole records are kept (what they count with them); a short one
    // after them is an error, and leaves the journal.
    std::vector<FasnRowJob> jobs =
        m_store.take_resent_rows(msg.conn, raw.left(whole), ticket.take_front(n, ticket.bytes()));
    if (m_dq.empty())
        m_dq = std::move(jobs);
    else
        for (FasnRowJob &j : jobs)
            m_dq.push_back(std::move(j));
    if (raw.size() > whole) {
        ticket.release_records();
        throw TavoError(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                            .arg(msg.conn->mid())
                            .arg(whole)
                            .arg(raw.size() - whole)
                            .arg(BLK_FASN_DATA_SIZE));
    }
}

bool DataResyncWorker::store_all()
{
    FasnCommit c;
    try {
        // Each row goes in the file of the year it was received in: a new
        // year's first row opens (and sets up) the new year's file. Only the
        // rows go on: the results' records stay uncopied.
        if (m_unflushed.empty()) m_unflushed_since = m_clock.elapsed();
        c = m_store.store_row_jobs([this](int year) -> Dbi & { return m_db->acquire(year); }, m_dq,
                                   false, &m_unflushed);
    } catch (const std::exception &e) {
        failed(QString::fromUtf8(e.what()));
        return false;
    }
    if (c.error) {
        failed(*c.error);
        return false;
    }
    if (!m_failure.isEmpty()) {
        m_failure.clear();
        peek("DataResyncWorker: re-sent results are stored again");
        // A refused log stays refused: the GUI keeps that apart.
        post({.id = WorkerMsgId::store_state, .state = 0});
    }
    for (FasnCommitted &r : c.rows)
        post({.id = WorkerMsgId::dr_fasn_data_stored, .row = std::move(r.row), .resent = r.resent});
    return true;
}

void DataResyncWorker::failed(const QString &why)
{
    const double now = double(m_clock.elapsed()) / 1000.0;
    const bool news = why != m_failure;
    if (news || now - m_failure_logged >= kFailLogSecs) {
        peekerr(QStringLiteral("save_resent_fasn_rec error: %1 (%2 re-sent results waiting)")
                    .arg(why)
                    .arg(m_dq.size()));
        m_failure_logged = now;
    }
    if (news) post({.id = WorkerMsgId::store_state, .text = why, .state = 1});
    m_failure = why;
}
