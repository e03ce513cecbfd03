#include "workers/dataresync.h"

#include "core/debug.h"
#include "core/error.h"
#include "core/numfmt.h"
#include "store/fasnrec.h"
#include "tooldata/tool_mdata.h"

#include <QThread>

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

std::deque<WorkerMsg> DataResyncWorker::take_requests()
{
    return m_mq.take_all();
}

void DataResyncWorker::run()
{
    peek("DataResyncWorker mainloop starting", curr_thread());
    const QString folder = m_opts.db_folder.isEmpty() ? m_store.fasn_db_folder() : m_opts.db_folder;
    m_db = std::make_unique<FasnDbConn>(m_store.fasndb_guard, folder, m_opts.year_now);
    m_db->acquire();

    // Once stopped, the loop still runs until both queues are empty: every
    // result a tool was told was received gets stored.
    while (is_running() || !m_mq.empty() || !m_dq.empty()) {
        for (const WorkerMsg &msg : m_mq.take_all()) {
            try {
                on_req(msg);
            } catch (const std::exception &e) {
                peekerr("DataResyncWorker on_req error:", e);
            }
        }
        if (!m_dq.empty()) {
            store_one();
            QThread::msleep(1);
        } else {
            m_mq.wait(5);
        }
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
    for (qsizetype off = 0; off < raw.size(); off += BLK_FASN_DATA_SIZE) {
        if (raw.size() - off < BLK_FASN_DATA_SIZE)
            throw TavoError(QStringLiteral("%1 re-sent record at %2 has %3 of %4 bytes")
                                .arg(msg.conn->mid())
                                .arg(off)
                                .arg(raw.size() - off)
                                .arg(BLK_FASN_DATA_SIZE));
        if (auto vals = fasn_row_vals(fasn_data_md().load_dict(raw, off), auth, devid))
            m_dq.push_back(std::move(*vals));
    }
}

void DataResyncWorker::store_one()
{
    const QVariantList vals = m_dq.front();
    m_dq.pop_front();
    FasnInsert ins;
    try {
        // Acquired for each row, so that a new year's first row opens (and
        // sets up) the new year's file.
        ins = insert_fasn_row(m_db->acquire(), vals, true);
    } catch (const std::exception &e) {
        ins.error = QString::fromUtf8(e.what());
    }
    switch (ins.outcome) {
    case FasnInsert::Stored: {
        QVariantList row{ins.system_sn};
        row.append(vals);
        post({.id = WorkerMsgId::dr_fasn_data_stored, .row = row});
        peek("save_resent_fasn_rec", values_repr(row));
        break;
    }
    case FasnInsert::AlreadyStored:
        peekwarn("save_resent_fasn_rec 出現相同 data_sn:", values_repr(vals));
        break;
    case FasnInsert::Failed:
        peekerr(QStringLiteral("save_resent_fasn_rec error: ") + ins.error, values_repr(vals));
        break;
    }
}
