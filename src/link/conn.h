#pragma once
// Ends of the tool server: a listening port (HostPort) and an accepted
// connection (Conn, DumpableConn). Only the server closes their sockets.
// Everything here belongs to the thread that runs the server's passes; other
// threads may only read `mid` of a connection handed to them.

#include "core/dumper.h"
#include "link/socketfd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ConnDumper;
class TcpServer;

// "<address>:<port>": the key of a connection in the server's pool.
QString mkcid(const QString &ip, int port);

class BaseConn
{
public:
    BaseConn(QString role, QString name, ConnDumper *dumper, QString cid);
    virtual ~BaseConn();
    BaseConn(const BaseConn &) = delete;
    BaseConn &operator=(const BaseConn &) = delete;

    virtual void start() {}
    virtual void close() {}
    virtual const char *class_name() const { return "BaseConn"; }
    // "<class>(<name>/<cid>)".
    virtual QString text() const;

    const QString &role() const { return m_role; }
    const QString &name() const { return m_name; }
    const QString &cid() const { return m_cid; }
    ConnDumper *dumper() const { return m_dumper; }
    // The handler's port, -1 without handler.
    int inp() const;

    SocketFd sock;

private:
    QString m_role;
    QString m_name;
    ConnDumper *m_dumper;
    QString m_cid;
};

// One listening port with the resolve statistics of its handler.
class HostPort : public BaseConn
{
public:
    HostPort(ConnDumper *dumper, const QString &host_ip, int port);
    const char *class_name() const override { return "HostPort"; }
    void close() override;

    int port() const { return m_port; }
    // While the server's clock is before this, the port is not polled for
    // new connections (an accept that failed for want of descriptors).
    double accept_paused_until = 0;
    qint64 rslv_cnt = 0;
    double max_rslv_time = 0;
    double tot_rslv_time = 0;

private:
    int m_port;
};

// A kept partial frame: when it was kept and its bytes.
struct ConnFrag
{
    double time = 0;
    QByteArray bytes;
};

class Conn : public BaseConn, public std::enable_shared_from_this<Conn>
{
public:
    // `now`: the creation time on the server's clock; the first `rtime`.
    Conn(ConnDumper *dumper, const QString &cid, double now);
    const char *class_name() const override { return "Conn"; }
    QString text() const override;

    TcpServer *serv = nullptr;
    QString mid;
    double rtime = 0;
    std::optional<ConnFrag> frag;
    // Set by its handler for one of many connections that came at once and
    // have not yet said who they are (a flood's, most likely): what is
    // logged of it is held (note) until it says who it is (speak_up), and
    // dropped with it if it never does; its handler counts such connections
    // in a line a second instead.
    bool quiet = false;
    // The most lines held of a quiet connection; the rest are only counted.
    static constexpr int MAX_HELD_LINES = 16;

    // Sends the bytes in order: what the socket does not take at once waits in
    // the output buffer and goes out as the socket drains, never sent twice.
    // A send error or an output buffer above the server's limit has the
    // connection closed at the end of the pass; returns false then, or when
    // the connection is already closed.
    bool send(QByteArrayView bytes);
    qsizetype pending_output() const { return m_out.size(); }
    // How many sends were asked of it so far.
    quint64 sends() const { return m_sends; }

    // Called by the server when the socket can take more; false on a send error.
    bool flush_output(QString *error);

    // A line of this connection, logged at `level` through `by` (after its
    // prefix as it is now: one that names this connection, or the
    // server's), or held while the connection is quiet.
    void note(const Dumper &by, int level, const QString &msg);
    // The same, the message made only when it is written (what `make`
    // captures must be copies).
    void note_with(const Dumper &by, int level, LogText make);
    // The connection has said who it is: it is quiet no more, and what was
    // held of it is written now, in order, each line after how long before
    // `t` (monotonic seconds) it was held.
    void speak_up(double t);

private:
    struct HeldLine
    {
        double t = 0;
        int level = 0;
        LoggerPtr logr;
        QString prefix;
        LogText make;
    };

    QByteArray m_out;
    quint64 m_sends = 0;
    std::vector<HeldLine> m_held;
    int m_unheld = 0; // lines beyond MAX_HELD_LINES
};

// A connection that is also a Dumper: its lines carry the prefix
// "(<name>/<cid>)" and go to its handler's logger as it was when the
// connection was made.
class DumpableConn : public Conn, public Dumper
{
public:
    DumpableConn(ConnDumper *dumper, const QString &cid, double now);
    const char *class_name() const override { return "DumpableConn"; }

    using BaseConn::name;
};
