#include "modbus/mbus_server.h"

#include "link/pollwait.h"

#include <QElapsedTimer>
#include <QNetworkInterface>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Unsent answers above this stop the serving of a client's requests until
// they drain; received bytes above this stay in the kernel.
constexpr qsizetype OUT_LIMIT = 64 * 1024;
constexpr qsizetype IN_LIMIT = 16 * 1024;
// The idle check runs this often at most, and at least four times per idle
// time, so a silent client goes within a quarter of it past the idle time.
constexpr double SECS_IDLE_CHECK_MAX = 1;
// Connections a listener may queue before the kernel drops more: the
// system's most, so that a newcomer is not turned away at the door while
// a flood of connections waits to be taken (and refused) before it.
constexpr int MBUS_LISTEN_BACKLOG = SOMAXCONN;
// Connections taken in one pass at most, so that a storm of them cannot
// keep the clients already connected waiting.
constexpr int MBUS_ACCEPTS_PER_PASS = 64;

// The peer of an accepted socket as QTcpSocket names it: its address's text
// (an IPv6 scope by its interface name) and its port.
std::pair<QString, quint16> mbus_peer_of(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return {QString(), 0};
    QHostAddress addr(reinterpret_cast<const sockaddr *>(&ss));
    quint16 port = 0;
    if (ss.ss_family == AF_INET6) {
        const auto &a6 = reinterpret_cast<const sockaddr_in6 &>(ss);
        port = ntohs(a6.sin6_port);
        if (a6.sin6_scope_id) {
            QString scope = QNetworkInterface::interfaceNameFromIndex(int(a6.sin6_scope_id));
            if (scope.isEmpty()) scope = QString::number(a6.sin6_scope_id);
            addr.setScopeId(scope);
        }
    } else if (ss.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in &>(ss).sin_port);
    }
    return {addr.toString(), port};
}

// Why a listening socket could not be made, in the words QTcpServer used
// for the usual causes.
QString mbus_listen_error(int err)
{
    switch (err) {
    case EADDRINUSE:
        return QStringLiteral("The bound address is already in use");
    case EACCES:
    case EPERM:
        return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

// A listening socket on `addr` and `port`: the descriptor, or -1 with errno.
// QHostAddress::Any takes IPv4 and IPv6 clients on one socket (IPv4 alone
// where the system has no IPv6); an IPv6 address takes IPv6 clients only.
int mbus_listen_socket(const QHostAddress &addr, quint16 port)
{
    sockaddr_storage ss{};
    socklen_t len = 0;
    int v6only = -1; // not an IPv6 socket
    const auto any6 = [&](int only) {
        auto &a6 = reinterpret_cast<sockaddr_in6 &>(ss);
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_any;
        a6.sin6_port = htons(port);
        len = sizeof a6;
        v6only = only;
    };
    const auto v4 = [&](quint32 ip) {
        ss = {};
        auto &a4 = reinterpret_cast<sockaddr_in &>(ss);
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(ip);
        a4.sin_port = htons(port);
        len = sizeof a4;
        v6only = -1;
    };
    if (addr == QHostAddress(QHostAddress::Any)) {
        any6(0);
    } else if (addr == QHostAddress(QHostAddress::AnyIPv6)) {
        any6(1);
    } else if (addr.protocol() == QAbstractSocket::IPv4Protocol) {
        v4(addr.toIPv4Address());
    } else if (addr.protocol() == QAbstractSocket::IPv6Protocol) {
        any6(1);
        auto &a6 = reinterpret_cast<sockaddr_in6 &>(ss);
        const Q_IPV6ADDR ip = addr.toIPv6Address();
        std::memcpy(&a6.sin6_addr, &ip, sizeof ip);
        if (const QString scope = addr.scopeId(); !scope.isEmpty()) {
            bool num = false;
            const uint idx = scope.toUInt(&num);
            a6.sin6_scope_id = num ? idx : uint(QNetworkInterface::interfaceIndexFromName(scope));
        }
    } else {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    FileFd s(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s && errno == EAFNOSUPPORT && addr == QHostAddress(QHostAddress::Any)) {
        v4(INADDR_ANY);
        s.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    }
    if (!s) return -1;
    const int one = 1;
    if (::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) return -1;
    if (v6only >= 0 && ::setsockopt(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) < 0)
        return -1;
    if (::bind(s.get(), reinterpret_cast<const sockaddr *>(&ss), len) < 0 ||
        ::listen(s.get(), MBUS_LISTEN_BACKLOG) < 0)
        return -1;
    return s.release();
}

quint16 mbus_bound_port(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(ss).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in &>(ss).sin_port);
}

} // namespace

// One client: its socket, the bytes received but not yet served and the
// answers not yet sent. A pass polls it for reading while the unsent
// answers stay below the output limit, and for writing only while answers
// wait. Closing it closes its socket at once; the server deletes it after
// the pass that may still be serving it.
class MbusServer::Conn
{
public:
    Conn(MbusServer &serv, int fd, QString addr, quint16 port)
        : m_serv(serv), m_fd(fd), m_addr(std::move(addr)),
          m_peer(m_addr + QLatin1Char(':') + QString::number(port)),
          m_in(std::make_unique<char[]>(IN_LIMIT))
    {
        m_rtime = m_serv.now();
        m_wtime = m_rtime;
        m_ctime = m_rtime;
        m_out.reserve(4 * 1024);
        m_serv.m_logr->debug(QStringLiteral("modbus client connected %1").arg(m_peer));
    }

    bool closed() const { return m_closed; }
    int fd() const { return m_fd.get(); }
    // When the client last sent anything.
    double rtime() const { return m_rtime; }
    // Since when it has waited without a whole request: its last one, else
    // its connection.
    double wtime() const { return m_wtime; }
    // When the first byte of its unfinished frame came; infinity: none.
    double ftime() const { return m_ftime; }
    // When it connected, and whether it has sent a whole request since.
    double ctime() const { return m_ctime; }
    bool asked() const { return m_asked; }
    const QString &addr() const { return m_addr; }
    const QString &peer() const { return m_peer; }

    // What the next poll waits for: reading while there is room on both
    // sides, writing while answers wait.
    short events() const
    {
        short ev = 0;
        if (m_out.size() < OUT_LIMIT && m_len < IN_LIMIT) ev |= POLLIN;
        if (!m_out.isEmpty()) ev |= POLLOUT;
        return ev;
    }

    // What poll found for it.
    void ready(short revents, short asked)
    {
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!(asked & POLLIN) && !(revents & POLLOUT)) {
                // Gone while its input or output was full: nothing more
                // can reach it, and polling it again would find it at once.
                close(QStringLiteral("disconnected"));
                return;
            }
            on_readable();
        } else if (revents & POLLOUT) {
            serve();
        }
    }

    // One read of what the client sent (as much as the input buffer takes),
    // then its requests served.
    void on_readable()
    {
        if (m_closed) return;
        const qsizetype room = IN_LIMIT - m_len;
        if (room > 0) {
            ssize_t n;
            do
                n = ::recv(m_fd.get(), m_in.get() + m_len, size_t(room), 0);
            while (n < 0 && errno == EINTR);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(QStringLiteral("disconnected"));
                return;
            }
            if (n > 0) {
                m_len += n;
                m_rtime = m_serv.now();
            }
        }
        serve();
        // A frame begun: its time runs from the receive that began it.
        if (!m_closed && m_partial && !std::isfinite(m_ftime)) m_ftime = m_rtime;
    }

    // Serves the whole frames received so far while the unsent answers stay
    // below the output limit, sending the answers in one write each time
    // they reach it or the frames run out.
    void serve()
    {
        for (;;) {
            qsizetype used = 0;
            bool full = false;
            m_partial = false;
            while (!m_closed) {
                if (m_out.size() >= OUT_LIMIT) {
                    full = true;
                    break;
                }
                const QByteArrayView rest(m_in.get() + used, m_len - used);
                const MbapCut cut = mbap_cut(rest);
                m_partial = cut.kind == MbapCut::Partial && !rest.isEmpty();
                if (cut.kind == MbapCut::Partial) break;
                if (cut.kind == MbapCut::Bad) {
                    m_serv.flood_error(
                        QStringLiteral("bad frame ") + m_addr,
                        QStringLiteral("modbus client %1: %2").arg(m_peer, cut.error));
                    close(cut.error);
                    return;
                }
                const MbRequest req = parse_mb_request(rest.first(cut.size));
                used += cut.size;
                // A whole request: what follows it begins anew.
                m_wtime = m_serv.now();
                m_asked = true;
                m_ftime = std::numeric_limits<double>::infinity();
                m_serv.m_data.set_client(m_addr);
                m_out += serve_mb_request(req, m_serv.m_data);
            }
            if (m_closed) return;
            if (used > 0) {
                m_len -= used;
                if (m_len > 0) std::memmove(m_in.get(), m_in.get() + used, size_t(m_len));
            }
            send_out();
            // Frames still waiting are served once the socket took the
            // answers; else when it takes more (polled for writing).
            if (m_closed || !full || m_out.size() >= OUT_LIMIT) return;
        }
    }

    void close(const QString &why)
    {
        if (m_closed) return;
        m_closed = true;
        m_serv.m_data.log_held();
        m_serv.m_logr->debug(QStringLiteral("modbus client closed %1: %2").arg(m_peer, why));
        m_fd.reset();
    }

private:
    // Sends what it can of the unsent answers; the rest waits for the socket
    // to take more.
    void send_out()
    {
        if (!m_out.isEmpty()) {
            ssize_t n;
            do
                n = ::send(m_fd.get(), m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
            while (n < 0 && errno == EINTR);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                close(QStringLiteral("disconnected"));
                return;
            }
            if (n == m_out.size())
                m_out.resize(0); // keeps its room
            else if (n > 0)
                m_out.remove(0, n);
        }
        // The client has its answers: what their serving logs is written now.
        m_serv.m_data.log_held();
    }

    MbusServer &m_serv;
    FileFd m_fd;
    QString m_addr; // the client's address
    QString m_peer; // address:port
    double m_rtime = 0;
    double m_wtime = 0;
    double m_ftime = std::numeric_limits<double>::infinity();
    double m_ctime = 0;
    bool m_asked = false;
    // What is left of the input is the beginning of a frame.
    bool m_partial = false;
    std::unique_ptr<char[]> m_in; // IN_LIMIT bytes, m_len of them received
    qsizetype m_len = 0;
    QByteArray m_out;
    bool m_closed = false;
};

MbusServer::MbusServer(MbDataAccess &data, LoggerPtr logr, Options opts)
    : m_data(data), m_logr(std::move(logr)), m_opts(std::move(opts)),
      m_timers([this] { return now(); })
{
    if (!m_opts.clock) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        m_opts.clock = [since] { return double(since->nsecsElapsed()) / 1e9; };
    }
    m_opts.max_clients = std::max(1, m_opts.max_clients);
    m_opts.per_addr = std::clamp(m_opts.per_addr, 1, m_opts.max_clients);
}

MbusServer::~MbusServer()
{
    shutdown();
}

bool MbusServer::listen(const QHostAddress &addr, quint16 port)
{
    if (m_listen.valid()) return true;
    m_listen.reset(mbus_listen_socket(addr, port));
    if (!m_listen.valid()) {
        m_error = mbus_listen_error(errno);
        return false;
    }
    m_error.clear();
    m_port = mbus_bound_port(m_listen.get());
    m_accept_paused = false;
    // The idle time (when there is one) and unfinished frames are checked
    // at least four times in each, so a client goes within a quarter of it.
    double every = SECS_FRAME_TIMEOUT / 4;
    if (m_opts.idle_secs > 0) every = std::min(every, m_opts.idle_secs / 4);
    const McTimerPtr check = m_timers.add_repeat(
        QStringLiteral("MbusServer.close_idle_clients"),
        [this] {
            close_slow_frames();
            close_idle_clients();
            return false;
        },
        std::clamp(every, 0.001, SECS_IDLE_CHECK_MAX));
    // The loop wakes for it only when a client may have to go: a frame
    // begun, or the idle time of the quietest client. A lent place is
    // taken back only for a newcomer, never by a timer.
    check->set_due_hint([this] {
        double due = std::numeric_limits<double>::infinity();
        for (const auto &c : m_conns) {
            if (c->closed()) continue;
            due = std::min(due, c->ftime() + SECS_FRAME_TIMEOUT);
            if (m_opts.idle_secs > 0) due = std::min(due, c->rtime() + m_opts.idle_secs);
        }
        return due;
    });
    return true;
}

int MbusServer::client_count() const
{
    return int(
        std::count_if(m_conns.begin(), m_conns.end(), [](const auto &c) { return !c->closed(); }));
}

void MbusServer::shutdown()
{
    m_timers.clear();
    m_listen.reset();
    m_accept_paused = false;
    for (const auto &c : m_conns)
        c->close(QStringLiteral("server shutdown"));
    reap();
}

void MbusServer::close_idle_clients()
{
    if (m_opts.idle_secs <= 0) return;
    const double t = now();
    for (const auto &c : m_conns)
        if (!c->closed() && t - c->rtime() > m_opts.idle_secs)
            c->close(QStringLiteral("silent for %1 s").arg(m_opts.idle_secs));
    reap();
}

void MbusServer::close_slow_frames()
{
    const double t = now();
    for (const auto &c : m_conns)
        if (!c->closed() && t - c->ftime() > SECS_FRAME_TIMEOUT) {
            flood_log(LogLevel::Warning, QStringLiteral("slow frame"),
                      QStringLiteral("modbus client %1 closed: a frame unfinished for %2 s")
                          .arg(c->peer())
                          .arg(SECS_FRAME_TIMEOUT));
            c->close(QStringLiteral("a frame unfinished for %1 s").arg(SECS_FRAME_TIMEOUT));
        }
    reap();
}

int MbusServer::held_by(const QString &addr) const
{
    return int(std::count_if(m_conns.begin(), m_conns.end(),
                             [&](const auto &c) { return !c->closed() && c->addr() == addr; }));
}

bool MbusServer::lent_out() const
{
    for (const auto &c : m_conns)
        if (!c->closed() && held_by(c->addr()) > m_opts.per_addr) return true;
    return false;
}

double MbusServer::room_due() const
{
    double due = std::numeric_limits<double>::infinity();
    for (const auto &c : m_conns)
        if (!c->closed()) due = std::min(due, c->wtime() + SECS_ROOM_GRACE);
    return due;
}

bool MbusServer::takes_newcomers(double t) const
{
    if (!m_listen.valid() || m_accept_paused) return false;
    // With places lent out a newcomer is told at once: it takes one of them,
    // or, its address holding its share already, it is refused.
    return client_count() < m_opts.max_clients || room_due() <= t || lent_out();
}

bool MbusServer::only_holds_lent(const Conn &c, double t) const
{
    return !c.closed() && !c.asked() && t - c.ctime() >= SECS_LENT_GRACE &&
           held_by(c.addr()) > m_opts.per_addr;
}

MbusServer::Conn *MbusServer::room_for(const QString &addr, double t) const
{
    Conn *best = nullptr;
    int best_held = 0;
    // A place only held, lent beyond an address's share, goes first to
    // whoever needs one: a master that opened it ahead of use opens another
    // when it asks, and no client that asks loses its place for it.
    for (const auto &c : m_conns) {
        if (!only_holds_lent(*c, t)) continue;
        const int held = held_by(c->addr());
        if (!best || held > best_held || (held == best_held && c->wtime() < best->wtime())) {
            best = c.get();
            best_held = held;
        }
    }
    if (best) return best;
    // Its own share full: only one of its own goes.
    const bool own = held_by(addr) >= m_opts.per_addr;
    // Below its share: a place lent to another address comes back at once.
    if (!own) {
        for (const auto &c : m_conns) {
            if (c->closed()) continue;
            const int held = held_by(c->addr());
            if (held <= m_opts.per_addr) continue;
            if (!best || held > best_held || (held == best_held && c->wtime() < best->wtime())) {
                best = c.get();
                best_held = held;
            }
        }
        if (best) return best;
    }
    for (const auto &c : m_conns) {
        if (c->closed() || t - c->wtime() < SECS_ROOM_GRACE) continue;
        if (own && c->addr() != addr) continue;
        const int held = own ? 0 : held_by(c->addr());
        if (!best || held > best_held || (held == best_held && c->wtime() < best->wtime())) {
            best = c.get();
            best_held = held;
        }
    }
    return best;
}

void MbusServer::reap()
{
    if (m_passing) return;
    std::erase_if(m_conns, [](const auto &c) { return c->closed(); });
}

bool MbusServer::select(int timeout_ms)
{
    // The server's next timer: its deadline descriptor wakes the poll then,
    // or, without one, the poll's timeout ends when it is due.
    const double due = m_timers.next_run();
    int wait = timeout_ms;
    if (m_deadline.valid())
        m_deadline.set(due, now());
    else if (std::isfinite(due))
        wait = poll_wait_ms(due, now(), timeout_ms < 0 ? INT_MAX : timeout_ms);

    // While every place is taken the listener is left alone until a client
    // may give its place up; the poll wakes then to see whether one waits.
    if (m_listen.valid() && !m_accept_paused && client_count() >= m_opts.max_clients) {
        const double room = room_due();
        if (room > now() && room < due) {
            if (m_deadline.valid())
                m_deadline.set(room, now());
            else
                wait = poll_wait_ms(room, now(), wait < 0 ? INT_MAX : wait);
        }
    }

    m_fds.clear();
    m_polled.clear();
    const bool listening = takes_newcomers(now());
    if (listening) m_fds.push_back({m_listen.get(), POLLIN, 0});
    for (const auto &c : m_conns) {
        m_fds.push_back({c->fd(), c->events(), 0});
        m_polled.push_back(c.get());
    }
    // The deadline and the wake-up descriptor go last.
    const size_t own = m_fds.size();
    if (m_deadline.valid()) m_fds.push_back({m_deadline.fd(), POLLIN, 0});
    if (m_wake_fd >= 0) m_fds.push_back({m_wake_fd, POLLIN, 0});
    int n = poll_retrying(m_fds.data(), m_fds.size(), wait);
    if (n < 0) {
        const int err = errno;
        flood_error(QStringLiteral("poll"), QStringLiteral("modbus server poll: %1")
                                                .arg(QString::fromLocal8Bit(std::strerror(err))));
        // Out of memory, most likely: a moment's rest rather than a spin.
        poll_retrying(nullptr, 0, 10);
        return false;
    }
    bool woken = false;
    for (size_t i = own; i < m_fds.size(); ++i) {
        if (!m_fds[i].revents) continue;
        --n;
        if (m_fds[i].fd == m_wake_fd) {
            drain_wake_fd(m_wake_fd);
            woken = true;
        } else {
            m_deadline.fired();
        }
    }
    if (n > 0) {
        m_passing = true;
        const size_t first = listening ? 1 : 0;
        for (size_t i = 0; i < m_polled.size(); ++i)
            if (const short rev = m_fds[first + i].revents)
                m_polled[i]->ready(rev, m_fds[first + i].events);
        m_passing = false;
        reap();
        // New clients after the ones already connected: what these sent is
        // served first.
        if (listening && m_fds.front().revents) accept_waiting();
    }
    if (now() > m_timers.next_run()) m_timers.digest();
    return woken;
}

void MbusServer::accept_waiting()
{
    for (int i = 0; i < MBUS_ACCEPTS_PER_PASS && takes_newcomers(now()); ++i) {
        const int fd = ::accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            on_incoming(fd);
            continue;
        }
        const int err = errno;
        switch (err) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            return;
        // A signal, or a connection that failed while it waited: the next
        // one may be fine.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            continue;
        default:
            break;
        }
        // Out of descriptors or memory: the connection stays queued and the
        // socket readable, so the listener rests and tries again later.
        flood_error(QStringLiteral("accept"), QStringLiteral("modbus server accept: %1")
                                                  .arg(QString::fromLocal8Bit(std::strerror(err))));
        m_accept_paused = true;
        m_timers.add_timeout(
            QStringLiteral("MbusServer.accept_retry"),
            [this] {
                m_accept_paused = false;
                return true;
            },
            SECS_ACCEPT_RETRY);
        return;
    }
}

void MbusServer::on_incoming(int fd)
{
    FileFd sock(fd);
    auto [addr, port] = mbus_peer_of(fd);
    const QString peer = addr + QLatin1Char(':') + QString::number(port);
    // While places are free every newcomer is served, however many its
    // address holds: the share decides only who gives a place up.
    if (client_count() >= m_opts.max_clients) {
        const double t = now();
        Conn *gives = room_for(addr, t);
        if (!gives) {
            if (const int held = held_by(addr); held >= m_opts.per_addr)
                flood_error(QStringLiteral("share"),
                            QStringLiteral("modbus client %1 refused: every place is taken, %2 of "
                                           "them by %3 (its share: %4)")
                                .arg(peer)
                                .arg(held)
                                .arg(addr)
                                .arg(m_opts.per_addr));
            else
                flood_error(
                    QStringLiteral("limit"),
                    QStringLiteral("modbus client %1 refused: %2 clients connected (the limit)")
                        .arg(peer)
                        .arg(m_opts.max_clients));
            return;
        }
        if (only_holds_lent(*gives, t))
            flood_log(LogLevel::Warning, QStringLiteral("lent"),
                      QStringLiteral("modbus client %1 closed for %2: no request in %3 s on a "
                                     "place lent beyond %4's share of %5")
                          .arg(gives->peer(), peer)
                          .arg(t - gives->ctime(), 0, 'f', 1)
                          .arg(gives->addr())
                          .arg(m_opts.per_addr));
        else
            flood_log(LogLevel::Warning, QStringLiteral("room"),
                      QStringLiteral("modbus client %1 closed for %2: %3 s without a request")
                          .arg(gives->peer(), peer)
                          .arg(t - gives->wtime(), 0, 'f', 1));
        gives->close(QStringLiteral("its place given to %1").arg(peer));
        reap();
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_opts.send_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_opts.send_buffer, sizeof m_opts.send_buffer);
    // Served from the next pass on: what it sent may be waiting already.
    m_conns.push_back(std::make_unique<Conn>(*this, sock.release(), std::move(addr), port));
}

void MbusServer::flood_error(const QString &cause, const QString &msg)
{
    flood_log(LogLevel::Error, cause, msg);
}

void MbusServer::flood_log(int level, const QString &cause, const QString &msg)
{
    m_data.log_held();
    const auto count = m_floods.pass(cause, now());
    if (!count) return;
    const QString text =
        *count > 1 ? msg + QStringLiteral(" (%1 since the last line)").arg(*count) : msg;
    if (level >= LogLevel::Error)
        m_logr->error(text);
    else if (level >= LogLevel::Warning)
        m_logr->warning(text);
    else
        m_logr->info(text);
}
