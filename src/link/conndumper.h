#pragma once
// Protocol handler of one listening port: accepts or refuses each new
// connection, cuts and parses the bytes received on it, and hears of every
// closure. The base class accepts plain connections and only logs their bytes.
// Runs on the thread of its server's passes.

#include "core/dumper.h"
#include "core/error.h"
#include "link/tool_frame.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class Conn;
class TcpServer;

// Raised by a handler while parsing a connection's data; the handler catches it
// and has the connection closed.
class ConnResolveError : public TavoError
{
public:
    using TavoError::TavoError;
};

class ConnDumper : public Dumper
{
public:
    static constexpr int default_inport = 5677;
    // Cuts joined bytes into complete parts, which may share the bytes, and
    // the rest (see split_raw).
    using Cutter = std::function<FrameSplit(const QByteArray &)>;

    // Without a logger it takes the Dumper default (see Dumper).
    explicit ConnDumper(const QString &name = QStringLiteral("ConnDumper"),
                        int inp = default_inport, LoggerPtr logr = nullptr);

    // The configured port (0: any free port).
    int inp() const { return m_inp; }
    void set_inp(int port) { m_inp = port; }
    // The port really listened on while open, else the configured one.
    int port() const { return m_bound_port > 0 ? m_bound_port : m_inp; }
    void set_bound_port(int port) { m_bound_port = port; }
    TcpServer *serv() const { return m_serv; }

    // A new connection for the accepted socket, or null to refuse it.
    virtual std::shared_ptr<Conn> accept_sock(const QString &cid);
    // The port's places. While the handler has no room, the server leaves
    // newcomers waiting in the listen backlog, unrefused; from room_due() on
    // it looks whether one waits and, for each that does, has the handler
    // free a place (make_room) before it accepts it. The base class always
    // has room.
    virtual bool has_room() const { return true; }
    // When a handler without room could first free a place (monotonic
    // seconds); infinity: not before one of its connections ends by itself.
    virtual double room_due() const { return std::numeric_limits<double>::infinity(); }
    // Frees a place for a newcomer that waits; false when none can go yet.
    virtual bool make_room() { return false; }
    // Points the log prefix at the connection so the next lines name it.
    virtual ConnDumper &set_ctag(const Conn &conn);
    // Called at every opening of the server.
    virtual void set_serv(TcpServer *serv);
    // The port closes (after every connection was reported through remove_conn).
    virtual void close();
    // The server has closed this connection.
    virtual void remove_conn(const std::shared_ptr<Conn> &conn);
    // Handles one receive: the bytes to keep as a partial frame (empty for
    // none), or nullopt to have the connection closed.
    virtual std::optional<QByteArray> resolve(Conn &conn, const QByteArray &raw);
    // A server pass reads the sockets that poll() found ready between these
    // two calls: a handler may hold back what it gathers from several
    // connections and finish it at receives_done(), before the pass runs its
    // timers. A handler resolving outside a pass finishes each receive alone.
    virtual void receives_begin() {}
    virtual void receives_done() {}

    // Joins the kept partial frame (unless it expired) to the received bytes and
    // cuts them. When nothing complete comes out, all bytes are the leftover.
    FrameSplit split_raw(Conn &conn, const QByteArray &raw, const Cutter &sep);
    // The same with a separator byte string: every piece ending in `sep` is
    // complete (without the separator).
    FrameSplit split_raw(Conn &conn, const QByteArray &raw, QByteArrayView sep);

private:
    int m_inp;
    int m_bound_port = 0;
    TcpServer *m_serv = nullptr;
};
