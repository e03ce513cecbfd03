#pragma once
// The tool server: a single-threaded, never-blocking TCP server driven by its
// owner, which calls one pass (select) per turn of its loop. It owns the
// listening ports, every accepted connection and two timer queues; a port's
// handler (ConnDumper) decides what the port speaks. Only the server closes a
// socket: handlers ask it to (close_conn, close_conn_later) and learn of every
// closure through remove_conn.
// One thread (the owner's) calls everything; `pool` may be read from another
// thread only under the owner's own lock.

#include "core/dumper.h"
#include "core/error.h"
#include "link/conn.h"
#include "link/conndumper.h"
#include "link/mctimer.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// The station's own failure to get its address (shown as "no network").
class ServerHostError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Errors a handler or timer may raise inside a pass to say how the server should
// take them: a would-block leaves the server open; a connection error closes
// idle connections and leaves it open. Any other exception closes the server
// and passes to the owner.
class WouldBlockError : public TavoError
{
public:
    using TavoError::TavoError;
};
class ConnError : public TavoError
{
public:
    using TavoError::TavoError;
};

// Whatever owns the server and is called back by its handlers.
class TcpServerOwner
{
public:
    virtual ~TcpServerOwner() = default;
};

struct TcpServerOptions
{
    double conn_idle_timeout = 60;      // 0: never close idle connections
    double clear_idle_conns_intvl = 30; // 0: no idle check
    double print_sumup_intvl = 0;       // 0: no periodic statistics print
    qsizetype max_output = 1 << 20;     // unsent bytes a connection may hold
    MonoClock clock = steady_mono_clock();

    // The developer tree keeps idle connections far longer.
    static TcpServerOptions defaults(bool devtree);
};

class TcpServer : public Dumper
{
public:
    static constexpr double SECS_CONN_IDLE_TO_CLOSE = 60;
    static constexpr double SECS_CONN_IDLE_TO_CLOSE_DEVTREE = 3000;
    static constexpr double SECS_CONN_IDLE_CHECK_INTERVAL = 30;
    static constexpr double SECS_CONN_IDLE_CHECK_INTERVAL_DEVTREE = 3000;
    static constexpr double SECS_SUMUP_PRINT_INTERVAL = 0;
    static constexpr int SZB_CONN_RECV = 8192;
    static constexpr double SECS_PACKET_FRAG_JOIN_EXPIRY = 10;
    // A port whose accept fails (out of descriptors: the waiting connection
    // stays queued and the port stays readable) is left alone this long, so
    // that the passes do not spin on it.
    static constexpr double SECS_ACCEPT_BACKOFF = 1;
    // Connections a port takes in one pass at most, so that a storm of them
    // cannot keep the connections already there waiting.
    static constexpr int ACCEPTS_PER_PASS = 64;

    // `host_ip`: the station's outbound address; empty throws ServerHostError
    // "cannot get server host ip".
    TcpServer(QList<ConnDumper *> cdumpers, LoggerPtr logr, TcpServerOwner *ext,
              const QString &host_ip, TcpServerOptions opts = TcpServerOptions());
    ~TcpServer() override;

    // Opens every handler's port; false (and closed) when any fails.
    bool open(const QList<ConnDumper *> &cdumpers = {});
    void close();
    // One pass; `timeout_ms` 0 is a pure poll. The pass also returns when the
    // wake-up descriptor becomes readable (it is drained then).
    void select(int timeout_ms = 0);
    // An eventfd (or a pipe's reading end) another thread writes to end a
    // pass's wait early; -1: none. Not owned.
    void set_wake_fd(int fd) { m_wake_fd = fd; }
    // While held, passes read from no connection (only what they must still
    // send goes out, newcomers are still taken): what peers send waits in
    // their sockets, and TCP holds them back, nothing is refused.
    void hold_input(bool on) { m_input_held = on; }
    bool input_held() const { return m_input_held; }
    // How long a pass may wait for its sockets, in ms, before a timer, the
    // idle-connection check or a resting port needs it; at most `cap_ms`.
    int wait_ms(int cap_ms) const;

    void close_conn(const std::shared_ptr<Conn> &conn, const QString &reason);
    void close_conn_later(const std::shared_ptr<Conn> &conn, const QString &reason);
    void clear_idle_conns();
    // Hands a receive to the connection's handler; false when it asked to close.
    bool resolve_conn(Conn &conn, const QByteArray &raw);

    QString sumup() const;
    void print_sumup(bool force = false);
    void print_timerqueue() const;
    void conn_log(const Conn &conn, const QString &msg) const;
    // The same, held while the connection is quiet (Conn::note).
    void conn_note(Conn &conn, const QString &msg) const;

    bool closed() const { return m_closed; }
    const QString &ip() const { return m_ip; }
    TcpServerOwner *ext() const { return m_ext; }
    double now() const { return m_opts.clock(); }
    qsizetype max_output() const { return m_opts.max_output; }
    const TcpServerOptions &options() const { return m_opts; }
    McTimerQueue &tmrque() { return m_tmrque; }
    McTimerQueue &idle_tmrque() { return m_idle_tmrque; }
    const std::vector<std::shared_ptr<Conn>> &pool() const { return m_pool; }
    std::shared_ptr<Conn> find_conn(const QString &cid) const;
    // The port a handler listens on while open, else 0.
    int listening_port(const ConnDumper *dumper) const;
    int max_sel_conns() const { return m_max_sel_conns; }
    int max_conns() const { return m_max_conns; }
    int closed_hostports() const { return m_closed_hostports; }

private:
    struct Ready;
    void pass(int timeout_ms, QString &last_id);
    // Takes the newcomers waiting on the port while its handler has room
    // or can make some.
    void accept_waiting(HostPort &hp);
    // One newcomer; false when none waited (or the accept failed).
    bool accept_one(HostPort &hp);
    // Whether the pass polls the port for newcomers at `t`.
    bool takes_newcomers(const HostPort &hp, double t) const;
    void receive(const std::shared_ptr<Conn> &conn);
    void close_one(const std::shared_ptr<Conn> &conn, const QString &reason);
    void remove_from_pool(const std::shared_ptr<Conn> &conn);
    bool in_pool(const std::shared_ptr<Conn> &conn) const;
    // The resolve-time lines of the pass's receives (DEBUG), logged together.
    void log_rslv_lines();

    QList<ConnDumper *> m_cdumpers;
    TcpServerOwner *m_ext;
    QString m_ip;
    TcpServerOptions m_opts;
    std::vector<std::shared_ptr<Conn>> m_pool;
    std::map<int, std::unique_ptr<HostPort>> m_hostports;
    std::vector<std::shared_ptr<Conn>> m_close_later;
    int m_max_sel_conns = 0;
    int m_max_conns = 0;
    int m_closed_hostports = 0;
    double m_clear_idle_conns_time = 0;
    McTimerQueue m_tmrque;
    McTimerQueue m_idle_tmrque;
    QString m_sumup_rec;
    McTimerPtr m_print_sumup_task;
    bool m_closed = true;
    int m_wake_fd = -1;
    bool m_input_held = false;
    // While a pass reads its sockets; the resolve times it will log.
    bool m_receiving = false;
    // The connections the pass read, with their count of sends then.
    std::vector<std::pair<Conn *, quint64>> m_read;
    struct RslvLine
    {
        double secs, max, avg;
    };
    static QString rslv_text(const RslvLine &l);
    std::vector<RslvLine> m_rslv_lines;
    // Connections not quiet that came or went since the pass began.
    int m_loud_changes = 0;
};
