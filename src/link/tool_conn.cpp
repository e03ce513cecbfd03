/*
 * Queues a tool connection's requests through its manager and tracks its handshake. A static table
 * maps each request key to a log name, a message id, optional built-in data and an answer decoder.
 * Each operation builds its request data, range-checks its arguments and passes it to
 * ToolConnManager::add_conn_comm, which throws when the queue is full. Operations that queue many
 * requests check every part and the queue room for the whole count first. Close requests from
 * other threads are stored under a mutex and taken once by the manager's pass, and pending
 * keep-alive echoes are kept as timers so that close() can cancel them.
 */
#include "link/tool_conn.h"

#include "link/tcpserv.h"
#include "link/tool_ccmd.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"
#include "tooldata/mdata.h"

#include <QHash>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Shared by every connection so each one gets a distinct id starting at 1; fetch_add keeps ids
// distinct even if connections are built on different threads.
std::atomic<quint64> g_next_conn_id{1};

// Returns one prebuilt request of fixed_reqs(), picked by a pointer to its member, so the table's
// lambdas and the operations can name the request by field.
QByteArray fixed(QByteArray FixedReqs::*member)
{
    return fixed_reqs().*member;
}

const QHash<QString, CommReq> &comm_reqs()
{
    // Built on the first call as a function-local static and never changed afterwards. A kind with
    // an empty data function needs data from each call, except authenticate and acknowledge, which
    // add_conn_comm builds from its own clock; any other kind queued without data makes
    // add_conn_comm throw.
    static const QHash<QString, CommReq> table = [] {
        QHash<QString, CommReq> t;
        const auto add = [&t](const char *key, const char *name, uint8_t msgid,
                              std::function<QByteArray()> data, CommDecoder md) {
            t.insert(QString::fromLatin1(key),
                     CommReq{QString::fromUtf8(name), msgid, std::move(data), md});
        };
        // The authentication request and the acknowledgement carry the local
        // time, so their data is built from the manager's clock when queued
        // (see ToolConnManager::add_conn_comm).
        add("authenticate", "工具連線識別", CMSG_AUTHEN, {}, CommDecoder::Authen);
        add("acknowledge", "工具連線認可", CMSG_NOTIFY, {}, CommDecoder::Notify);
        add("toolinfo", "讀取工具資訊", CMSG_C_READ, {}, CommDecoder::CRead);
        add("write_tooldata", "工具參數設定", CMSG_C_WRITE, {}, CommDecoder::CWrite);
        add("write_toolname", "工具名稱設定", CMSG_C_WRITE, {}, CommDecoder::CWrite);
        add("write_sa_jobdata", "單機 JOB 設定", CMSG_C_WRITE, {}, CommDecoder::CWrite);
        add("switch_sa_job", "單機 JOB 切換", CMSG_CTRL, {}, CommDecoder::Ctrl);
        add(
            "factory_reset", "重置出廠設定", CMSG_CTRL,
            [] { return fixed(&FixedReqs::factory_reset_req); }, CommDecoder::Ctrl);
        add(
            "wifi_reset", "重置 Wifi 設定", CMSG_CTRL,
            [] { return fixed(&FixedReqs::wifi_reset_req); }, CommDecoder::Ctrl);
        add("input_barcode", "條碼輸入", CMSG_CTRL, {}, CommDecoder::Ctrl);
        add("set_procctrl", "行程控制設定", CMSG_CTRL, {}, CommDecoder::Ctrl);
        add("keepalive", "KeepAlive", CMSG_NOTIFY, {}, CommDecoder::Notify);
        return t;
    }();
    return table;
}

// Range-checks before narrowing. A plain uint8_t cast would turn 256 into 0 without any sign; here
// 256 throws, naming the argument.
uint8_t byte_arg(int v, const char *what)
{
    if (v < 0 || v > 255)
        throw ToolCommError(QStringLiteral("%1 超出範圍: %2").arg(QLatin1String(what)).arg(v));
    return uint8_t(v);
}

} // namespace

const CommReq *comm_req(const QString &key)
{
    const auto &t = comm_reqs();
    const auto it = t.constFind(key);
    // Points into the static table, which is never modified once built, so the pointer stays
    // valid.
    return it == t.constEnd() ? nullptr : &it.value();
}

// Drops keys that the ID1 table lacks before update, so they are ignored instead of reaching it.
// Fields missing from dat keep whatever the fresh MemData holds. The first OFFSET_ID1_TOOL_WRITE
// bytes are cut from the dump, so the data starts at ID1 byte 2, right after the write request's
// prefix.
QByteArray pack_tool_settings(const Record &dat)
{
    MemData md(ID1_Tool_fldd());
    Record known;
    for (const auto &[key, value] : dat)
        if (md.contains(key)) known.insert(key, value);
    md.update(known);
    return md.dumps().mid(OFFSET_ID1_TOOL_WRITE);
}

// Job blocks are numbered 0 to SA_JOB_BLOCKS - 1. Each chunk must start at a non-negative offset,
// hold 1 to MAX_JOB_CHUNK_SIZE bytes and end inside BLK_JOB_FULL_SIZE. The error names the chunk
// by its index in the list.
void check_job_chunks(int job_blk, const QList<JobChunk> &chunks)
{
    if (job_blk < 0 || job_blk >= SA_JOB_BLOCKS)
        throw ToolCommError(QStringLiteral("JOB 區塊編號錯誤: %1").arg(job_blk));
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const JobChunk &c = chunks.at(i);
        if (c.offset < 0 || c.data.isEmpty() || c.data.size() > MAX_JOB_CHUNK_SIZE ||
            c.offset + c.data.size() > BLK_JOB_FULL_SIZE)
            throw ToolCommError(QStringLiteral("JOB 區塊寫入資料錯誤: chunk(%1) offset=%2 size=%3")
                                    .arg(i)
                                    .arg(c.offset)
                                    .arg(c.data.size()));
    }
}

ToolConn::ToolConn(ToolConnManager *mngr, const QString &cid, double now)
    : DumpableConn(mngr, cid, now), m_mngr(mngr), m_id(g_next_conn_id.fetch_add(1))
{
}

ToolConn::~ToolConn() = default;

double ToolConn::now() const
{
    return m_mngr->now();
}

QString ToolConn::state_text() const
{
    switch (m_state) {
    case State::Connected:
        return QStringLiteral("connected");
    case State::Started:
        return QStringLiteral("started");
    case State::Authenticating:
        return QStringLiteral("authenticating");
    case State::AckAwaiting:
        return QStringLiteral("acknowledgment-awaiting");
    case State::Online:
        return QStringLiteral("online");
    }
    return QString();
}

void ToolConn::start()
{
    // Its manager asks who it is once its first second is over, or at once
    // while the port is rushed.
    m_state = State::Started;
}

void ToolConn::close()
{
    // An echo scheduled for this connection must not go out on a closed one.
    for (const auto &t : m_echoes)
        t->cancel();
    m_echoes.clear();
}

void ToolConn::set_state_authenticating()
{
    m_state = State::Authenticating;
    queue(QStringLiteral("authenticate"), std::nullopt, SECS_AUTHEN_TIMEOUT);
}

// Sets mid from the record's "sn" field. The manager sends queued requests one at a time, so the
// acknowledgement goes out only after both reads have been answered. The callbacks capture the
// manager, not the connection, which comes in as their first argument. The state stays AckAwaiting
// until the manager calls set_online.
void ToolConn::set_state_authenticated(const Record &auth)
{
    m_auth = auth;
    m_authenticated = true;
    Conn::mid = auth.value(QStringLiteral("sn")).toString();
    m_state = State::AckAwaiting;
    ToolConnManager *m = m_mngr;
    queue(QStringLiteral("toolinfo"), fixed(&FixedReqs::id2_sys_req), SECS_COMMOM_TIMEOUT,
          std::nullopt, QStringLiteral("讀取 ID2_SYS"),
          [m](const ToolConnSp &c, const CommAnswer &a, const QVariant &args) {
              m->keep_conn_sysdata(c, a, args);
          });
    queue(QStringLiteral("toolinfo"), fixed(&FixedReqs::id1_tool_req), SECS_COMMOM_TIMEOUT,
          std::nullopt, QStringLiteral("讀取 ID1_TOOL"),
          [m](const ToolConnSp &c, const CommAnswer &a, const QVariant &args) {
              m->keep_conn_tooldata(c, a, args);
          });
    queue(QStringLiteral("acknowledge"));
}

void ToolConn::set_online()
{
    online = true;
    m_state = State::Online;
}

void ToolConn::queue(const QString &reqid, const std::optional<QByteArray> &data, double timeout,
                     std::optional<double> pause, const QString &name, CommCallback callback,
                     const QVariant &args)
{
    m_mngr->add_conn_comm(*this, reqid, data, timeout, pause, name, std::move(callback), args);
}

void ToolConn::write_tooldata(const Record &dat, CommCallback callback)
{
    queue(QStringLiteral("write_tooldata"),
          fixed(&FixedReqs::id1_tool_w_req) + pack_tool_settings(dat), SECS_COMMOM_TIMEOUT,
          std::nullopt, QString(), std::move(callback));
}

void ToolConn::write_toolname(const QString &name, CommCallback callback)
{
    MemData md(ID1_Tool_fldd());
    md.set(QStringLiteral("User_Tool_Name"), name.left(ID1_TOOL_NAME_SIZE));
    queue(QStringLiteral("write_toolname"),
          fixed(&FixedReqs::id1_tool_name_req) + md.field(QStringLiteral("User_Tool_Name")).raw(),
          SECS_COMMOM_TIMEOUT, std::nullopt, QString(), std::move(callback));
}

void ToolConn::read_rt_info(CommCallback callback)
{
    queue(QStringLiteral("toolinfo"), fixed(&FixedReqs::rt_inf_req), SECS_COMMOM_TIMEOUT,
          std::nullopt, QStringLiteral("讀取起子即時資訊"), std::move(callback));
}

void ToolConn::read_sa_lijobs(CommCallback callback)
{
    queue(QStringLiteral("toolinfo"), fixed(&FixedReqs::sa_lijobs_req), SECS_COMMOM_TIMEOUT,
          std::nullopt, QStringLiteral("讀取單機JOBS資訊"), std::move(callback));
}

void ToolConn::switch_sa_job(int jblk, int qblk, CommCallback callback)
{
    // Both values are checked before anything is queued, so a bad block number throws with nothing
    // queued.
    const char params[2] = {char(byte_arg(jblk, "jblk")), char(byte_arg(qblk, "qblk"))};
    queue(QStringLiteral("switch_sa_job"), make_ctrl_req(CTRL_JOBSW, QByteArrayView(params, 2)),
          SECS_COMMOM_TIMEOUT, std::nullopt, QString(), std::move(callback));
}

void ToolConn::reset_tool_settings(CommCallback callback)
{
    queue(QStringLiteral("factory_reset"), std::nullopt, SECS_COMMOM_TIMEOUT, std::nullopt,
          QString(), std::move(callback));
}

void ToolConn::reset_wifi_settings(CommCallback callback)
{
    queue(QStringLiteral("wifi_reset"), std::nullopt, SECS_COMMOM_TIMEOUT, std::nullopt, QString(),
          std::move(callback));
}

void ToolConn::input_barcode(const QByteArray &bc, CommCallback callback)
{
    queue(QStringLiteral("input_barcode"), make_ctrl_req(CTRL_BCINP, bc, CTRL_BC_PARAMS_SIZE),
          SECS_COMMOM_TIMEOUT, std::nullopt, QString(), std::move(callback));
}

void ToolConn::queue_procctrl(int act, CommCallback callback, const QVariant &args)
{
    const char param = char(byte_arg(act, "act"));
    queue(QStringLiteral("set_procctrl"), make_ctrl_req(CRTL_PROC, QByteArrayView(&param, 1)),
          SECS_COMMOM_TIMEOUT, std::nullopt, QString(), std::move(callback), args);
}

// Uses the action itself as args, so the callback can tell which action was answered.
void ToolConn::set_procctrl(int act, CommCallback callback)
{
    queue_procctrl(act, std::move(callback), act);
}

void ToolConn::cread(int blkid, int sz, int ofs, CommCallback callback, const QVariant &args)
{
    // The read request carries 16-bit offset and size. Without this check an offset of 70000 would
    // be cast to 4464.
    if (ofs < 0 || ofs > 0xFFFF || sz < 0 || sz > 0xFFFF)
        throw ToolCommError(QStringLiteral("讀取範圍錯誤: %1[%2]").arg(ofs).arg(sz));
    queue(QStringLiteral("toolinfo"),
          make_c_read_req(byte_arg(blkid, "blkid"), uint16_t(ofs), uint16_t(sz)),
          SECS_COMMOM_TIMEOUT, std::nullopt,
          QStringLiteral("讀取 blk(%1):%2[%3]").arg(blkid).arg(ofs).arg(sz), std::move(callback),
          args);
}

void ToolConn::queue_job_write(int block, const JobChunk &chunk, const QString &name,
                               const CommCallback &callback, const QVariant &args)
{
    // Block, offset and size are narrowed here without checks; both callers run check_job_chunks
    // on the chunks first.
    queue(QStringLiteral("write_sa_jobdata"),
          make_c_write_req(uint8_t(block), uint16_t(chunk.offset), uint16_t(chunk.data.size()),
                           chunk.data),
          SECS_COMMOM_TIMEOUT, std::nullopt, name, callback, args);
}

void ToolConn::write_sa_jobdata(int job_blk, const QList<JobChunk> &chunks, CommCallback callback,
                                bool seq_onset)
{
    // Every chunk and the queue room for all of them are checked before the first write is queued,
    // so a bad chunk or a full queue leaves nothing queued. Each write's args is its chunk index.
    check_job_chunks(job_blk, chunks);
    m_mngr->check_comm_room(*this, chunks.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // Only the last chunk is sent to the onset block, and only when seq_onset is set.
        const bool onset_block = seq_onset && i == chunks.size() - 1;
        const int block = (onset_block ? BLOCK_ID5_JOB_WITH_SEQ_ONSET : BLOCK_ID5_JOB) + job_blk;
        queue_job_write(block, chunks.at(i), QString(), callback, qint64(i));
    }
}

void ToolConn::read_tool_jobs(CommCallback callback)
{
    // Room for the disable plus two reads for each block, 1 + 2 * 28 = 57 requests. Block i is
    // read at offset 0 and at JOB_BLOCK_PART1_SIZE with args 2i and 2i + 1 (block 3 gives 6 and
    // 7), and each read is followed by the SECS_JOB_READ_PAUSE hold.
    m_mngr->check_comm_room(*this, 1 + 2 * SA_JOB_BLOCKS);
    queue_procctrl(PROC_TOOL_DIS, callback, qint64(-1));
    for (int i = 0; i < SA_JOB_BLOCKS; ++i) {
        const uint8_t block = uint8_t(BLOCK_ID5_JOB + i);
        queue(QStringLiteral("toolinfo"), make_c_read_req(block, 0, JOB_BLOCK_PART1_SIZE),
              SECS_COMMOM_TIMEOUT, SECS_JOB_READ_PAUSE,
              QStringLiteral("讀取 JOB%1_SEQ1-2").arg(i + 1), callback, qint64(2 * i));
        queue(QStringLiteral("toolinfo"),
              make_c_read_req(block, JOB_BLOCK_PART1_SIZE, JOB_BLOCK_PART2_SIZE),
              SECS_COMMOM_TIMEOUT, SECS_JOB_READ_PAUSE,
              QStringLiteral("讀取 JOB%1_SEQ3-4").arg(i + 1), callback, qint64(2 * i + 1));
    }
}

void ToolConn::write_tool_all(const Record &tool_fwd, const QList<QList<JobChunk>> &job_fwds,
                              CommCallback callback)
{
    // Everything is checked before the first request is queued, so a bad part
    // never leaves the tool disabled with half a write behind it.
    if (job_fwds.size() > SA_JOB_BLOCKS)
        throw ToolCommError(QStringLiteral("JOB 區塊數量錯誤: %1").arg(job_fwds.size()));
    for (qsizetype j = 0; j < job_fwds.size(); ++j)
        check_job_chunks(int(j), job_fwds.at(j));
    // Packed before anything is queued, so a MemDataError from a bad setting also leaves the queue
    // untouched.
    const QByteArray settings = fixed(&FixedReqs::id1_tool_w_req) + pack_tool_settings(tool_fwd);
    // Starts at 2 for the disable and the closing settings write. For example, 28 jobs of one
    // chunk each need 30 requests.
    qsizetype n = 2;
    for (const QList<JobChunk> &chunks : job_fwds)
        n += chunks.size();
    m_mngr->check_comm_room(*this, n);

    queue_procctrl(PROC_TOOL_DIS, callback, qint64(0));
    // The index runs on across all jobs, so chunk args go from 1 to n without repeating between
    // jobs, and the settings write gets WRITE_ALL_SETTINGS_INDEX.
    qint64 index = 1;
    for (qsizetype j = 0; j < job_fwds.size(); ++j)
        for (const JobChunk &chunk : job_fwds.at(j)) {
            queue_job_write(BLOCK_ID5_JOB + int(j), chunk,
                            QStringLiteral("寫入 JOB-%1 chunk(%2)").arg(j + 1).arg(index), callback,
                            index);
            ++index;
        }
    queue(QStringLiteral("write_tooldata"), settings, SECS_COMMOM_TIMEOUT, std::nullopt, QString(),
          callback, qint64(WRITE_ALL_SETTINGS_INDEX));
}

void ToolConn::echo_keepalive(const QByteArray &d)
{
    // stime is updated even when the send fails; the failure is only logged.
    if (!send(d)) error(QStringLiteral("echo_keepalive: 傳送失敗"));
    stime = now();
}

void ToolConn::echo_keepalive_later(const QByteArray &d, double delay)
{
    // Prunes timers that are no longer pending, so m_echoes does not grow with every echo a
    // long-lived connection sends.
    std::erase_if(m_echoes, [](const McTimerPtr &t) { return !t->pending(); });
    // Holds only a weak reference, so a pending echo does not keep the connection alive. The
    // callback sends only if the connection still exists and its socket is still valid.
    const std::weak_ptr<Conn> self = weak_from_this();
    m_echoes.push_back(serv->tmrque().add_timeout(
        QStringLiteral("ToolConn.echo_keepalive"),
        [self, d] {
            if (const auto c = std::static_pointer_cast<ToolConn>(self.lock()))
                if (c->sock.valid()) c->echo_keepalive(d);
            return false;
        },
        delay));
}

int ToolConn::pending_echoes() const
{
    return int(std::count_if(m_echoes.begin(), m_echoes.end(),
                             [](const McTimerPtr &t) { return t->pending(); }));
}

// The reason is written under the mutex before the flag is raised. A second request made before
// the manager takes the first overwrites the reason, and only one close is taken.
void ToolConn::request_close(const QString &reason)
{
    QMutexLocker lock(&m_close_mutex);
    m_close_reason = reason;
    m_close_asked.store(true);
}

std::optional<QString> ToolConn::take_close_request()
{
    // Checks the atomic flag first, so the manager's pass on each connection takes the lock only
    // when a close has been asked.
    if (!m_close_asked.load()) return std::nullopt;
    QMutexLocker lock(&m_close_mutex);
    m_close_asked.store(false);
    return m_close_reason;
}
