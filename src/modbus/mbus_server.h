#pragma once
// The gateway's Modbus TCP server: every client's bytes are cut into MBAP
// frames and served, in order, through one data access for every unit id.
// A client whose stream loses its framing is closed; a client that does not
// read its answers is not read from until it does, so neither the input nor
// the output of a connection grows without bound. A frame begun must be
// whole within SECS_FRAME_TIMEOUT, and a client silent for longer than the
// idle time is closed.
//
// No host, and no number of hosts, can keep a client out by holding places.
// While places are free every newcomer is served, however many its address
// holds (a gateway may open one connection for each unit id, a master may
// open its connections ahead of use); what an address holds beyond its
// share is lent, and kept, however quiet, until its place is wanted. Once
// every place is taken, a newcomer first takes the place of a client that
// only holds a lent one: one that has sent no whole request SECS_LENT_GRACE
// after connecting (a client sends its request as soon as it uses its
// connection; a peer that only holds places never does), of the address
// holding the most, the one that has waited longest. Else the share
// decides: a newcomer whose address holds less than its share takes at
// once the place of the longest idle client of the address holding the
// most beyond its own; one whose address holds its share or more takes the
// place of its own client that has waited longest without a whole request,
// or is refused; and while no address holds more than its share, newcomers
// wait in the listen backlog until a client has waited SECS_ROOM_GRACE
// without a whole request; for each newcomer, such a client of the address
// holding the most places, the one that has waited longest, gives its
// place up. Refusals, the room made, the lent places taken back,
// unfinished frames and failing accepts are logged at most once a second
// for each cause, with the count.
//
// It runs no event loop of its own and needs none: its owner's loop calls
// one pass (select) per turn, which sleeps in poll() over the listening
// socket, the clients' sockets, the owner's wake-up descriptor and a timer
// descriptor until one of them needs it: a client, queued work, or the
// server's next timer (the idle check, an accept retry). A ready client
// gets one read of what it sent, every whole request in it served and one
// write of all the answers: three system calls a request, and no
// dispatching between them.
//
// Threads: one thread, its owner's (the Modbus thread), calls everything.

#include "core/appdefs.h"
#include "core/filefd.h"
#include "core/floodgate.h"
#include "core/noter.h"
#include "link/mctimer.h"
#include "link/pollwait.h"
#include "modbus/mbap.h"

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <poll.h>

struct MbusServerOptions
{
    int max_clients = VENDOR_CONFIG.mbus_max_clients;
    double idle_secs = VENDOR_CONFIG.mbus_idle_secs; // 0: never closed for silence
    // Monotonic seconds; a steady clock when empty. The server's timers
    // run on it too.
    std::function<double()> clock;
    // Bytes of a client's answers the kernel may hold (SO_SNDBUF); 0: the
    // system's own sizing. Tests make it small to meet a full socket.
    int send_buffer = 0;
    // Places the clients of one address are sure of (at most max_clients);
    // more are lent while free.
    int per_addr = VENDOR_CONFIG.mbus_clients_per_addr;
};

class MbusServer
{
public:
    using Options = MbusServerOptions;

    // A listener whose accept fails for want of resources (out of
    // descriptors: the waiting connection stays queued and the socket
    // readable) rests this long, so that the passes do not spin on it.
    static constexpr double SECS_ACCEPT_RETRY = 1;
    // A frame begun must be whole within this; a client leaving one
    // unfinished longer is closed.
    static constexpr double SECS_FRAME_TIMEOUT = 3;
    // How long a client may wait without a whole request before it gives
    // its place up to a newcomer that needs one.
    static constexpr double SECS_ROOM_GRACE = 1;
    // How long a client on a place lent beyond its address's share may stay
    // without a first whole request before any newcomer that needs a place
    // may take its own.
    static constexpr double SECS_LENT_GRACE = 3;

    MbusServer(MbDataAccess &data, LoggerPtr logr, Options opts = {});
    ~MbusServer();
    MbusServer(const MbusServer &) = delete;
    MbusServer &operator=(const MbusServer &) = delete;

    // Starts listening; false, with error_string(), when it cannot.
    bool listen(const QHostAddress &addr, quint16 port);
    bool is_listening() const { return m_listen.valid(); }
    QString error_string() const { return m_error; }
    // The bound port (the chosen one when listen was given 0); 0 when closed.
    quint16 port() const { return m_listen.valid() ? m_port : 0; }
    // Clients connected and not being closed.
    int client_count() const;
    // Closes the listening socket and drops every client at once.
    void shutdown();
    // Closes the clients silent for longer than the idle time; run by a
    // timer, and callable by tests that move the clock.
    void close_idle_clients();
    // Closes the clients whose frame begun has stayed unfinished longer than
    // SECS_FRAME_TIMEOUT; run by the same timer.
    void close_slow_frames();
    // The places one address is sure of.
    int per_addr() const { return m_opts.per_addr; }

    // An eventfd (or a pipe's reading end) that other threads write to end
    // a pass's sleep early; -1: none. Not owned.
    void set_wake_fd(int fd) { m_wake_fd = fd; }
    // One pass: sleeps in poll() until a socket or the wake-up descriptor is
    // ready, the server's next timer is due, or at most `timeout_ms` (-1: no
    // limit; 0: does not sleep); serves what is ready, then runs the timers
    // that are due. True when the wake-up descriptor was written (it is
    // drained then).
    bool select(int timeout_ms);

private:
    class Conn;
    friend class Conn;

    // Takes the connections waiting on the listening socket.
    void accept_waiting();
    // A connection the listener accepted: served, or refused when there is
    // no place it may have.
    void on_incoming(int fd);
    // Whether the listener is looked at: a place is free, or one can be
    // made now (or a newcomer refused at once).
    bool takes_newcomers(double t) const;
    // While every place is taken: when a client first may give its place up.
    double room_due() const;
    // The client to give its place up at `t` to a newcomer from `addr`: one
    // that only holds a lent place, of the address holding the most; else
    // that address's own when it holds its share, else the longest idle one
    // of the address holding the most beyond its share, else one of the
    // address holding the most places that has waited its grace; the one
    // that has waited longest. Null: none.
    Conn *room_for(const QString &addr, double t) const;
    // Whether `c` holds a place lent beyond its address's share and has sent
    // no whole request within SECS_LENT_GRACE of connecting.
    bool only_holds_lent(const Conn &c, double t) const;
    // Places the clients of `addr` hold.
    int held_by(const QString &addr) const;
    // Whether some address holds more places than its share.
    bool lent_out() const;
    // Logs at error level at most once a second for each cause, with the
    // count since the last line.
    void flood_error(const QString &cause, const QString &msg);
    // The same at `level`.
    void flood_log(int level, const QString &cause, const QString &msg);
    // Deletes the clients closed since the last call, unless a pass is
    // serving them.
    void reap();
    double now() const { return m_opts.clock(); }

    MbDataAccess &m_data;
    LoggerPtr m_logr;
    Options m_opts;
    FileFd m_listen;
    quint16 m_port = 0;
    QString m_error;
    // Not polled while it rests after a failed accept.
    bool m_accept_paused = false;
    McTimerQueue m_timers;
    // Wakes a pass's poll when the next timer is due.
    PollDeadline m_deadline;
    std::vector<std::unique_ptr<Conn>> m_conns;
    // A pass's poll list and the clients it names, in the same order after
    // the listener; kept from pass to pass for their room.
    std::vector<pollfd> m_fds;
    std::vector<Conn *> m_polled;
    int m_wake_fd = -1;
    bool m_passing = false;
    FloodGate m_floods;
};
