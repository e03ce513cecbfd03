/*
 * Runs the Modbus gateway on the worker's thread. run builds the data block and the server over
 * the shared gateway state. It then alternates between one server pass and handing queued
 * main-worker answers to that state. link must run before start, so the state can reach the main
 * worker's connections and post through this worker, and the main worker can fill this queue. A
 * stop wakes the queue, and the loop shuts the server down and resets the port to 0. The state is
 * deinitialised only after the server and the block are destroyed.
 */
#include "modbus/mbus_worker.h"

#include "modbus/mbus_dblk.h"
#include "modbus/mbus_server.h"
#include "workers/mainworker.h"
#include "workers/workermsgqueue.h"

#include <QThread>

#include <algorithm>

ModbusWorker::ModbusWorker(MbusData &data, Options opts, LoggerPtr logr, MbusServerOptions serv)
    : MsgWorker(QStringLiteral("modbusworker"), false), m_data(data), m_opts(opts),
      m_serv_opts(std::move(serv)),
      m_logr(logr ? std::move(logr) : get_logger(QStringLiteral("ModbusWorker"))),
      m_mq(std::make_shared<WorkerMsgQueue>())
{
    worker_thread()->setObjectName(QStringLiteral("ModbusThread"));
}

ModbusWorker::~ModbusWorker()
{
    // The members go before the base would stop the thread.
    stop();
    // Blocks until run returns, so the loop no longer touches m_data or the queue while members
    // are destroyed.
    wait_finished();
}

void ModbusWorker::init(const QList<LogHandlerPtr> &handlers, std::optional<int> level)
{
    m_logr->set_level(level.value_or(LogLevel::Info));
    const QList<LogHandlerPtr> have = m_logr->handlers();
    // Handlers already attached are skipped, so a second init adds none twice.
    for (const LogHandlerPtr &h : handlers)
        if (h && !have.contains(h)) m_logr->add_handler(h);
}

void ModbusWorker::link(MainWorker &tool_worker)
{
    MainWorker *tw = &tool_worker;
    m_data.setup_worker({
        .tool_worker = tw,
        .get_tool_conn = [tw](const QString &sn) { return tw->get_tool_conn(sn); },
        .post = [this](const WorkerMsg &msg) { post(msg); },
    });
    tool_worker.set_mbus(m_mq);
}

void ModbusWorker::put_msg(const WorkerMsg &msg)
{
    m_mq->put_msg(msg);
}

std::shared_ptr<WorkerMsgSink> ModbusWorker::queue() const
{
    return m_mq;
}

void ModbusWorker::run()
{
    m_logr->debug(QStringLiteral("ModbusWorker mainloop starting ") + curr_thread());
    {
        MbusDataBlock block(m_data, m_logr);
        MbusServer serv(block, m_logr, m_serv_opts);
        if (serv.listen(m_opts.addr, m_opts.port)) {
            // Atomic because port() is read from other threads; with option port 0 this is the
            // port the system picked.
            m_port.store(serv.port());
        } else {
            // No retry: the station runs on without Modbus until its next start.
            m_logr->error(QStringLiteral("modbus server error: ") + serv.error_string());
            m_logr->debug(QStringLiteral("modbus server shutdown"));
        }
        // The queue's descriptor ends a pass's sleep for each answer and for
        // a stop: an idle gateway sleeps until a client, an answer or the
        // server's next timer needs it. Without one, the queue is looked at
        // every poll_msecs.
        const int wake_fd = m_mq->wake_fd();
        serv.set_wake_fd(wake_fd);
        // Example: with no descriptor and poll_msecs -5, each pass sleeps 0 ms rather than a
        // negative time.
        const int sleep_ms = wake_fd >= 0 ? -1 : std::max(0, m_opts.poll_msecs);
        // What was queued before the loop ran is taken first.
        bool take = true;
        for (;;) {
            if (!is_running()) {
                m_logr->debug(QStringLiteral("process_mq mainloop break"));
                if (serv.is_listening()) {
                    serv.shutdown();
                    m_port.store(0);
                    m_logr->debug(QStringLiteral("modbus server shutdown"));
                }
                break;
            }
            if (take) process_mq();
            // With a descriptor, process_mq runs only after a pass whose select returned true;
            // without one, it runs after every pass.
            take = serv.select(sleep_ms) || wake_fd < 0;
        }
    }
    m_data.deinit();
    m_logr->debug(QStringLiteral("ModbusWorker mainloop ended"));
}

void ModbusWorker::wake_for_stop()
{
    // With sleep_ms -1 only this wake ends the current pass, letting the loop see is_running
    // false.
    m_mq->wake();
}

void ModbusWorker::process_mq()
{
    for (const WorkerMsg &msg : m_mq->take_all()) {
        // A throwing answer is logged and the rest still run, so one bad message cannot end the
        // loop.
        try {
            on_req(msg);
        } catch (...) {
            m_logr->error(QStringLiteral("ModbusWorker on_req error: ") + current_exception_text());
        }
    }
}

void ModbusWorker::on_req(const WorkerMsg &msg)
{
    // The level check skips building the text form when debug output is off.
    if (m_logr->level() <= LogLevel::Debug)
        m_logr->debug(QStringLiteral("modbus on_req msg=") + msg.text_form());
    switch (msg.id) {
    case WorkerMsgId::input_barcode_rsp:
    case WorkerMsgId::tool_disconn:
    case WorkerMsgId::sa_job_switched:
    case WorkerMsgId::sa_job_writing:
    case WorkerMsgId::procctrl_set_done:
        m_data.handle_conn_rsp(msg);
        return;
    default:
        m_logr->error(QStringLiteral("unknown modbus req msg=") + msg.text_form());
    }
}
