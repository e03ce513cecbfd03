#pragma once
// The station's side of one tool's TCP connection: the handshake states, the
// tool's connection record once it has identified itself, and one operation
// for each thing the station asks of a tool. The operations only queue
// requests; the tool connection manager sends them one at a time and hands
// each accepted answer to the request's callback.
//
// Threads: everything belongs to the main worker's thread, except the
// ToolConnRef members: conn_id() and mid() may be read anywhere once the tool
// has identified itself, auth() follows the store's rules, and
// request_close() may be called from any thread.

#include "core/error.h"
#include "core/record.h"
#include "link/conn.h"
#include "link/mctimer.h"
#include "tooldata/tool_mdata.h"
#include "tooldata/toolconnref.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ToolConn;
class ToolConnManager;
using ToolConnSp = std::shared_ptr<ToolConn>;

// From acceptance to the authentication request (unless the port is rushed,
// see ToolConnManager).
inline constexpr double SECS_START_COMM_DELAY = 1;
// Answer time-out of the authentication request, and of every other request.
inline constexpr double SECS_AUTHEN_TIMEOUT = 5;
inline constexpr double SECS_COMMOM_TIMEOUT = 5;
// The least gap between the station's last send and a keep-alive echo.
inline constexpr double SECS_SEND_INTVL = 0.01;
// Held after each job-block part read, so that a full job reading never
// fires its reads back to back.
inline constexpr double SECS_JOB_READ_PAUSE = 0.02;
// Args of the settings write that ends a whole-tool write.
inline constexpr int WRITE_ALL_SETTINGS_INDEX = 255;
// The most requests a connection's queue holds: two whole-tool operations
// (58 requests each) and more fit; beyond it a request is refused, so that
// nothing can make a queue grow without bound.
inline constexpr int MAX_COMM_QUEUE = 128;

// A station request that cannot be queued as asked (a bad job chunk, a value
// that does not fit its byte).
class ToolCommError : public TavoError
{
public:
    using TavoError::TavoError;
};

// How an answer of a request kind is decoded.
enum class CommDecoder { Authen, Notify, CRead, CWrite, Ctrl };

// One request kind.
struct CommReq
{
    QString name;  // log name
    uint8_t msgid; // message id of the request and of its answer
    // The request data when the kind has its own (built when queued); empty
    // when each call gives the data.
    std::function<QByteArray()> data;
    CommDecoder md;
};

// The request kinds by key ("authenticate", "toolinfo", ...); null for an
// unknown key. The table also names "keepalive", which is never queued.
const CommReq *comm_req(const QString &key);

// An accepted answer, decoded.
struct CommAnswer
{
    uint8_t msgid = 0;
    QByteArray frame; // the whole answer frame
    // The decoded fields: the identity (authentication), nid and value
    // (notify), block, offset and length (read), the same with error (write),
    // item and params (control).
    Record rec;
    QByteArray data; // read: the block data; control: the 9 parameter bytes
};

// Called on the main worker's thread once the answer is accepted.
using CommCallback =
    std::function<void(const ToolConnSp &conn, const CommAnswer &answer, const QVariant &args)>;

enum class CommWait { Unsent, Waiting, Pausing };

// One entry of a connection's request queue.
struct QueuedComm
{
    QString name; // per-call log name; empty: the kind's
    QString reqid;
    const CommReq *req = nullptr;
    QByteArray raw; // the complete frame
    double timeout = SECS_COMMOM_TIMEOUT;
    CommCallback callback;
    QVariant args;
    CommWait waiting = CommWait::Unsent;
    std::optional<double> pause;
    double deadline = 0; // answer deadline while waiting, end of the pause while pausing
    // The number of the outside command the request was queued for (a Modbus
    // command), which a newer one replaces; 0: a request of its own.
    quint64 cmd = 0;

    const QString &log_name() const { return name.isEmpty() ? req->name : name; }
};

class ToolConn : public DumpableConn, public ToolConnRef
{
public:
    enum class State { Connected, Started, Authenticating, AckAwaiting, Online };

    ToolConn(ToolConnManager *mngr, const QString &cid, double now);
    ~ToolConn() override;
    const char *class_name() const override { return "ToolConn"; }

    // ---- handshake steps (server and manager) ----
    void start() override;
    void close() override;
    void set_state_authenticating();
    // Keeps the completed connection record; queues the ID2 read, the ID1
    // read and the acknowledgement.
    void set_state_authenticated(const Record &auth);
    // The manager accepted the tool.
    void set_online();

    // ---- station requests (each only queues) ----
    // `dat`: every ID1 field from Rec_Now_Count to Graph_Ang_Mode; ID1 bytes 2 to
    // 47 are written.
    void write_tooldata(const Record &dat, CommCallback callback = {});
    void write_toolname(const QString &name, CommCallback callback = {});
    void read_rt_info(CommCallback callback);
    void read_sa_lijobs(CommCallback callback);
    void switch_sa_job(int jblk, int qblk, CommCallback callback = {});
    void reset_tool_settings(CommCallback callback = {});
    void reset_wifi_settings(CommCallback callback = {});
    void input_barcode(const QByteArray &bc, CommCallback callback = {});
    void set_procctrl(int act, CommCallback callback = {});
    void cread(int blkid, int sz, int ofs = 0, CommCallback callback = {},
               const QVariant &args = {});
    // One write per chunk, in order, to block 11 + job_blk; with `seq_onset` the
    // last chunk goes to block 111 + job_blk.
    void write_sa_jobdata(int job_blk, const QList<JobChunk> &chunks, CommCallback callback = {},
                          bool seq_onset = false);
    // The tool disabled (args -1), then the 28 job blocks in two parts each
    // (args 0 to 55). The tool is left disabled.
    void read_tool_jobs(CommCallback callback = {});
    // The tool disabled (args 0), every chunk of every job (args 1 to n), then
    // the settings (args 255).
    void write_tool_all(const Record &tool_fwd, const QList<QList<JobChunk>> &job_fwds,
                        CommCallback callback = {});

    // Sends a keep-alive frame back unchanged, at once.
    void echo_keepalive(const QByteArray &d);
    // The same after `delay` seconds, unless the connection closes first.
    void echo_keepalive_later(const QByteArray &d, double delay);

    // ---- ToolConnRef ----
    quint64 conn_id() const override { return m_id; }
    QString mid() const override { return Conn::mid; }
    Record &auth() override { return m_auth; }
    const Record &auth() const override { return m_auth; }
    void request_close(const QString &reason) override;
    // The reason of a pending close request, taken once (main worker).
    std::optional<QString> take_close_request();

    bool authenticated() const { return m_authenticated; }
    State state() const { return m_state; }
    // "connected", "started", "authenticating", "acknowledgment-awaiting", "online".
    QString state_text() const;
    ToolConnManager *manager() const { return m_mngr; }
    // The pending keep-alive echoes (for checks).
    int pending_echoes() const;

    // "inited", the log name of the request last sent, "ready" after an answer,
    // "pausing" during a pause.
    QString comm_name = QStringLiteral("inited");
    double stime = 0; // the station's last send on this connection
    bool online = false;

private:
    void queue(const QString &reqid, const std::optional<QByteArray> &data = std::nullopt,
               double timeout = SECS_COMMOM_TIMEOUT, std::optional<double> pause = std::nullopt,
               const QString &name = QString(), CommCallback callback = {},
               const QVariant &args = QVariant());
    void queue_procctrl(int act, CommCallback callback, const QVariant &args);
    void queue_job_write(int block, const JobChunk &chunk, const QString &name,
                         const CommCallback &callback, const QVariant &args);
    double now() const;

    ToolConnManager *m_mngr;
    const quint64 m_id;
    State m_state = State::Connected;
    Record m_auth;
    bool m_authenticated = false;
    std::vector<McTimerPtr> m_echoes;
    std::atomic<bool> m_close_asked{false};
    QMutex m_close_mutex;
    QString m_close_reason;
};

// ID1 bytes 2 to 47 packed from a settings record (keys the ID1 table lacks
// are ignored; a bad value throws MemDataError).
QByteArray pack_tool_settings(const Record &dat);
// Checks that job chunks fit their block (each 1 to 1,089 bytes, ending inside
// the 2,055 bytes); throws ToolCommError.
void check_job_chunks(int job_blk, const QList<JobChunk> &chunks);
