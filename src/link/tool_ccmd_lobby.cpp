// The tool port's side of the connection manager: the server it serves,
// newcomers accepted into the lobby, the room made there for them, and the
// count of a flood's connections, which leave no lines of their own.
// Main worker's thread.

#include "link/tool_ccmd.h"

#include "core/textlit.h"
#include "link/tcpserv.h"
#include "link/tool_frame.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {
// Whether a whole frame of the peer waits unread (with the part of it the
// connection kept): an answer that came after the pass polled, or while the
// station holds its input, which a later pass reads. A byte now and then
// that never makes a frame is no answer.
bool answering(const Conn &c)
{
    int unread = 0;
    if (::ioctl(c.sock.get(), FIONREAD, &unread) != 0 || unread <= 0) return false;
    QByteArray bytes = c.frag ? c.frag->bytes : QByteArray();
    const qsizetype kept = bytes.size();
    bytes.resize(kept + std::min(unread, TcpServer::SZB_CONN_RECV));
    ssize_t n;
    do
        n = ::recv(c.sock.get(), bytes.data() + kept, size_t(bytes.size() - kept),
                   MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    bytes.resize(kept + n);
    const FrameSplit cut = separate_frames(bytes);
    return !cut.frames.isEmpty() || cut.fault.has_value();
}

// How many connections the lobby may hold: LOBBY_CONNS when the process
// may open that many descriptors beside the places and what the rest of
// the station keeps open. Its soft limit is raised towards that first
// (within the hard one): a desktop session often starts programs with
// 1,024.
int lobby_size_for_descriptors()
{
    constexpr int beside = ToolConnManager::MAX_COMM_CONNS + ToolConnManager::FDS_KEPT_BESIDE;
    constexpr rlim_t want = rlim_t(ToolConnManager::LOBBY_CONNS + beside);
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return ToolConnManager::MAX_TOOL_HANDSHAKES;
    if (l.rlim_cur != RLIM_INFINITY && l.rlim_cur < want) {
        rlimit up = l;
        up.rlim_cur = l.rlim_max == RLIM_INFINITY ? want : std::min(want, l.rlim_max);
        if (up.rlim_cur > l.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &up) == 0) l = up;
    }
    if (l.rlim_cur == RLIM_INFINITY || l.rlim_cur >= want) return ToolConnManager::LOBBY_CONNS;
    return std::max(ToolConnManager::MAX_TOOL_HANDSHAKES, int(l.rlim_cur) - beside);
}

} // namespace

std::shared_ptr<Conn> ToolConnManager::accept_sock(const QString &cid)
{
    // The server takes newcomers only while there is room or make_room
    // made some: this refuses only a socket it could not make room for.
    if (!has_room()) {
        // A flood of connections refuses thousands a second: the warning and
        // the report go out at most once a second, with the count.
        const auto refused = m_refusals.pass(QStringLiteral("conn_limit"), now());
        if (!refused) return nullptr;
        set_prefix(QStringLiteral("(%1:%2/%3)").arg(name()).arg(port()).arg(cid));
        QString text = QStringLiteral("已達可處理連線數(%1), 拒絕連線").arg(m_lobby_size);
        if (*refused > 1)
            text += QStringLiteral(" (%1 refused since the last report)").arg(*refused);
        warn(text);
        if (m_worker) {
            try {
                m_worker->post_serv_conn_limit_reached(cid, m_lobby_size, *refused);
            } catch (const std::exception &e) {
                trace(S("非預期錯誤: ") + QString::fromUtf8(e.what()));
            }
        }
        return nullptr;
    }
    const double t = now();
    const auto unidentified = std::count_if(m_conns.begin(), m_conns.end(), [](const Entry &e) {
        return e.conn->sock.valid() && !e.conn->authenticated();
    });
    auto conn = std::make_shared<ToolConn>(this, cid, t);
    conn->quiet = unidentified >= LOUD_UNAUTH_CONNS;
    if (conn->quiet) count_quiet(&QuietCount::came);
    m_conns.push_back(Entry{conn, t, {}, 0, t, std::numeric_limits<double>::infinity()});
    conn->note(set_ctag(*conn), LogLevel::Debug, S("接受連線"));
    return conn;
}

int ToolConnManager::in_lobby() const
{
    return int(std::count_if(m_conns.begin(), m_conns.end(),
                             [](const Entry &e) { return !e.conn->authenticated(); }));
}

int ToolConnManager::places_taken() const
{
    return int(m_conns.size()) - in_lobby();
}

bool ToolConnManager::rushed() const
{
    const int n = in_lobby();
    return n > ROOM_RUSH || n >= m_lobby_size;
}

bool ToolConnManager::has_room() const
{
    return in_lobby() < m_lobby_size;
}

double ToolConnManager::room_time(const Entry &e, bool rush, double t)
{
    // Not asked yet: a rush asks it at the pump's next run, else it is
    // asked at the end of its first second.
    double asked = e.asked;
    if (!std::isfinite(asked)) asked = rush ? t : e.ctime + SECS_START_COMM_DELAY;
    return asked + SECS_ROOM_GRACE;
}

double ToolConnManager::room_due() const
{
    const double t = now();
    const bool rush = rushed();
    double due = std::numeric_limits<double>::infinity();
    for (const Entry &e : m_conns) {
        if (e.conn->authenticated()) continue;
        // Closed, waiting for its kick-out: its room is free at once.
        if (!e.conn->sock.valid()) return 0;
        due = std::min(due, room_time(e, rush, t));
    }
    return due;
}

const ToolConnManager::Entry *ToolConnManager::past_grace(double t) const
{
    // The registry keeps the order in which the connections came: the
    // first that may go is the oldest.
    const bool rush = rushed();
    for (const Entry &e : m_conns)
        if (e.conn->sock.valid() && !e.conn->authenticated() && std::isfinite(e.asked) &&
            t >= room_time(e, rush, t) && !answering(*e.conn))
            return &e;
    return nullptr;
}

void ToolConnManager::let_go(const ToolConnSp &conn, double t)
{
    if (const auto closed = m_refusals.pass(QStringLiteral("make_room"), t)) {
        set_ctag(*conn);
        QString text =
            QStringLiteral("未識別的連線過多(%1), 關閉最久未回應識別的連線").arg(m_lobby_size);
        if (*closed > 1) text += QStringLiteral(" (%1 closed since the last report)").arg(*closed);
        warn(text);
        if (m_worker) {
            try {
                m_worker->post_serv_conn_limit_reached(conn->cid(), m_lobby_size, *closed);
            } catch (const std::exception &e) {
                trace(S("非預期錯誤: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    m_evicting = conn.get();
    const auto done = qScopeGuard([this] { m_evicting = nullptr; });
    serv()->close_conn(conn, QStringLiteral("[工具連線識別] 未回應, 讓出位置"));
}

bool ToolConnManager::make_room()
{
    kickout_conns();
    if (has_room()) return true;
    const double t = now();
    const Entry *gives = past_grace(t);
    if (!gives) return false;
    let_go(gives->conn, t);
    kickout_conns();
    return has_room();
}

void ToolConnManager::count_quiet(qint64 QuietCount::*what)
{
    if (m_quiet.empty()) m_quiet_since = now();
    ++(m_quiet.*what);
}

double ToolConnManager::quiet_report_due() const
{
    if (m_quiet.empty()) return std::numeric_limits<double>::infinity();
    return std::max(m_quiet_since, m_quiet_reported) + SECS_QUIET_REPORT;
}

void ToolConnManager::report_quiet(double t)
{
    if (t < quiet_report_due()) return;
    const QuietCount n = std::exchange(m_quiet, QuietCount());
    m_quiet_reported = t;
    set_prefix(QStringLiteral("(%1:%2)").arg(name()).arg(port()));
    info(QStringLiteral("未識別的連線 (since the last report): %1 came, %2 answered, %3 let go, "
                        "%4 ended otherwise; %5 in the lobby")
             .arg(n.came)
             .arg(n.answered)
             .arg(n.let_go)
             .arg(n.ended)
             .arg(in_lobby()));
}

void ToolConnManager::set_serv(TcpServer *serv)
{
    ConnDumper::set_serv(serv);
    if (serv)
        if (auto *hooks = dynamic_cast<ToolConnHooks *>(serv->ext())) m_worker = hooks;
    m_kickout.clear();
    m_conns.clear();
    m_comm_mngr_timer.reset();
    if (serv) {
        m_lobby_size = lobby_size_for_descriptors();
        if (m_lobby_size < LOBBY_CONNS)
            warn(QStringLiteral("可開啟的檔案數不足, 未識別的連線最多 %1 個").arg(m_lobby_size));
        m_comm_mngr_timer = serv->tmrque().add_repeat(
            QStringLiteral("ToolConnManager.manage_conn_comms"),
            [this] {
                manage_conn_comms();
                return false;
            },
            0);
        m_comm_mngr_timer->set_due_hint([this] { return next_pump_time(); });
    }
}
