#include "workers/dataresync.h"

#include "core/debug.h"
#include "core/error.h"
#include "core/numfmt.h"
#include "store/fasnrec.h"
#include "store/resjournal.h"
#include "tooldata/tool_mdata.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// While the year's file cannot be written: a try at most this often, and,
// once stopped, tries for at most this long before the rows are left to the
// result journal (stored at the next start).
constexpr int kRetryMsecs = 1000;
constexpr int kStopTryMsecs = 1500;
// The longest the idle loop waits for a request; a stop wakes it at once.
constexpr int kIdleMsecs = 1000;
// A failure that lasts is logged again at most this often.
constexpr double kFailLogSecs = 60;

} // namespace

DataResyncWorker::DataResyncWorker(Store &store) : DataResyncWorker(store, Options()) {}

DataResyncWorker::DataResyncWorker(Store &store, Options opts)
    : MsgWorker(QStringLiteral("dataresyncworker"), false), m_store(store), m_opts(std::move(opts))
{
    worker_thread()->setObjectName(QStringLiteral("DataResyncThread"));
}

DataResyncWorker::~DataResyncWorker() = default;

void DataResyncWorker::put_msg(const WorkerMsg &msg)
{
    m_mq.put_msg(msg);
}

void DataResyncWorker::wake_for_stop()
{
    m_mq.wake();
}

std::deque<WorkerMsg> DataResyncWorker::take_requests()
{
    return m_mq.take_all();
}

void DataResyncWorker::run()
{
    peek("DataResyncWorker mainloop starting", curr_thread());
    m_clock.start();
    const QString folder = m_opts.db_folder.isEmpty() ? m_store.fasn_db_folder() : m_opts.db_folder;
    m_db = std::make_unique<FasnDbConn>(m_store.fasndb_guard, folder, m_opts.year_now);
    m_db->acquire();

    // Once stopped, the loop still runs until both queues are empty: every
    // result a tool was told was received gets stored, unless the year's
    // file refuses every write; then the rows stay in the result journal.
    QDeadlineTimer stop_deadline = QDeadlineTimer::Forever;
    while (is_running() || !m_mq.empty() || !m_dq.empty()) {
        for (const WorkerMsg &msg : m_mq.take_all()) {
            try {
                on_req(msg);
            } catch (const std::exception &e) {
                peekerr("DataResyncWorker on_req error:", e);
            }
        }
        if (m_dq.empty()) {
            m_mq.wait(kIdleMsecs);
            continue;
        }
        if (store_all()) continue;
        if (!is_running()) {
            if (stop_deadline.isForever()) stop_deadline.setRemainingTime(kStopTryMsecs);
            if (stop_deadline.hasExpired()) {
                peekerr(QStringLiteral("DataResyncWorker: %1 re-sent results left to the result "
                                       "journal: %2")
                            .arg(m_dq.size())
                            .arg(m_failure));
                m_dq.clear();
                break;
            }
        }
        m_mq.wait(kRetryMsecs);
    }
    m_db->close();
    peek("DataResyncWorker mainloop ended");
}

void DataResyncWorker::on_req(const WorkerMsg &msg)
{
    if (msg.id != WorkerMsgId::data || !msg.conn) {
        peekerr("uknown on_req msg", msg.text_form());
        return;
    }
    Record auth;
    qint64 devid = 0;
    {
        const auto lock = m_store.mutex.scope();
        auth = msg.conn->auth();
        devid = m_store.device.value(QStringLiteral("device_id")).toLongLong();
    }
    const QByteArray &raw = msg.data;
    quint64 seq = msg.jseq;
    for (qsizetype off = 0; off < raw.size(); off += BLK_FASN_DATA_SIZE) {
        if (raw.size() - off < BLK_FASN_DATA_SIZE) {
            m_store.settle_journal(
                seq, int((raw.size() - off + BLK_FASN_DATA_SIZE - 1) / BLK_FASN_DATA_SIZE));
            throw TavoError(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                                .arg(msg.conn->mid())
                                .arg(off)
                                .arg(raw.size() - off)
                                .arg(BLK_FASN_DATA_SIZE));
        }
        const quint64 this_seq = seq;
        if (seq) ++seq;
        std::optional<QVariantList> vals =
            fasn_row_vals(fasn_data_md().load_dict(raw, off), auth, devid);
        if (!vals) {
            // Never to be stored: it leaves the journal at once.
            m_store.settle_journal(this_seq);
            continue;
        }
        m_dq.push_back({std::move(*vals), this_seq});
    }
}

bool DataResyncWorker::store_all()
{
    QList<FasnGroupRow> rows;
    rows.reserve(qsizetype(m_dq.size()));
    for (const Waiting &w : m_dq)
        rows.append({w.vals, true});
    QList<FasnInsert> ins;
    try {
        // Acquired for each group, so that a new year's first row opens (and
        // sets up) the new year's file.
        ins = insert_fasn_group(m_db->acquire(), rows);
    } catch (const std::exception &e) {
        failed(QString::fromUtf8(e.what()));
        return false;
    }
    if (!m_failure.isEmpty()) {
        m_failure.clear();
        peek("DataResyncWorker: re-sent results are stored again");
        post({.id = WorkerMsgId::store_state, .state = 0});
    }
    const std::shared_ptr<ResultJournal> journal = m_store.journal();
    for (std::size_t i = 0; i < m_dq.size(); ++i) {
        const Waiting &w = m_dq[i];
        const FasnInsert &r = ins.at(qsizetype(i));
        switch (r.outcome) {
        case FasnInsert::Stored: {
            QVariantList row{r.system_sn};
            row.append(w.vals);
            post({.id = WorkerMsgId::dr_fasn_data_stored, .row = row});
            peek("save_resent_fasn_rec", values_repr(row));
            break;
        }
        case FasnInsert::AlreadyStored:
            peekwarn("save_resent_fasn_rec 出現相同 data_sn:", values_repr(w.vals));
            break;
        case FasnInsert::Failed:
            peekerr(QStringLiteral("save_resent_fasn_rec error: ") + r.error, values_repr(w.vals));
            break;
        }
        if (journal) journal->settle(w.jseq);
    }
    m_dq.clear();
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
