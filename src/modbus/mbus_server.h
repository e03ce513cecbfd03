#pragma once
// The gateway's Modbus TCP server: every client's bytes are cut into MBAP
// frames and served, in order, through one data access for every unit id.
// A client whose stream loses its framing is closed; a client that does not
// read its answers is not read from until it does, so neither the input nor
// the output of a connection grows without bound. Clients beyond the limit
// are refused, and a client silent for longer than the idle time is closed,
// so that dead or hoarding clients cannot keep the places of live ones.
// Refusals and failing accepts are logged at most once a second, with the
// count.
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
};

class MbusServer
{
public:
    using Options = MbusServerOptions;

    // A listener whose accept fails for want of resources (out of
    // descriptors: the waiting connection stays queued and the socket
    // readable) rests this long, so that the passes do not spin on it.
    static constexpr double SECS_ACCEPT_RETRY = 1;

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
    // A connection the listener accepted: served, or refused over the limit.
    void on_incoming(int fd);
    // Logs at error level at most once a second for each cause, with the
    // count since the last line.
    void flood_error(const QString &cause, const QString &msg);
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
