/*
 * Implements the ends of the tool server: naming, non-blocking sends with an output queue, and log
 * lines held back for quiet connections. Conn::send writes to the socket directly only when
 * nothing is queued, queues the rest, and asks the server to close the connection on a send error
 * or an oversized queue; the server drains the queue through flush_output. note and note_with
 * either log at once or hold lines until speak_up writes them with their age.
 */
#include "link/conn.h"

#include "link/conndumper.h"
#include "link/tcpserv.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

QString mkcid(const QString &ip, int port)
{
    return ip + QLatin1Char(':') + QString::number(port);
}

BaseConn::BaseConn(QString role, QString name, ConnDumper *dumper, QString cid)
    : m_role(std::move(role)), m_name(std::move(name)), m_dumper(dumper), m_cid(std::move(cid))
{
}

BaseConn::~BaseConn() = default;

int BaseConn::inp() const
{
    return m_dumper ? m_dumper->inp() : -1;
}

QString BaseConn::text() const
{
    return QStringLiteral("%1(%2/%3)").arg(QLatin1String(class_name()), m_name, m_cid);
}

static QString port_name(ConnDumper *dumper, const char *none)
{
    return dumper ? QStringLiteral("%1:%2").arg(dumper->name()).arg(dumper->port())
                  : QString::fromLatin1(none);
}

HostPort::HostPort(ConnDumper *dumper, const QString &host_ip, int port)
    : BaseConn(QStringLiteral("host"),
               dumper ? QStringLiteral("%1:%2").arg(dumper->name()).arg(port)
                      : QStringLiteral("NullHostPort"),
               dumper, mkcid(host_ip, port)),
      m_port(port)
{
}

void HostPort::close()
{
    if (dumper()) dumper()->close();
}

Conn::Conn(ConnDumper *dumper, const QString &cid, double now)
    : BaseConn(QStringLiteral("conn"), port_name(dumper, "NullConn"), dumper, cid), rtime(now)
{
}

QString Conn::text() const
{
    return QStringLiteral("%1(%2/%3, fd=%4, mid=%5, rtime=%6, frag=%7)")
        .arg(QLatin1String(class_name()), name(), cid())
        .arg(sock.get())
        .arg(mid.isNull() ? QStringLiteral("None") : mid)
        .arg(rtime, 0, 'f', 3)
        .arg(frag ? QStringLiteral("(%1, %2 bytes)")
                        .arg(frag->time, 0, 'f', 3)
                        .arg(frag->bytes.size())
                  : QStringLiteral("None"));
}

static qsizetype send_some(int fd, const char *data, qsizetype size, int *err)
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n >= 0) return qsizetype(n);
        if (errno == EINTR) continue;
        // A full socket buffer is not an error: zero bytes count as sent and the caller queues the
        // rest.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *err = errno;
        return -1;
    }
}

bool Conn::send(QByteArrayView bytes)
{
    if (!sock.valid()) return false;
    ++m_sends;
    qsizetype sent = 0;
    // Writing directly while bytes wait would put the new bytes ahead of them, so the socket is
    // tried only with an empty queue.
    if (m_out.isEmpty()) {
        int err = 0;
        sent = send_some(sock.get(), bytes.constData(), bytes.size(), &err);
        if (sent < 0) {
            // The close waits for the end of the pass, so the caller may still use this
            // connection; shared_from_this requires the Conn to be owned by a shared_ptr.
            if (serv)
                serv->close_conn_later(
                    shared_from_this(),
                    QStringLiteral("傳送失敗: %1").arg(QString::fromLocal8Bit(std::strerror(err))));
            return false;
        }
        if (sent == bytes.size()) return true;
    }
    m_out.append(bytes.constData() + sent, bytes.size() - sent);
    // A limit of 0, as when there is no server, disables the size check.
    const qsizetype limit = serv ? serv->max_output() : 0;
    if (limit > 0 && m_out.size() > limit) {
        if (serv)
            serv->close_conn_later(shared_from_this(),
                                   QStringLiteral("傳送緩衝溢位 (%1 bytes)").arg(m_out.size()));
        return false;
    }
    return true;
}

bool Conn::flush_output(QString *error)
{
    if (m_out.isEmpty() || !sock.valid()) return true;
    int err = 0;
    const qsizetype n = send_some(sock.get(), m_out.constData(), m_out.size(), &err);
    if (n < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    // Only what went out is removed; with a full socket n is 0 and the queue waits for the next
    // call.
    m_out.remove(0, n);
    return true;
}

void Conn::note(const Dumper &by, int level, const QString &msg)
{
    if (quiet)
        note_with(by, level, [msg] { return msg; });
    else
        by.log(level, msg);
}

void Conn::note_with(const Dumper &by, int level, LogText make)
{
    if (!quiet) {
        if (by.logs(level)) by.log_with(level, std::move(make));
        return;
    }
    // A line the logger would not write at this level is dropped before holding, so it takes no
    // slot and is not counted.
    if (!by.logs(level)) return;
    // Example: with 16 lines held, the 17th and later only raise m_unheld, which speak_up reports
    // in one line.
    if (int(m_held.size()) >= MAX_HELD_LINES) {
        ++m_unheld;
        return;
    }
    // Each line keeps the logger and prefix of the moment it was noted, because set_ctag later
    // points the handler's prefix at other connections.
    m_held.push_back({serv ? serv->now() : rtime, level, by.logr(), by.prefix(), std::move(make)});
}

void Conn::speak_up(double t)
{
    quiet = false;
    // The held lines are taken out first, leaving m_held empty for the rest of the connection's
    // life.
    const std::vector<HeldLine> held = std::move(m_held);
    m_held = {};
    for (const HeldLine &h : held)
        h.logr->log(h.level, h.prefix, [make = h.make, ago = t - h.t] {
            return QStringLiteral("(%1 s earlier) ").arg(ago, 0, 'f', 3) + make();
        });
    // The count of dropped lines goes out through the last held line's logger and prefix, and only
    // when at least one line was held.
    if (m_unheld > 0 && !held.empty())
        held.back().logr->log(LogLevel::Debug, held.back().prefix, [n = m_unheld] {
            return QStringLiteral("(%1 more lines of it before were not kept)").arg(n);
        });
    m_unheld = 0;
}

DumpableConn::DumpableConn(ConnDumper *dumper, const QString &cid, double now)
    : Conn(dumper, cid, now), Dumper(Conn::name(), dumper ? dumper->logr() : nullptr,
                                     QStringLiteral("(%1/%2)").arg(Conn::name(), cid))
{
}
