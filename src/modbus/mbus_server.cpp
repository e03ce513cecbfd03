#include "modbus/mbus_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Unsent answers above this stop the serving of a client's requests until
// they drain; received bytes above this stay in the kernel.
constexpr qint64 OUT_LIMIT = 64 * 1024;
constexpr qint64 IN_LIMIT = 16 * 1024;
// A paused listener tries again after this.
constexpr int MSEC_ACCEPT_RETRY = 1000;
// The idle check runs this often at most, and at least four times per idle
// time, so a silent client goes within a quarter of it past the idle time.
constexpr int MSEC_IDLE_CHECK_MAX = 1000;

} // namespace

// One client: its socket and the bytes received but not yet served. It ends
// by deleting itself later, so that a close noticed in the middle of serving
// leaves the buffer in place until the serving has returned.
class MbusServer::Conn : public QObject
{
public:
    Conn(MbusServer &serv, QTcpSocket *sock) : QObject(&serv), m_serv(serv), m_sock(sock)
    {
        sock->setParent(this);
        m_addr = sock->peerAddress().toString();
        m_peer = m_addr + QLatin1Char(':') + QString::number(sock->peerPort());
        m_rtime = m_serv.now();
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        sock->setReadBufferSize(IN_LIMIT);
        connect(sock, &QTcpSocket::readyRead, this, &Conn::pump);
        connect(sock, &QTcpSocket::bytesWritten, this, &Conn::pump);
        connect(sock, &QTcpSocket::disconnected, this,
                [this] { close(QStringLiteral("disconnected")); });
        m_serv.m_conns.insert(this);
        m_serv.m_logr->debug(QStringLiteral("modbus client connected %1").arg(m_peer));
    }
    ~Conn() override { m_serv.m_conns.erase(this); }

    bool closed() const { return m_closed; }
    // When the client last sent anything.
    double rtime() const { return m_rtime; }
    const QString &peer() const { return m_peer; }

    // Serves the whole frames received so far while the unsent answers stay
    // below the output limit, reading more as it goes.
    void pump()
    {
        for (;;) {
            qsizetype used = 0;
            while (!m_closed && m_sock->bytesToWrite() < OUT_LIMIT) {
                const MbapCut cut = mbap_cut(QByteArrayView(m_buf).sliced(used));
                if (cut.kind == MbapCut::Partial) break;
                if (cut.kind == MbapCut::Bad) {
                    m_serv.flood_error(
                        QStringLiteral("bad frame ") + m_addr,
                        QStringLiteral("modbus client %1: %2").arg(m_peer, cut.error));
                    close(cut.error);
                    return;
                }
                const MbRequest req =
                    parse_mb_request(QByteArrayView(m_buf).sliced(used, cut.size));
                used += cut.size;
                m_serv.m_data.set_client(m_addr);
                const QByteArray answer = serve_mb_request(req, m_serv.m_data);
                if (!answer.isEmpty()) m_sock->write(answer);
            }
            if (m_closed) return;
            m_buf.remove(0, used);
            // The answers leave now, not at the next turn of the event loop
            // (the flush may come back here through bytesWritten: the buffer
            // is in order by then).
            if (used > 0 && m_sock->bytesToWrite() > 0) m_sock->flush();
            if (m_closed) return;
            if (m_sock->bytesToWrite() >= OUT_LIMIT || m_buf.size() >= IN_LIMIT) return;
            if (m_sock->bytesAvailable() <= 0) return;
            m_buf += m_sock->read(IN_LIMIT - m_buf.size());
            m_rtime = m_serv.now();
        }
    }

    void close(const QString &why)
    {
        if (m_closed) return;
        m_closed = true;
        m_serv.m_logr->debug(QStringLiteral("modbus client closed %1: %2").arg(m_peer, why));
        m_sock->disconnect(this);
        m_sock->abort();
        deleteLater();
    }

private:
    MbusServer &m_serv;
    QTcpSocket *m_sock;
    QString m_addr; // the client's address
    QString m_peer; // address:port
    double m_rtime = 0;
    QByteArray m_buf;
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
    m_serv = new QTcpServer(this);
    connect(m_serv, &QTcpServer::newConnection, this, &MbusServer::on_new_connection);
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

void MbusServer::on_new_connection()
{
    while (QTcpSocket *sock = m_serv->nextPendingConnection()) {
        if (client_count() >= m_opts.max_clients) {
            const QString peer = sock->peerAddress().toString() + QLatin1Char(':') +
                                 QString::number(sock->peerPort());
            flood_error(QStringLiteral("limit"),
                        QStringLiteral("modbus client %1 refused: %2 clients connected (the limit)")
                            .arg(peer)
                            .arg(m_opts.max_clients));
            sock->abort();
            sock->deleteLater();
            continue;
        }
        auto *conn = new Conn(*this, sock);
        conn->pump();
    }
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
    const auto count = m_floods.pass(cause, now());
    if (!count) return;
    if (*count > 1)
        m_logr->error(msg + QStringLiteral(" (%1 since the last line)").arg(*count));
    else
        m_logr->error(msg);
}
