#include "modbus/mbus_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Unsent answers above this stop the serving of a client's requests until
// they drain; received bytes above this stay in the kernel.
constexpr qint64 OUT_LIMIT = 64 * 1024;
constexpr qint64 IN_LIMIT = 16 * 1024;
// A paused listener tries again after this.
constexpr int MSEC_ACCEPT_RETRY = 1000;
constexpr qint64 MSEC_FLOOD_LOG = 1000;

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
        m_peer =
            sock->peerAddress().toString() + QLatin1Char(':') + QString::number(sock->peerPort());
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
                        QStringLiteral("modbus client %1: %2").arg(m_peer, cut.error));
                    close(cut.error);
                    return;
                }
                const MbRequest req =
                    parse_mb_request(QByteArrayView(m_buf).sliced(used, cut.size));
                used += cut.size;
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
    QString m_peer;
    QByteArray m_buf;
    bool m_closed = false;
};

MbusServer::MbusServer(MbDataAccess &data, LoggerPtr logr, QObject *parent)
    : QObject(parent), m_data(data), m_logr(std::move(logr))
{
    m_serv = new QTcpServer(this);
    connect(m_serv, &QTcpServer::newConnection, this, &MbusServer::on_new_connection);
    connect(m_serv, &QTcpServer::acceptError, this, &MbusServer::on_accept_error);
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
    return m_serv->listen(addr, port);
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
    m_serv->close();
    const std::set<Conn *> conns = m_conns;
    for (Conn *c : conns)
        c->close(QStringLiteral("server shutdown"));
}

void MbusServer::on_new_connection()
{
    while (QTcpSocket *sock = m_serv->nextPendingConnection()) {
        auto *conn = new Conn(*this, sock);
        conn->pump();
    }
}

void MbusServer::on_accept_error()
{
    flood_error(QStringLiteral("modbus server accept: %1").arg(m_serv->errorString()));
    // Qt pauses a listener whose accept failed for want of resources.
    QTimer::singleShot(MSEC_ACCEPT_RETRY, this, [this] {
        if (m_serv->isListening()) m_serv->resumeAccepting();
    });
}

void MbusServer::flood_error(const QString &msg)
{
    if (m_flood_clock.isValid() && m_flood_clock.elapsed() < MSEC_FLOOD_LOG) {
        ++m_flood_held;
        return;
    }
    m_flood_clock.start();
    if (m_flood_held > 0)
        m_logr->error(msg + QStringLiteral(" (and %1 more held back)").arg(m_flood_held));
    else
        m_logr->error(msg);
    m_flood_held = 0;
}
