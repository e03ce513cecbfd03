#pragma once
// The Modbus gateway's worker: on its own thread ("ModbusThread") a plain
// loop, like the main worker's, runs the Modbus TCP server over the gateway
// state one pass at a time and takes the main worker's answers to tool
// commands from its queue as they come: a pass sleeps in poll() until a
// client, the queue's descriptor (an answer, a stop) or the server's next
// timer needs it; without the descriptor the queue is looked at every 3 ms.
// No Qt event loop runs there. A port that cannot be bound is logged
// ("modbus server error: ...") and the worker runs on without a server,
// still taking answers, until it is stopped; a stop ends the loop at once,
// clients connected or not.
//
// Threads: construct, init, link, start, stop and wait from the owner's (GUI)
// thread; put_msg, queue() and port() from any thread; everything else runs on
// the worker's thread. signal_post carries, like the main worker's, the
// typed WorkerMsg.

#include "core/noter.h"
#include "modbus/mbus_data.h"
#include "modbus/mbus_server.h"
#include "workers/msgworker.h"
#include "workers/workermsg.h"

#include <QHostAddress>

#include <atomic>
#include <memory>
#include <optional>

class MainWorker;
class WorkerMsgQueue;

// The standard Modbus TCP port.
inline constexpr quint16 MBUS_PORT = 502;
// How often the worker takes the main worker's answers from its queue when
// the queue has no descriptor to wake it.
inline constexpr int MSEC_MBUS_POLL = 3;

struct ModbusWorkerOptions
{
    QHostAddress addr = QHostAddress::Any;
    quint16 port = MBUS_PORT; // 0: a free port (tests)
    int poll_msecs = MSEC_MBUS_POLL;
};

class ModbusWorker : public MsgWorker, public WorkerMsgSink
{
public:
    using Options = ModbusWorkerOptions;

    // Serves `data`, which it uses from its thread only once started; the
    // logger is "ModbusWorker" unless given; `serv`: the server's client
    // limit and idle time.
    explicit ModbusWorker(MbusData &data, Options opts = {}, LoggerPtr logr = nullptr,
                          MbusServerOptions serv = {});
    ~ModbusWorker() override;

    // Logging of the gateway: the logger at `level` (INFO when none) with
    // these handlers added (the application log's file, the Modbus
    // console's). Before start.
    void init(const QList<LogHandlerPtr> &handlers, std::optional<int> level = std::nullopt);
    // Links the gateway state with the main worker (tool commands and their
    // connections) and with this worker's signal_post, and gives the main
    // worker this worker's queue for its answers. Before either starts.
    void link(MainWorker &tool_worker);

    // Queues an answer for the gateway; any thread.
    void put_msg(const WorkerMsg &msg) override;
    // The queue itself, for MainWorker::set_mbus: it outlives this worker
    // as long as a holder keeps it.
    std::shared_ptr<WorkerMsgSink> queue() const;
    // The port the server listens on; 0 while it does not. Any thread.
    quint16 port() const { return m_port.load(); }
    // What the debug console shows as `mblog`.
    const LoggerPtr &logr() const { return m_logr; }
    MbusData &data() const { return m_data; }

protected:
    void run() override;
    void wake_for_stop() override;

private:
    // Hands every queued answer to the gateway state, oldest first; a
    // failure is logged and the next one goes on.
    void process_mq();
    void on_req(const WorkerMsg &msg);

    MbusData &m_data;
    Options m_opts;
    MbusServerOptions m_serv_opts;
    LoggerPtr m_logr;
    std::shared_ptr<WorkerMsgQueue> m_mq;
    std::atomic<quint16> m_port{0};
};
