#pragma once
// The gateway's Modbus TCP server on QTcpServer: every client's bytes are cut
// into MBAP frames and served, in order, through one data access for every
// unit id. A client whose stream loses its framing is closed; a client that
// does not read its answers is not read from until it does, so neither the
// input nor the output of a connection grows without bound. Clients beyond
// the limit are refused, and a client silent for longer than the idle time
// is closed, so that dead or hoarding clients cannot keep the places of
// live ones. Refusals are logged at most once a second, with the count.
//
// QTcpServer listens and accepts; each client's socket is then served
// straight from its descriptor, woken by the event loop: one read of what
// the client sent, every whole request in it served, one write of all the
// answers, and no further turn of the loop (a QTcpSocket's buffering costs
// twice the system calls and two wake-ups of the loop per request).
//
// Threads: lives on, and is used from, the thread that created it (the
// Modbus thread); its sockets are made there too.

#include "core/appdefs.h"
#include "core/floodgate.h"
#include "core/noter.h"
#include "modbus/mbap.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <set>

class QTcpServer;
class QTimer;

struct MbusServerOptions
{
    int max_clients = VENDOR_CONFIG.mbus_max_clients;
    double idle_secs = VENDOR_CONFIG.mbus_idle_secs; // 0: never closed for silence
    // Monotonic seconds; a steady clock when empty.
    std::function<double()> clock;
    // Bytes of a client's answers the kernel may hold (SO_SNDBUF); 0: the
    // system's own sizing. Tests make it small to meet a full socket.
    int send_buffer = 0;
};

class MbusServer : public QObject
{
    Q_OBJECT

public:
    using Options = MbusServerOptions;

    MbusServer(MbDataAccess &data, LoggerPtr logr, Options opts = {}, QObject *parent = nullptr);
    ~MbusServer() override;

    // Starts listening; false, with error_string(), when it cannot.
    bool listen(const QHostAddress &addr, quint16 port);
    bool is_listening() const;
    QString error_string() const;
    // The bound port (the chosen one when listen was given 0); 0 when closed.
    quint16 port() const;
    // Clients connected and not being closed.
    int client_count() const;
    // Closes the listening socket and drops every client at once.
    void shutdown();
    // Closes the clients silent for longer than the idle time; run by a
    // timer, and callable by tests that move the clock.
    void close_idle_clients();

private:
    class Conn;
    class Listener;
    friend class Conn;
    friend class Listener;

    // A connection the listener accepted: served, or refused over the limit.
    void on_incoming(int fd);
    void on_accept_error();
    // Logs at error level at most once a second for each cause, with the
    // count since the last line.
    void flood_error(const QString &cause, const QString &msg);
    double now() const { return m_opts.clock(); }

    MbDataAccess &m_data;
    LoggerPtr m_logr;
    Options m_opts;
    QTcpServer *m_serv = nullptr;
    QTimer *m_idle_timer = nullptr;
    std::set<Conn *> m_conns; // every connection object not yet deleted
    FloodGate m_floods;
};
