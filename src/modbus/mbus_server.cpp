#include "modbus/mbus_server.h"

#include "core/filefd.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Unsent answers above this stop the serving of a client's requests until
// they drain; received bytes above this stay in the kernel.
constexpr qsizetype OUT_LIMIT = 64 * 1024;
constexpr qsizetype IN_LIMIT = 16 * 1024;
// A paused listener tries again after this.
constexpr int MSEC_ACCEPT_RETRY = 1000;
// The idle check runs this often at most, and at least four times per idle
// time, so a silent client goes within a quarter of it past the idle time.
constexpr int MSEC_IDLE_CHECK_MAX = 1000;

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

} // namespace

// Accepts for the server: each accepted descriptor goes to it at once,
// instead of into a QTcpSocket on the pending list.
class MbusServer::Listener : public QTcpServer
{
public:
    explicit Listener(MbusServer &owner) : QTcpServer(&owner), m_owner(owner) {}

protected:
    void incomingConnection(qintptr fd) override { m_owner.on_incoming(int(fd)); }

private:
    MbusServer &m_owner;
};

// One client: its socket, the bytes received but not yet served and the
// answers not yet sent. The socket is watched for reading while the unsent
// answers stay below the output limit, and for writing only while answers
// wait, so that the event loop's watch list changes only under back
// pressure. It ends by deleting itself later, so that a close noticed in
// the middle of serving leaves the buffers in place until the serving has
// returned.
class MbusServer::Conn : public QObject
{
public:
    Conn(MbusServer &serv, int fd, QString addr, quint16 port)
        : QObject(&serv), m_serv(serv), m_fd(fd), m_addr(std::move(addr)),
          m_peer(m_addr + QLatin1Char(':') + QString::number(port)),
          m_in(std::make_unique<char[]>(IN_LIMIT)), m_rd(fd, QSocketNotifier::Read)
    {
        m_rtime = m_serv.now();
        m_out.reserve(4 * 1024);
        connect(&m_rd, &QSocketNotifier::activated, this, &Conn::on_readable);
        m_serv.m_conns.insert(this);
        m_serv.m_logr->debug(QStringLiteral("modbus client connected %1").arg(m_peer));
    }
    ~Conn() override { m_serv.m_conns.erase(this); }

    bool closed() const { return m_closed; }
    // When the client last sent anything.
    double rtime() const { return m_rtime; }
    const QString &peer() const { return m_peer; }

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
    }

    // Serves the whole frames received so far while the unsent answers stay
    // below the output limit, sending the answers in one write each time
    // they reach it or the frames run out.
    void serve()
    {
        for (;;) {
            qsizetype used = 0;
            bool full = false;
            while (!m_closed) {
                if (m_out.size() >= OUT_LIMIT) {
                    full = true;
                    break;
                }
                const QByteArrayView rest(m_in.get() + used, m_len - used);
                const MbapCut cut = mbap_cut(rest);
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
            // answers; else when it takes more (the write watch).
            if (m_closed || !full || m_out.size() >= OUT_LIMIT) return;
        }
    }

    void close(const QString &why)
    {
        if (m_closed) return;
        m_closed = true;
        m_serv.m_data.log_held();
        m_serv.m_logr->debug(QStringLiteral("modbus client closed %1: %2").arg(m_peer, why));
        // Unwatched before the descriptor goes, which the loop must not poll.
        m_rd.setEnabled(false);
        m_wr.reset();
        m_fd.reset();
        deleteLater();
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
        const bool waiting = !m_out.isEmpty();
        if (waiting && !m_wr) {
            m_wr = std::make_unique<QSocketNotifier>(m_fd.get(), QSocketNotifier::Write);
            connect(m_wr.get(), &QSocketNotifier::activated, this, &Conn::serve);
        } else if (m_wr) {
            m_wr->setEnabled(waiting);
        }
        m_rd.setEnabled(m_out.size() < OUT_LIMIT && m_len < IN_LIMIT);
    }

    MbusServer &m_serv;
    FileFd m_fd;
    QString m_addr; // the client's address
    QString m_peer; // address:port
    double m_rtime = 0;
    std::unique_ptr<char[]> m_in; // IN_LIMIT bytes, m_len of them received
    qsizetype m_len = 0;
    QByteArray m_out;
    QSocketNotifier m_rd;
    std::unique_ptr<QSocketNotifier> m_wr; // made when answers first wait
    bool m_closed = false;
};

MbusServer::MbusServer(MbDataAccess &data, LoggerPtr logr, Options opts, QObject *parent)
    : QObject(parent), m_data(data), m_logr(std::move(logr)), m_opts(std::move(opts))
{
    if (!m_opts.clock) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        m_opts.clock = [since] { return double(since->nsecsElapsed()) / 1e9; };
    }
    m_opts.max_clients = std::max(1, m_opts.max_clients);
    m_serv = new Listener(*this);
    connect(m_serv, &QTcpServer::acceptError, this, &MbusServer::on_accept_error);
    if (m_opts.idle_secs > 0) {
        m_idle_timer = new QTimer(this);
        m_idle_timer->setInterval(
            std::clamp(int(m_opts.idle_secs * 1000 / 4), 1, MSEC_IDLE_CHECK_MAX));
        connect(m_idle_timer, &QTimer::timeout, this, &MbusServer::close_idle_clients);
    }
}

MbusServer::~MbusServer()
{
    shutdown();
    // Before the set goes: each connection takes itself out of it.
    while (!m_conns.empty())
        delete *m_conns.begin();
}

bool MbusServer::listen(const QHostAddress &addr, quint16 port)
{
    const bool ok = m_serv->listen(addr, port);
    if (ok && m_idle_timer) m_idle_timer->start();
    return ok;
}

bool MbusServer::is_listening() const
{
    return m_serv->isListening();
}

QString MbusServer::error_string() const
{
    return m_serv->errorString();
}

quint16 MbusServer::port() const
{
    return m_serv->isListening() ? m_serv->serverPort() : 0;
}

int MbusServer::client_count() const
{
    return int(
        std::count_if(m_conns.begin(), m_conns.end(), [](const Conn *c) { return !c->closed(); }));
}

void MbusServer::shutdown()
{
    if (m_idle_timer) m_idle_timer->stop();
    m_serv->close();
    const std::set<Conn *> conns = m_conns;
    for (Conn *c : conns)
        c->close(QStringLiteral("server shutdown"));
}

void MbusServer::close_idle_clients()
{
    if (m_opts.idle_secs <= 0) return;
    const double t = now();
    const std::set<Conn *> conns = m_conns;
    for (Conn *c : conns)
        if (!c->closed() && t - c->rtime() > m_opts.idle_secs)
            c->close(QStringLiteral("silent for %1 s").arg(m_opts.idle_secs));
}

void MbusServer::on_incoming(int fd)
{
    FileFd sock(fd);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto [addr, port] = mbus_peer_of(fd);
    if (client_count() >= m_opts.max_clients) {
        const QString peer = addr + QLatin1Char(':') + QString::number(port);
        flood_error(QStringLiteral("limit"),
                    QStringLiteral("modbus client %1 refused: %2 clients connected (the limit)")
                        .arg(peer)
                        .arg(m_opts.max_clients));
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_opts.send_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_opts.send_buffer, sizeof m_opts.send_buffer);
    // Served as soon as the loop sees what it sent, which may be waiting now.
    new Conn(*this, sock.release(), std::move(addr), port);
}

void MbusServer::on_accept_error()
{
    flood_error(QStringLiteral("accept"),
                QStringLiteral("modbus server accept: %1").arg(m_serv->errorString()));
    // Qt pauses a listener whose accept failed for want of resources.
    QTimer::singleShot(MSEC_ACCEPT_RETRY, this, [this] {
        if (m_serv->isListening()) m_serv->resumeAccepting();
    });
}

void MbusServer::flood_error(const QString &cause, const QString &msg)
{
    m_data.log_held();
    const auto count = m_floods.pass(cause, now());
    if (!count) return;
    if (*count > 1)
        m_logr->error(msg + QStringLiteral(" (%1 since the last line)").arg(*count));
    else
        m_logr->error(msg);
}
