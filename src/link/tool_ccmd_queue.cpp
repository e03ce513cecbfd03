// The connection manager's request queue: each connection's requests sent
// one at a time by the pump that runs on every server pass, and the
// connections closed since the last pass taken out of the registry.
// Main worker's thread.

#include "link/tool_ccmd.h"

#include "core/textlit.h"
#include "link/tcpserv.h"
#include "link/tool_codes.h"
#include "link/tool_frame.h"
#include "link/tool_msgs.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

void ToolConnManager::add_conn_comm(ToolConn &conn, const QString &reqid,
                                    const std::optional<QByteArray> &data, double timeout,
                                    std::optional<double> pause, const QString &name,
                                    CommCallback callback, const QVariant &args)
{
    const CommReq *req = comm_req(reqid);
    if (!req) throw ToolCommError(S("未知的通訊要求: ") + reqid);
    QByteArray d;
    if (data)
        d = *data;
    else if (reqid == QLatin1String("authenticate"))
        d = make_authen_data(local_now());
    else if (reqid == QLatin1String("acknowledge"))
        d = make_ack_data(local_now().toSecsSinceEpoch());
    else if (req->data)
        d = req->data();
    else
        throw ToolCommError(S("通訊要求缺少資料: ") + reqid);

    Entry *e = entry_of(conn);
    if (!e) {
        conn.warn(
            QStringLiteral("未登錄的連線不排入通訊 [%1]").arg(name.isEmpty() ? req->name : name));
        return;
    }
    check_comm_room(conn, 1);
    QueuedComm q;
    q.name = name;
    q.reqid = reqid;
    q.req = req;
    q.raw = make_ccmd(req->msgid, d);
    q.timeout = timeout;
    q.callback = std::move(callback);
    q.args = args;
    q.pause = pause;
    q.cmd = m_cmd;
    e->comm_queue.push_back(std::move(q));
    e->atime = now();
}

void ToolConnManager::check_comm_room(const ToolConn &conn, qsizetype n)
{
    const Entry *e = entry_of(conn);
    const qsizetype queued = e ? qsizetype(e->comm_queue.size()) : 0;
    if (queued + n <= MAX_COMM_QUEUE) return;
    const QString text = QStringLiteral("通訊佇列已滿(%1/%2), 拒絕排入 %3 筆通訊")
                             .arg(queued)
                             .arg(MAX_COMM_QUEUE)
                             .arg(n);
    // A requester that keeps asking gets one line a second, with the count.
    if (const auto refused = m_refusals.pass(QStringLiteral("queue_full ") + conn.cid(), now()))
        conn.error(*refused > 1
                       ? text + QStringLiteral(" (%1 refused since the last report)").arg(*refused)
                       : text);
    throw ToolCommError(text);
}

int ToolConnManager::withdraw_cmds(const ToolConn &conn)
{
    Entry *e = entry_of(conn);
    if (!e) return 0;
    const quint64 started = e->started_cmd;
    const auto n = std::erase_if(e->comm_queue, [started](const QueuedComm &q) {
        return q.cmd != 0 && q.cmd != started && q.waiting == CommWait::Unsent;
    });
    if (n) conn.debug(QStringLiteral("撤回 %1 筆已被取代的通訊").arg(n));
    return int(n);
}

void ToolConnManager::manage_conn_comms()
{
    kickout_conns();
    const double t = now();
    const bool rush = rushed();
    for (size_t i = 0; i < m_conns.size(); ++i) {
        Entry &e = m_conns[i];
        // Closed, waiting for its kick-out.
        if (!e.conn->sock.valid()) continue;
        if (const auto reason = e.conn->take_close_request()) {
            serv()->close_conn_later(e.conn, *reason);
            continue;
        }
        // A newcomer is asked after its first second, or at once in a rush;
        // then it has the whole answer time, unless a newcomer needs its
        // room in a full lobby (make_room).
        if (!e.conn->authenticated() && e.conn->state() == ToolConn::State::Started &&
            (rush || t > e.ctime + SECS_START_COMM_DELAY))
            e.conn->set_state_authenticating();
        if (!e.comm_queue.empty()) pump_one(e, t);
    }
    kickout_conns();
    report_quiet(t);
}

double ToolConnManager::next_pump_time() const
{
    if (!m_kickout.empty()) return 0;
    const bool rush = rushed();
    double due = quiet_report_due();
    for (const Entry &e : m_conns) {
        if (!e.conn->sock.valid()) continue;
        if (!e.conn->authenticated() && e.conn->state() == ToolConn::State::Started) {
            if (rush) return 0;
            due = std::min(due, e.ctime + SECS_START_COMM_DELAY);
            continue;
        }
        if (e.comm_queue.empty()) continue;
        const QueuedComm &head = e.comm_queue.front();
        if (head.waiting == CommWait::Unsent) return 0;
        due = std::min(due, head.deadline);
    }
    return due;
}

void ToolConnManager::pump_one(Entry &e, double t)
{
    ToolConn &conn = *e.conn;
    QueuedComm &head = e.comm_queue.front();
    switch (head.waiting) {
    case CommWait::Waiting:
        if (t > head.deadline) {
            const QString name = head.log_name();
            conn_fault(conn, LogLevel::Error, QStringLiteral("等待 [%1] 回應逾時").arg(name));
            serv()->close_conn(e.conn, QStringLiteral("[%1] 逾時強制斷線").arg(name));
        }
        break;
    case CommWait::Pausing:
        if (t > head.deadline) {
            conn.debug(S("禁送通訊暫停結束"));
            e.comm_queue.pop_front();
        }
        break;
    case CommWait::Unsent: {
        conn.comm_name = head.log_name();
        // The line is made when it is written: a flood's connections, quiet,
        // hold theirs and write it only if they answer.
        conn.note_with(conn, LogLevel::Info,
                       [state = conn.state_text(), name = head.log_name(), raw = head.raw] {
                           return QStringLiteral("%1 [%2] SEND(%3):\n%4")
                               .arg(state, name)
                               .arg(raw.size())
                               .arg(hex_dump(raw));
                       });
        if (head.req->msgid == CMSG_AUTHEN) e.asked = t;
        head.deadline = t + head.timeout;
        head.waiting = CommWait::Waiting;
        if (head.cmd) e.started_cmd = head.cmd;
        e.atime = t;
        send_now(conn, head.raw, t);
        break;
    }
    }
}

void ToolConnManager::send_now(ToolConn &conn, QByteArrayView frame, double t)
{
    // A send the socket cannot take whole waits in the connection's output
    // buffer; a failed one has the server close the connection.
    conn.send(frame);
    conn.stime = t;
}

void ToolConnManager::kickout_conns()
{
    if (m_kickout.empty()) return;
    const std::vector<ToolConnSp> out = std::move(m_kickout);
    m_kickout.clear();
    for (const ToolConnSp &c : out) {
        if (m_worker) {
            try {
                m_worker->remove_tool_conn(c);
            } catch (const std::exception &err) {
                set_ctag(*c).trace(S("MainWorker 移除工具連線發生錯誤: ") +
                                   QString::fromUtf8(err.what()));
            }
        }
        c->note(set_ctag(*c), LogLevel::Debug, S("移除連線登錄完成"));
    }
    // One sweep for them all: a rush lets hundreds go in one pass.
    std::vector<const ToolConn *> gone;
    gone.reserve(out.size());
    for (const ToolConnSp &c : out)
        gone.push_back(c.get());
    const std::less<const ToolConn *> before;
    std::sort(gone.begin(), gone.end(), before);
    std::erase_if(m_conns, [&gone, &before](const Entry &e) {
        return std::binary_search(gone.begin(), gone.end(), e.conn.get(), before);
    });
}
