#pragma once
// The messages between the workers and the GUI: an id, spelled in logs as the
// station has always named it, and its typed arguments. A message fills only
// the fields its id lists below; the others keep their defaults. Build one
// with designated initializers:
//     WorkerMsg{.id = WorkerMsgId::set_procctrl, .sn = sn, .action = PROC_CONFIRM}
// Plain value: copied across threads; the connection inside is shared and
// only read there (mid(), auth() under the store's mutex) and compared by
// identity.

#include "core/record.h"
#include "store/store.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/toolconnref.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum class WorkerMsgId {
    none,

    // ---- to the main worker, from the GUI ----
    read_tool_rt_info,   // sn
    read_sa_lijobs,      // sn
    read_sa_jobs,        // sn
    switch_sa_job,       // sn, job (block 1..28), seq (block 1..4)
    config_sa_job,       // sn, job (block index 0..27), chunks, onset
    write_sa_all,        // sn, rec (ID1 settings), job_chunks (one list per job)
    config_tool,         // sn, rec (ID1 settings)
    config_tool_name,    // sn, text (the name)
    reset_tool_settings, // sn
    reset_wifi_settings, // sn
    set_procctrl,        // sn, action
    close_conn,          // sn, text (reason)
    close_conns,         // sns, text (reason)
    tcpserv,             // text "change_port" with port, or "sumup"
    serv_shutdown,       // -
    serv_startup,        // -
    // ---- to the main worker, from the Modbus worker ----
    // Each carries its command's number `cmd`, which every answer to it
    // carries back; a newer one for the same tool withdraws what of the
    // older one the tool has not been sent yet.
    mbus_input_barcode, // sn, data (barcode bytes), cmd
    mbus_switch_sa_job, // sn, job, seq, cmd  (also posted by the Modbus worker to the GUI)
    mbus_config_sa_job, // sn, job, chunks, onset, cmd
    mbus_set_procctrl,  // sn, action, cmd     (also posted by the Modbus worker to the GUI)

    // ---- posted by the main worker to the GUI (besides tcpserv) ----
    ready,     // -
    tool_conn, // state -1: sn, text (kind "max", "sn" or "ip"), value;
               // state 0 (offline), 1 (online), 2 (online, switched from
               // standalone mode): conn, rec (connection record), reg;
               // state 0 also left (what it left in the live maps)
    // tcpserv: state -1: text (connection id), value (limit);
    //          state -2: sn, text (id of the older connection)
    // The live news below (fasn_data, fasn_curve, seq_onset, synmsg and
    // tool_conn 0) tell what the main worker already took into the store's
    // shared live maps; the GUI keeps its display in step with them.
    fasn_data,        // conn, rec (the completed FasnData, stamped), jseq, count
    fasn_resent_data, // conn, data (whole 250-byte records), jseq (the first's)
    // The row jobs of results taken (to whoever stores them: the
    // data-resync worker, or the GUI when no worker does): rows, in order.
    fasn_rows,
    fasn_curve,             // curves (CurveChunk of one or several tools, in order)
    seq_onset,              // conn, rec (SeqOnset, stamped, its downshift added)
    synmsg,                 // conn, flags, barcode, syn (the SynInfo they made)
    tool_conf_written,      // sn
    tool_name_written,      // sn
    tool_factory_reset,     // sn
    tool_wifi_reset,        // sn
    tool_rt_info_read,      // sn, data (16 bytes)
    sa_lijobs_read,         // sn, data (2,240 bytes)
    sa_jobs_reading,        // sn, index (-1 for the disabling, 0..55), data (null for -1)
    sa_job_writing,         // sn, index (chunk); to the Modbus worker: conn, sn, index
    sa_all_writing,         // sn, index (0 disabling, 1..n chunks, 255 settings)
    sa_job_switched,        // sn; to the Modbus worker: conn, sn
    procctrl_set_done,      // sn, action, answer; to the Modbus worker: conn, sn, action, answer
    mbus_procctrl_set_done, // sn, action, answer
    // The result journal cannot take records: text (why), state 1; they are
    // neither posted nor acknowledged. state 0: it takes them again.
    journal_state,
    // A prompt stop was asked (SIGTERM): results are no longer acknowledged
    // and the station is to close now.
    stopping,
    // Results held on their road reach the station's bound: text (why),
    // state 1; acknowledgements slow down (the tools keep what is not
    // acknowledged). state 0: they are taken at full speed again.
    road_slow,

    // ---- put by the main worker into the Modbus worker's queue ----
    // The answers to the Modbus requests (input_barcode_rsp, sa_job_writing,
    // sa_job_switched, procctrl_set_done) carry the request's cmd; state
    // MBUS_REQ_REFUSED: the request could not be queued for the tool (no
    // answer will come).
    input_barcode_rsp, // conn, sn, data (the 9 parameter bytes of the answer), cmd
    tool_disconn,      // conn, sn: an online tool's connection closed

    // ---- the data-resync worker ----
    // To it: conn, data (whole 250-byte records), jseq, load (what the
    // sender counted for them in the store's road load); and fasn_rows.
    data,
    dr_fasn_data_stored, // posted: row (the stored 60 values), resent
    // The year's file refuses the worker's rows: text (why), state 1; they
    // wait and are tried again. state 0: they are stored again. state 2
    // (from the worker, or from the main worker for a replay that gave up):
    // a year's log is refused, for the rest of the run (text: which, and
    // why): the records of what is stored there stay in the result journal,
    // stored at the next start.
    store_state,

    // ---- any worker to the GUI ----
    // A journal line and, unless show is none, a status-bar text for show ms:
    // text, level ("debug", "info", "warn" or "error"), show. A worker whose
    // run failed posts it.
    event,
    // A worker's messages posted together, in order: batch.
    batch,
};

// One curve chunk as the tool sent it, with the connection it came on and
// when it came (monotonic seconds, the store's live clock; 0: not stamped).
struct CurveChunkMsg
{
    ToolConnPtr conn;
    QByteArray chunk;
    double time = 0;
    // Past the points a curve is drawn with (MAX_CURVE_POINTS): it only
    // tells the window that the rundown goes on.
    bool capped = false;
};

struct WorkerMsgBatch;

// Every field has its own initializer, so that a message built with
// designated initializers names only what it carries.
struct WorkerMsg
{
    WorkerMsgId id = WorkerMsgId::none;
    ToolConnPtr conn{}; // the tool's connection
    QString sn{};       // the tool's serial
    QStringList sns{};  // several serials
    QString text{};     // a name, reason, kind, connection id or tcpserv order
    QVariant value{};   // a refusal's value or limit
    int state = 0;      // tool_conn and tcpserv
    int job = 0;        // job block (number or index, see the id)
    int seq = 0;        // sequence block
    int index = 0;      // chunk or part index
    int action = 0;     // process-control action
    int answer = 0;     // the tool's answer byte
    int port = 0;       // tcpserv change_port
    uint32_t flags = 0; // status flags
    bool onset = false; // the job write ends in the onset block
    std::optional<QString> barcode{};
    Record rec{};             // a result, onset, settings or connection record
    QByteArray data{};        // bytes; null when the message carries none
    QList<JobChunk> chunks{}; // one job's writes
    QList<QList<JobChunk>> job_chunks{};
    RegToolPtr reg{};   // the tool's registration, or null
    QVariantList row{}; // a stored row
    // tcpserv limit report: the refusals it stands for; fasn_data: the
    // tool's results before it merged into it for a GUI that lagged behind.
    qint64 count = 0;
    quint64 cmd = 0;           // a Modbus command's number (0: none)
    QString level{};           // event
    std::optional<int> show{}; // event: status-bar milliseconds
    // The result journal's number of the (first) record carried; 0: none.
    quint64 jseq = 0;
    // fasn_curve: the chunks, in the order they came.
    QList<CurveChunkMsg> curves{};
    // fasn_rows: the row jobs, in order.
    QList<FasnRowJob> rows{};
    // synmsg: the tool's SynInfo as the word left it.
    std::shared_ptr<const SynInfo> syn{};
    // tool_conn 0: what the tool left in the live maps.
    std::optional<LiveLeft> left{};
    // dr_fasn_data_stored: a re-sent result's row.
    bool resent = false;
    // data, fasn_resent_data: the road ticket of the records it carries.
    RoadTicket ticket{};
    // batch: the messages.
    std::shared_ptr<const WorkerMsgBatch> batch{};

    // The id as the station spells it ("fasn_data").
    QString name() const;
    // The name and the fields set, for log lines; bytes are capped.
    QString text_form() const;
};

// Messages a worker posted together, in order. When the last receiver lets
// go of it, the worker learns that the batch was taken (see MsgWorker).
struct WorkerMsgBatch
{
    QList<WorkerMsg> msgs;
    // Called once, by whichever thread drops the last reference.
    std::function<void()> taken;

    WorkerMsgBatch() = default;
    WorkerMsgBatch(const WorkerMsgBatch &) = delete;
    WorkerMsgBatch &operator=(const WorkerMsgBatch &) = delete;
    ~WorkerMsgBatch()
    {
        if (taken) taken();
    }
};

// Calls `f` with each message `m` stands for: the messages of a batch in
// order, else `m` itself.
template <class F> void for_each_msg(const WorkerMsg &m, F &&f)
{
    if (m.id == WorkerMsgId::batch && m.batch) {
        for (const WorkerMsg &x : m.batch->msgs)
            f(x);
        return;
    }
    f(m);
}

// An estimate of the heap a message holds (see approx_bytes of the store).
qint64 approx_bytes(const WorkerMsg &m);

// `state` of an answer to a Modbus request that the tool link refused to queue.
inline constexpr int MBUS_REQ_REFUSED = -1;

// The station's spelling of an id; "none" for none.
QString worker_msg_name(WorkerMsgId id);

// Anything that takes worker messages from any thread: a worker's queue.
class WorkerMsgSink
{
public:
    virtual ~WorkerMsgSink() = default;
    virtual void put_msg(const WorkerMsg &msg) = 0;
};

Q_DECLARE_METATYPE(WorkerMsg)
