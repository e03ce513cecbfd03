/*
 * Base behaviour of a port's protocol handler: it makes plain connections, logs the bytes received
 * in hex, and offers split_raw to cut a byte stream into frames, first rejoining the partial frame
 * a connection kept from its previous receive. set_ctag points the shared log prefix at one
 * connection and returns the handler, so a log call can follow it.
 */
#include "link/conndumper.h"

#include "link/conn.h"
#include "link/tcpserv.h"

ConnDumper::ConnDumper(const QString &name, int inp, LoggerPtr logr)
    : Dumper(name, std::move(logr)), m_inp(inp)
{
}

std::shared_ptr<Conn> ConnDumper::accept_sock(const QString &cid)
{
    // Without a server the creation time is 0.
    return std::make_shared<Conn>(this, cid, m_serv ? m_serv->now() : 0.0);
}

ConnDumper &ConnDumper::set_ctag(const Conn &conn)
{
    set_prefix(QStringLiteral("(%1/%2)").arg(conn.name(), conn.cid()));
    return *this;
}

void ConnDumper::set_serv(TcpServer *serv)
{
    m_serv = serv;
}

void ConnDumper::close() {}

void ConnDumper::remove_conn(const std::shared_ptr<Conn> &) {}

std::optional<QByteArray> ConnDumper::resolve(Conn &conn, const QByteArray &raw)
{
    set_ctag(conn).debug(hex_dump(raw));
    // An empty result keeps no partial frame and leaves the connection open.
    return QByteArray();
}

FrameSplit ConnDumper::split_raw(Conn &conn, const QByteArray &raw, const Cutter &sep)
{
    QByteArray joined = raw;
    if (conn.frag) {
        // A kept fragment older than the expiry, measured against rtime, is logged and dropped,
        // and the new bytes are cut alone.
        if (conn.rtime - conn.frag->time > TcpServer::SECS_PACKET_FRAG_JOIN_EXPIRY)
            conn.note(set_ctag(conn), LogLevel::Warning,
                      QStringLiteral("丟棄過期殘包 ") + hex_dump(conn.frag->bytes));
        else
            joined = conn.frag->bytes + raw;
    }
    FrameSplit cut = sep(joined);
    // Example: kept "AB", received "C", separator newline: joined "ABC" gives no frame, so all of
    // "ABC" stays as the leftover.
    if (!cut.leftover.isEmpty() && cut.frames.isEmpty() && !cut.fault) {
        conn.note(set_ctag(conn), LogLevel::Debug, QStringLiteral("不完整封包"));
        cut.leftover = joined;
    }
    return cut;
}

FrameSplit ConnDumper::split_raw(Conn &conn, const QByteArray &raw, QByteArrayView sep)
{
    const QByteArray s = sep.toByteArray();
    return split_raw(conn, raw, [s](const QByteArray &bytes) {
        FrameSplit out;
        out.frames = FrameList(bytes);
        qsizetype from = 0;
        // An empty separator finds nothing, leaving every byte as leftover. Example: "a;b;c" with
        // ";" gives frames a and b and leftover c.
        for (qsizetype at; !s.isEmpty() && (at = bytes.indexOf(s, from)) >= 0; from = at + s.size())
            out.frames.append(from, at - from);
        out.leftover = bytes.sliced(from);
        return out;
    });
}
